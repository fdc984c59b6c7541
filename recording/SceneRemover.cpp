#include "SceneRemover.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "ArchiveFormat.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "LogHook.h"
#include "SceneFileLock.h"

namespace {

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
  const std::string data = name + kSceneDataExt;
  struct stat st {};
  return LStat(data, st) ? data : name + kSceneIndexExt;
}

// Whether this process may remove entries of the folder holding Path. A file in
// a folder it may not write can never be deleted, so choosing it would stop
// the space limits for good.
bool FolderAllowsRemoval(std::string_view Path) {
  const std::string folder = ExtractFilePath(Path);
  return ::access(ToFsPath(folder.empty() ? std::string_view(".") : std::string_view(folder)).c_str(),
                  W_OK | X_OK) == 0;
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
void TSceneRemover::SetActive(bool Value) { Change(FActive, Value); }
TSceneRemoverOwner* TSceneRemover::Window() const { return FWindow.Get(); }
void TSceneRemover::SetWindow(TSceneRemoverOwner* Value) { FWindow.Set(Value); }
bool TSceneRemover::UseMinDiskFreeSpace() const { return LockedRead(FLock, FUseMinDiskFreeSpace); }
void TSceneRemover::SetUseMinDiskFreeSpace(bool Value) { Change(FUseMinDiskFreeSpace, Value); }
std::int64_t TSceneRemover::MinDiskFreeSpace() const { return LockedRead(FLock, FMinDiskFreeSpace); }
void TSceneRemover::SetMinDiskFreeSpace(std::int64_t Value) {
  Change(FMinDiskFreeSpace, std::max<std::int64_t>(Value, 0));
}
bool TSceneRemover::UseMaxCameraUsedDiskSpace() const { return LockedRead(FLock, FUseMaxCameraUsedDiskSpace); }
void TSceneRemover::SetUseMaxCameraUsedDiskSpace(bool Value) {
  Change(FUseMaxCameraUsedDiskSpace, Value);
}
std::int64_t TSceneRemover::MaxCameraUsedDiskSpace() const { return LockedRead(FLock, FMaxCameraUsedDiskSpace); }
void TSceneRemover::SetMaxCameraUsedDiskSpace(std::int64_t Value) {
  Change(FMaxCameraUsedDiskSpace, std::max<std::int64_t>(Value, 0));
}
bool TSceneRemover::UseMaxSceneAge() const { return LockedRead(FLock, FUseMaxSceneAge); }
void TSceneRemover::SetUseMaxSceneAge(bool Value) { Change(FUseMaxSceneAge, Value); }
int TSceneRemover::MaxSceneAge() const { return LockedRead(FLock, FMaxSceneAge); }
void TSceneRemover::SetMaxSceneAge(int Value) { Change(FMaxSceneAge, std::max(Value, 0)); }

std::string TSceneRemover::RootFolder() const { return LockedRead(FLock, FRootFolder); }
void TSceneRemover::SetRootFolder(const std::string& Value) {
  Change(FRootFolder, IncludeTrailingPathDelimiter(Value));
}

std::vector<std::string> TSceneRemover::FileList() const { return LockedRead(FLock, FFileList); }
std::int64_t TSceneRemover::UsedSpace() const { return LockedRead(FLock, FUsedSpace); }
std::optional<TRetentionForecast> TSceneRemover::Forecast() const { return LockedRead(FLock, FForecast); }

// ---------------------------------------------------------------------------
// Removal.

bool TSceneRemover::DeleteScene(std::string_view Path) { return DeleteSceneBytes(Path).has_value(); }

std::optional<std::int64_t> TSceneRemover::DeleteSceneBytes(std::string_view Path) {
  if (!IsSceneFileName(Path)) return std::nullopt;
  const std::string folder = ExtractFilePath(Path);
  // Only inside the root folder, also when a link on the way leads elsewhere.
  const std::string root = RootFolder();
  if (root.empty()) return std::nullopt;
  const auto realRoot = RealFolder(root);
  const auto realFolder = RealFolder(folder);
  if (!realRoot || !realFolder || realFolder->compare(0, realRoot->size(), *realRoot) != 0)
    return std::nullopt;
  // A write-protected file is kept with its whole scene: it reads as time 0,
  // so the age limit chooses it whatever the scene's real age.
  struct stat st {};
  if (LStat(Path, st) && !SceneFileOwnerMayWrite(Path)) return std::nullopt;

  return DeleteWritableSceneFile(SceneTarget(Path));
}

// ---------------------------------------------------------------------------
// The thread.

// One cycle's walk, and what the limits did to it.
struct TSceneRemover::TCycle {
  std::vector<TArchiveFile> Files;
  std::vector<bool> Removed;     // Files[i] was deleted in this cycle
  std::int64_t Used = 0;         // the walk's total
  std::int64_t RemovedBytes = 0; // the bytes deleted since
};

void TSceneRemover::Execute(std::stop_token Stop) {
  while (!Stop.stop_requested()) {
    try {
      RunCycle(Stop);
    } catch (...) {
      // A failure inside a cycle (memory, say) costs that cycle only.
      LogCaughtException("Scene remover");
    }
    if (Stop.stop_requested()) break;
    WaitForNextCycle(Stop);
  }
}

// Waits kCycleWait, less when stopped or when a setting changed since the
// cycle began (then not at all).
void TSceneRemover::WaitForNextCycle(std::stop_token Stop) {
  std::stop_source wake;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FSettingsChanged) return;
    FWake = wake;
  }
  std::stop_callback onStop(Stop, [&wake] { wake.request_stop(); });
  FWorker.Env().Pause(kCycleWait, wake.get_token());
}

void TSceneRemover::Step() {
  if (++FSteps % kEntriesPerPause == 0) FWorker.Pause(kPace);
}

// One cycle: walk and total, report the total, then enforce the limits.
void TSceneRemover::RunCycle(std::stop_token Stop) {
  FSteps = 0;
  std::string root;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSettingsChanged = false;
    root = FRootFolder;
  }
  TCycle cycle;
  if (!root.empty() && !Walk(root, cycle.Files, cycle.Used, Stop)) return;
  cycle.Removed.assign(cycle.Files.size(), false);
  {
    std::vector<std::string> paths;
    paths.reserve(cycle.Files.size());
    for (const TArchiveFile& file : cycle.Files) paths.push_back(file.Path);
    std::lock_guard<std::mutex> lock(FLock);
    FFileList = std::move(paths);
    FUsedSpace = cycle.Used;
  }
  if (!SendUsedSpace(cycle.Used)) return;
  if (Active()) ApplyLimits(cycle, Stop);
  if (Stop.stop_requested()) return;

  // The estimate from what is left.
  TRetentionLimits limits;
  bool active;
  {
    std::lock_guard<std::mutex> lock(FLock);
    active = FActive;
    if (FUseMaxCameraUsedDiskSpace) limits.MaxUsedSpace = FMaxCameraUsedDiskSpace;
    if (FUseMinDiskFreeSpace) limits.MinFreeSpace = FMinDiskFreeSpace;
    if (FUseMaxSceneAge) limits.MaxSceneAge = FMaxSceneAge;
  }
  if (!active) limits = {};
  for (std::size_t i = 0; i < cycle.Files.size(); ++i)
    if (cycle.Removed[i]) cycle.Files[i] = {};
  const auto free = root.empty() ? std::nullopt : FWorker.Env().DiskFree(root);
  const TRetentionForecast forecast =
      ForecastRetention(cycle.Files, cycle.Used - cycle.RemovedBytes, free, limits, FWorker.Env().Now());
  LockedWrite(FLock, FForecast, std::optional<TRetentionForecast>(forecast));
}

// Walks Folder (ending with "/") recursively in name order, adding every
// regular file and its size, counting each entry for the pace. Links are
// neither followed nor listed: nothing outside the root folder is counted or
// deleted. A folder left empty is removed, the root folder too (a scene
// creates its folders again, also when one vanishes under it). False when
// stopped.
bool TSceneRemover::Walk(const std::string& Folder, std::vector<TArchiveFile>& Files,
                         std::int64_t& Used, std::stop_token Stop) {
  for (const std::string& name : ListFolder(Folder, TListFilter::Both)) {
    if (Stop.stop_requested()) return false;
    const std::string path = Folder + name;
    if (auto entry = ReadArchiveEntry(path)) {
      if (entry->Folder) {
        if (!Walk(path + "/", Files, Used, Stop)) return false;
      } else {
        Used += entry->File.Size;
        Files.push_back(std::move(entry->File));
      }
    }
    Step();
  }
  if (Stop.stop_requested()) return false;
  ::rmdir(ToFsPath(ExcludeTrailingPathDelimiter(Folder)).c_str());  // fails while anything is in it
  return true;
}

void TSceneRemover::ApplyLimits(TCycle& Cycle, std::stop_token Stop) {
  // The age limit, file by file, by the creation times the walk read; the
  // candidates for the space limits are gathered on the way.
  const TDateTime now = FWorker.Env().Now();
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < Cycle.Files.size(); ++i) {
    if (Stop.stop_requested()) return;
    const TArchiveFile& file = Cycle.Files[i];
    if (file.Scene) {
      struct stat st {};
      if (UseMaxSceneAge() && DaysBetween(now, file.Created) >= MaxSceneAge()) {
        // Gone since the walk: judging it would take its scene's other file
        // for an age that file may not have.
        if (LStat(file.Path, st) && !Remove(Cycle, i, srMaxSceneAge)) return;
        continue;  // Remove counted the entry
      }
      if (file.Created != 0) candidates.push_back(i);
    }
    Step();
  }
  if (Stop.stop_requested() || candidates.empty()) return;
  // Oldest first; on equal times the earlier file in walk order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::size_t A, std::size_t B) { return Cycle.Files[A].Created < Cycle.Files[B].Created; });

  // The next candidate the space limits may choose, left at Next: still
  // there, and its removal would delete a file that can be deleted. Each
  // candidate is chosen once a cycle, whatever the outcome.
  auto next = candidates.begin();
  const auto choose = [&]() -> std::optional<std::size_t> {
    for (; next != candidates.end(); ++next) {
      if (Stop.stop_requested()) return std::nullopt;
      const std::string& path = Cycle.Files[*next].Path;
      struct stat st {};
      if (LStat(path, st) && SceneFileOwnerMayWrite(SceneTarget(path)) && FolderAllowsRemoval(path)) return *next;
    }
    return std::nullopt;
  };
  const auto removeChosen = [&](std::size_t Index, TSceneRemovalReason Reason) {
    ++next;
    return Remove(Cycle, Index, Reason);
  };

  if (UseMinDiskFreeSpace()) {
    const auto threshold = std::uint64_t(MinDiskFreeSpace()) + std::uint64_t(kRemovalMargin);
    std::optional<std::uint64_t> first;
    const std::int64_t removedBefore = Cycle.RemovedBytes;
    while (const auto chosen = choose()) {
      // Unknown free space is no reason to delete anything.
      const auto measured = FWorker.Env().DiskFree(Cycle.Files[*chosen].Path);
      if (!measured) break;
      if (!first) first = measured;
      const auto freed = std::uint64_t(Cycle.RemovedBytes - removedBefore);
      if (std::max(*measured, *first + freed) > threshold) break;
      if (!removeChosen(*chosen, srMinDiskFreeSpace)) return;
    }
  }
  if (UseMaxCameraUsedDiskSpace()) {
    while (Cycle.Used - Cycle.RemovedBytes > MaxCameraUsedDiskSpace()) {
      const auto chosen = choose();
      if (!chosen || !removeChosen(*chosen, srMaxCameraUsedDiskSpace)) return;
    }
  }
}

// The messages go to the window set when they run on the owner's thread, not
// when they were queued (see TOwnerLink): an owner that replaced or cleared
// its window may be gone by then.

// Deletes the scene of Files[Index], reports the attempt and, when a file was
// deleted, the used space left. False when stopped.
bool TSceneRemover::Remove(TCycle& Cycle, std::size_t Index, TSceneRemovalReason Reason) {
  if (Terminated()) return false;
  const std::string& path = Cycle.Files[Index].Path;
  // The file deleted may be the scene's other one, next to it in walk order.
  const std::string target = SceneTarget(path);
  const auto deleted = DeleteSceneBytes(path);
  if (deleted) {
    Cycle.RemovedBytes += *deleted;
    for (std::size_t i = Index > 0 ? Index - 1 : 0; i < std::min(Index + 2, Cycle.Files.size()); ++i)
      if (Cycle.Files[i].Path == target) Cycle.Removed[i] = true;
  }
  LockedWrite(FLock, FUsedSpace, Cycle.Used - Cycle.RemovedBytes);
  if (Window() != nullptr) {
    const TSceneRemoval removal{path.c_str(), std::uint8_t(Reason), std::uint8_t(deleted ? 1 : 0)};
    if (!FWindow.Send(FWorker.Handoff(), [&](TSceneRemoverOwner& Owner) { Owner.CamSceneRemoved(removal); }))
      return false;
    if (deleted && !SendUsedSpace(Cycle.Used - Cycle.RemovedBytes)) return false;
  }
  Step();
  return !Terminated();
}

bool TSceneRemover::SendUsedSpace(std::int64_t Used) {
  if (Window() == nullptr) return !Terminated();
  return FWindow.Send(FWorker.Handoff(), [&](TSceneRemoverOwner& Owner) { Owner.CamUsedSpace(Used); });
}
