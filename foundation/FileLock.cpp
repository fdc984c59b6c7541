#include "FileLock.h"

#include "Encoding.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

constexpr size_t kSharedBytes = 64;  // the change counter lives at offset 0

// A child process must not share the lock files' open descriptions with its
// parent (flock() would see them as one owner), so a fork starts a new epoch
// in which every lock is opened again.
std::atomic<unsigned> gForkEpoch{0};
void OnForkChild() { gForkEpoch.fetch_add(1); }
const bool gAtForkSet = [] { return pthread_atfork(nullptr, nullptr, OnForkChild) == 0; }();

bool IsPrivateFolder(const std::string& Folder) {
  struct stat st {};
  return lstat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// The folder of the lock files, created private to this user; "" when there is none.
std::string MakeLockFolder() {
  std::string base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    base = std::string(runtime) + "/kestrix-locks";
  else
    base = "/tmp/kestrix-locks-" + std::to_string(geteuid());
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(base) ? base : std::string();
}

uint64_t Fnv1a(const std::string& Text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : Text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A lock file name within the length a folder entry may have: long names keep
// their start and a hash of the whole.
std::string LockFileName(const std::string& LockName) {
  constexpr size_t kKeep = 80;
  if (LockName.size() <= kKeep) return ToFsPath(LockName);
  char hash[24];
  std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(Fnv1a(LockName)));
  return ToFsPath(LockName.substr(0, kKeep)) + hash;
}

}  // namespace

struct TFileLock::TEntry {
  std::recursive_mutex Mutex;
  int Depth = 0;  // guarded by Mutex
  int Fd = -1;
  uint64_t* Counter = nullptr;  // in the shared mapping of the lock file

  TEntry(const std::string& Folder, const std::string& LockName) {
    const std::string& folder = Folder;
    if (folder.empty()) return;
    const std::string path = folder + "/" + LockFileName(LockName);
    Fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd < 0) return;
    struct stat st {};
    if (fstat(Fd, &st) == 0 && st.st_size < static_cast<off_t>(kSharedBytes) &&
        ftruncate(Fd, kSharedBytes) != 0) {
      return;
    }
    void* map = mmap(nullptr, kSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (map != MAP_FAILED) Counter = static_cast<uint64_t*>(map);
  }
  ~TEntry() {
    if (Counter) munmap(Counter, kSharedBytes);
    if (Fd >= 0) close(Fd);
  }
};

namespace {

struct TRegistry {
  std::mutex Mutex;
  // All fields guarded by Mutex.
  std::map<std::string, std::weak_ptr<TFileLock::TEntry>> Entries;
  // The latest locks opened stay open after their last user is gone, so that a
  // file opened again and again does not open its lock file each time.
  std::array<std::shared_ptr<TFileLock::TEntry>, 64> Recent;
  size_t NextRecent = 0;
  std::string Folder;  // of the lock files, "" when there is none
  unsigned Epoch = ~0u;
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // outlives every static TFileLock
  return *registry;
}

}  // namespace

std::string TFileLock::LockName(const std::string& FileName) {
  std::string lower = AnsiLowerCase(FileName);
  std::string collapsed;
  collapsed.reserve(lower.size());
  for (size_t i = 0; i < lower.size(); ++i) {
    collapsed += lower[i];
    if (lower[i] == '\\' && i + 1 < lower.size() && lower[i + 1] == '\\') ++i;
  }
  for (char& c : collapsed) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return "ini file lock mutex" + collapsed;
}

TFileLock::TFileLock(const std::string& FileName) : FName(LockName(FileName)) { Entry(); }

TFileLock::~TFileLock() = default;

TFileLock::TEntry& TFileLock::Entry() {
  const unsigned epoch = gForkEpoch.load(std::memory_order_relaxed);
  if (FEntry && FForkEpoch == epoch) return *FEntry;
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.Mutex);
  if (registry.Epoch != epoch) {
    // Entries inherited from the parent are left as they are: their mutexes may
    // have been owned by threads that do not exist here.
    if (registry.Epoch != ~0u) {
      new (&registry.Entries) decltype(registry.Entries)();
      new (&registry.Recent) decltype(registry.Recent)();
    }
    registry.Folder = MakeLockFolder();
    registry.Epoch = epoch;
  }
  std::shared_ptr<TEntry> entry = registry.Entries[FName].lock();
  if (!entry) {
    entry = std::make_shared<TEntry>(registry.Folder, FName);
    registry.Entries[FName] = entry;
    registry.Recent[registry.NextRecent++ % registry.Recent.size()] = entry;
  }
  if (FEntry && FForkEpoch != epoch) new (&FEntry) std::shared_ptr<TEntry>();  // leak, see above
  FEntry = std::move(entry);
  FForkEpoch = epoch;
  return *FEntry;
}

void TFileLock::Lock() {
  TEntry& entry = Entry();
  entry.Mutex.lock();
  if (entry.Depth++ == 0 && entry.Fd >= 0) {
    // Without the file lock (ENOLCK and the like) the threads of this process
    // are still kept apart by the mutex.
    while (flock(entry.Fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

void TFileLock::Unlock() {
  TEntry& entry = *FEntry;
  if (--entry.Depth == 0 && entry.Fd >= 0) flock(entry.Fd, LOCK_UN);
  entry.Mutex.unlock();
}

// A lock file without its counter still keeps processes apart, but cannot tell
// of their changes.
bool TFileLock::IsShared() const { return FEntry && FEntry->Fd >= 0 && FEntry->Counter; }

uint64_t TFileLock::Generation() const {
  if (!FEntry || !FEntry->Counter) return 0;
  return std::atomic_ref<uint64_t>(*FEntry->Counter).load(std::memory_order_acquire);
}

void TFileLock::BumpGeneration() {
  if (FEntry && FEntry->Counter)
    std::atomic_ref<uint64_t>(*FEntry->Counter).fetch_add(1, std::memory_order_acq_rel);
}
