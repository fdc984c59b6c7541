#pragma once
// The lock of one INI file, shared by all threads and all processes of the
// suite that open the same path. It is re-entrant on one thread and waits
// without limit. Across processes it is a lock file held with flock() in the
// user's runtime folder ($XDG_RUNTIME_DIR, else a private folder under /tmp),
// so it binds the programs of one user: no other user can open it and block
// the file. The lock file also carries a change counter that writers bump, so
// readers learn of a change by other processes without touching the file.
#include <cstdint>
#include <memory>
#include <string>

class TFileLock {
 public:
  // Opens (creating when needed) the lock of FileName, a Windows-1251 path.
  // When no lock file can be opened the lock still works between the threads of
  // this process, and IsShared() is false.
  explicit TFileLock(const std::string& FileName);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // Waits without limit until this thread owns the lock; re-entrant. Any thread.
  void Lock();
  // Releases one Lock() of this thread. REQUIRES: this thread owns the lock.
  void Unlock();

  // Whether the lock binds other processes too and carries the change counter
  // they bump. False also when the lock file could not be set up to hold the
  // counter (it then still keeps processes apart).
  bool IsShared() const;

  // The file's change counter, shared by every process of this user; 0 and never
  // changing when !IsShared(). Any thread; no lock needed.
  uint64_t Generation() const;
  // Adds one to the change counter. REQUIRES: this thread owns the lock.
  void BumpGeneration();

  // The name of the lock of FileName: "ini file lock mutex" and the lower-cased
  // path, runs of two backslashes collapsed to one, and each of " * / : < > ? \ |
  // replaced by "_".
  static std::string LockName(const std::string& FileName);

  struct TEntry;  // one per lock name and process; defined in the .cpp

 private:
  TEntry& Entry();

  std::string FName;
  std::shared_ptr<TEntry> FEntry;
  unsigned FForkEpoch = 0;
};

// Holds a TFileLock for one scope; releases it also when an exception leaves.
class TFileLockGuard {
 public:
  explicit TFileLockGuard(TFileLock& Lock) : FLock(Lock) { FLock.Lock(); }
  ~TFileLockGuard() { FLock.Unlock(); }
  TFileLockGuard(const TFileLockGuard&) = delete;
  TFileLockGuard& operator=(const TFileLockGuard&) = delete;

 private:
  TFileLock& FLock;
};
