#include "SceneRemover.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "Encoding.h"
#include "FilesUtils.h"
#include "LogHook.h"
#include "SceneFileLock.h"

namespace {

constexpr std::string_view kDataExt = ".dat";
constexpr std::string_view kIndexExt = ".idx";

// Scene files are named by the recorder, always with these lower-case
// extensions; anything else under the root folder is not ours.
bool IsSceneFile(std::string_view Path) {
  const std::string ext = ExtractFileExt(Path);
  return ext == kDataExt || ext == kIndexExt;
}

bool LStat(std::string_view Path, struct stat& St) {
  if (Path.empty() || Path.find('\0') != std::string_view::npos) return false;
  return ::lstat(ToFsPath(Path).c_str(), &St) == 0;
}

// The resolved form of a folder, with a trailing "/"; nullopt when it does not
// exist.
std::optional<std::string> RealFolder(std::string_view Folder) {
  if (Folder.find('\0') != std::string_view::npos) return std::nullopt;
  char resolved[PATH_MAX];
  const std::string name = ToFsPath(Folder.empty() ? std::string_view(".") : Folder);
  if (::realpath(name.c_str(), resolved) == nullptr) return std::nullopt;
  std::string result = resolved;
  if (result.back() != '/') result += '/';
  return result;
}

// The file that removing the scene of Path deletes: its data file while there
// is one, else its index. The index goes only with the scene's last file: a
// data file that stays (protected, being written) keeps its index, so the
// scene can still be played.
std::string SceneTarget(std::string_view Path) {
  const std::string name = ExtractFilePath(Path) + ExtractNameOnly(Path);
  const std::string data = name + std::string(kDataExt);
  struct stat st {};
  return LStat(data, st) ? data : name + std::string(kIndexExt);
}

bool OwnerMayWrite(const std::string& Path) {
  struct stat st {};
  return LStat(Path, st) && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// Whether this process may remove entries of the folder holding Path. A file in
// a folder it may not write can never be deleted, so choosing it would stop
// the space limits for good.
bool FolderAllowsRemoval(std::string_view Path) {
  const std::string folder = ExtractFilePath(Path);
  return ::access(ToFsPath(folder.empty() ? std::string_view(".") : std::string_view(folder)).c_str(),
                  W_OK | X_OK) == 0;
}

// Deletes one scene file: a regular file its owner may write, not held open by
// a writer.
bool DeleteSceneFile(const std::string& Path) {
  return OwnerMayWrite(Path) && DeleteSceneFileUnlessInUse(Path);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

TSceneRemover::TSceneRemover(std::shared_ptr<const TWorkerEnv> Env) : FWorker(std::move(Env)) {}

TSceneRemover::~TSceneRemover() { Stop(); }

void TSceneRemover::Start() {
  FWorker.Start("Scene remover", TWorker::BelowNormalPriority, [this](std::stop_token Stop) { Execute(Stop); });
}

void TSceneRemover::Terminate() { FWorker.RequestStop(); }

void TSceneRemover::WaitFor() { FWorker.Join(); }

void TSceneRemover::Stop() {
  Terminate();
  WaitFor();
}

bool TSceneRemover::Terminated() const { return FWorker.StopRequested(); }

// ---------------------------------------------------------------------------
// Settings: each setter stores its argument, clamped where a setting has a
// lower bound.

bool TSceneRemover::Active() const { return LockedRead(FLock, FActive); }
void TSceneRemover::SetActive(bool Value) { LockedWrite(FLock, FActive, Value); }
TSceneRemoverOwner* TSceneRemover::Window() const { return FWindow.Get(); }
void TSceneRemover::SetWindow(TSceneRemoverOwner* Value) { FWindow.Set(Value); }
bool TSceneRemover::UseMinDiskFreeSpace() const { return LockedRead(FLock, FUseMinDiskFreeSpace); }
void TSceneRemover::SetUseMinDiskFreeSpace(bool Value) { LockedWrite(FLock, FUseMinDiskFreeSpace, Value); }
std::int64_t TSceneRemover::MinDiskFreeSpace() const { return LockedRead(FLock, FMinDiskFreeSpace); }
void TSceneRemover::SetMinDiskFreeSpace(std::int64_t Value) {
  LockedWrite(FLock, FMinDiskFreeSpace, std::max<std::int64_t>(Value, 0));
}
bool TSceneRemover::UseMaxCameraUsedDiskSpace() const { return LockedRead(FLock, FUseMaxCameraUsedDiskSpace); }
void TSceneRemover::SetUseMaxCameraUsedDiskSpace(bool Value) {
  LockedWrite(FLock, FUseMaxCameraUsedDiskSpace, Value);
}
std::int64_t TSceneRemover::MaxCameraUsedDiskSpace() const { return LockedRead(FLock, FMaxCameraUsedDiskSpace); }
void TSceneRemover::SetMaxCameraUsedDiskSpace(std::int64_t Value) {
  LockedWrite(FLock, FMaxCameraUsedDiskSpace, std::max<std::int64_t>(Value, 0));
}
bool TSceneRemover::UseMaxSceneAge() const { return LockedRead(FLock, FUseMaxSceneAge); }
void TSceneRemover::SetUseMaxSceneAge(bool Value) { LockedWrite(FLock, FUseMaxSceneAge, Value); }
int TSceneRemover::MaxSceneAge() const { return LockedRead(FLock, FMaxSceneAge); }
void TSceneRemover::SetMaxSceneAge(int Value) { LockedWrite(FLock, FMaxSceneAge, std::max(Value, 0)); }

std::string TSceneRemover::RootFolder() const { return LockedRead(FLock, FRootFolder); }
void TSceneRemover::SetRootFolder(const std::string& Value) {
  LockedWrite(FLock, FRootFolder, IncludeTrailingPathDelimiter(Value));
}

std::vector<std::string> TSceneRemover::FileList() const { return LockedRead(FLock, FFileList); }
std::int64_t TSceneRemover::UsedSpace() const { return LockedRead(FLock, FUsedSpace); }

// ---------------------------------------------------------------------------
// Removal.

bool TSceneRemover::DeleteScene(std::string_view Path) {
  if (!IsSceneFile(Path)) return false;
  const std::string folder = ExtractFilePath(Path);
  // Only inside the root folder, also when a link on the way leads elsewhere.
  const std::string root = RootFolder();
  if (root.empty()) return false;
  const auto realRoot = RealFolder(root);
  const auto realFolder = RealFolder(folder);
  if (!realRoot || !realFolder || realFolder->compare(0, realRoot->size(), *realRoot) != 0)
    return false;
  // A write-protected file is kept with its whole scene: it reads as time 0,
  // so the age limit chooses it whatever the scene's real age.
  struct stat st {};
  if (LStat(Path, st) && !OwnerMayWrite(std::string(Path))) return false;

  return DeleteSceneFile(SceneTarget(Path));
}

// ---------------------------------------------------------------------------
// The thread.

void TSceneRemover::Execute(std::stop_token Stop) {
  while (!Stop.stop_requested()) {
    try {
      RunCycle(Stop);
    } catch (...) {
      // A failure inside a cycle (memory, say) costs that cycle only.
      LogCaughtException("Scene remover");
    }
    if (Stop.stop_requested()) break;
    Pause();
  }
}

// One cycle: walk and total, report the total, then enforce the limits.
void TSceneRemover::RunCycle(std::stop_token Stop) {
  const std::string root = RootFolder();
  std::vector<std::string> files;
  std::int64_t used = 0;
  if (!root.empty() && !Walk(root, files, used, Stop)) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FFileList = files;
    FUsedSpace = used;
  }
  if (!SendUsedSpace(used)) return;
  if (Active()) ApplyLimits(files, used, Stop);
}

// Walks Folder (ending with "/") recursively in name order, adding every
// regular file and its size, with a pause after each entry. Links are neither
// followed nor listed: nothing outside the root folder is counted or deleted.
// A folder left empty is removed, the root folder too (the recorder creates
// its folders again when it next records). False when stopped.
bool TSceneRemover::Walk(const std::string& Folder, std::vector<std::string>& Files,
                         std::int64_t& Used, std::stop_token Stop) {
  for (const std::string& name : ListFolder(Folder, TListFilter::Both)) {
    if (Stop.stop_requested()) return false;
    const std::string path = Folder + name;
    struct stat st {};
    if (LStat(path, st)) {
      if (S_ISDIR(st.st_mode)) {
        if (!Walk(path + "/", Files, Used, Stop)) return false;
      } else if (S_ISREG(st.st_mode)) {
        Files.push_back(path);
        Used += std::int64_t(st.st_size);
      }
    }
    Pause();
  }
  if (Stop.stop_requested()) return false;
  ::rmdir(ToFsPath(ExcludeTrailingPathDelimiter(Folder)).c_str());  // fails while anything is in it
  return true;
}

void TSceneRemover::ApplyLimits(const std::vector<std::string>& Files, std::int64_t Used,
                                std::stop_token Stop) {
  // The age limit, file by file; the oldest remaining candidate for the space
  // limits is found on the way (on equal times the earlier file in walk order).
  const TDateTime now = FWorker.Env().Now();
  const std::string* oldest = nullptr;
  TDateTime oldestTime = 0;
  for (const std::string& path : Files) {
    if (Stop.stop_requested()) return;
    if (IsSceneFile(path)) {
      // The birth time where the file system keeps one, else the oldest time it
      // keeps (the earlier of last write and status change); 0 for a file its
      // owner may not write (or one gone since the walk).
      const TDateTime created = FileCreationTime(path);
      struct stat st {};
      if (created == 0 && !LStat(path, st)) {
        // Gone since the walk: it reads as time 0 too, but judging it would
        // take its scene's other file for an age that file does not have.
      } else if (UseMaxSceneAge() && DaysBetween(now, created) >= MaxSceneAge()) {
        if (!Remove(path, srMaxSceneAge)) return;
      } else if (created != 0 && (oldest == nullptr || created < oldestTime) &&
                 OwnerMayWrite(SceneTarget(path)) && FolderAllowsRemoval(path)) {
        oldest = &path;
        oldestTime = created;
      }
    }
    Pause();
  }
  if (Stop.stop_requested() || oldest == nullptr) return;

  // The space limits: at most one file each per cycle, worked off over cycles.
  if (UseMinDiskFreeSpace()) {
    // Unknown free space is no reason to delete anything.
    const auto free = FWorker.Env().DiskFree(*oldest);
    const auto threshold = std::uint64_t(MinDiskFreeSpace()) + std::uint64_t(kRemovalMargin);
    if (free && *free <= threshold && !Remove(*oldest, srMinDiskFreeSpace)) return;
  }
  if (UseMaxCameraUsedDiskSpace() && Used > MaxCameraUsedDiskSpace())
    Remove(*oldest, srMaxCameraUsedDiskSpace);
}

// The messages go to the window set when they run on the owner's thread, not
// when they were queued (see TOwnerLink): an owner that replaced or cleared
// its window may be gone by then.

// Deletes the scene of Path and reports the attempt. False when stopped.
bool TSceneRemover::Remove(const std::string& Path, TSceneRemovalReason Reason) {
  if (Terminated()) return false;
  const bool deleted = DeleteScene(Path);
  if (Window() == nullptr) return !Terminated();
  const TSceneRemoval removal{Path.c_str(), std::uint8_t(Reason), std::uint8_t(deleted ? 1 : 0)};
  return FWindow.Send(FWorker.Handoff(), [&](TSceneRemoverOwner& Owner) { Owner.CamSceneRemoved(removal); });
}

bool TSceneRemover::SendUsedSpace(std::int64_t Used) {
  if (Window() == nullptr) return !Terminated();
  return FWindow.Send(FWorker.Handoff(), [&](TSceneRemoverOwner& Owner) { Owner.CamUsedSpace(Used); });
}
