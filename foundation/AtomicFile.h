#pragma once
// Atomic replacement of a whole file, and the retry rule for writes that may
// fail for a moment. Readers in other threads and processes see the old file
// or the new one, never a torn one; a crash or a full disk during the write
// leaves the old contents in place.
#include <sys/stat.h>

#include "WorkerEnv.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

// Identity of one version of a file: a rename or any write changes it.
struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = -1;
  timespec ModifyTime{};
  timespec ChangeTime{};

  static TFileIdentity FromStat(const struct stat& St);
  bool operator==(const TFileIdentity& Other) const;
};

// Replaces the file FsPath (UTF-8 path) with Bytes: a temporary file in the same
// folder is written, flushed to disk, given the old file's permissions and renamed
// over the old file, then the folder is flushed. When FsPath is a symbolic link,
// the file it leads to is replaced and the link stays. Returns 0 or the errno of the step
// that failed; on failure the old file is untouched and no temporary file is left.
// NewIdentity, when given, receives the identity of the new file. Thread-safe:
// concurrent callers never share a temporary file.
int ReplaceFileAtomically(const std::string& FsPath, std::string_view Bytes,
                          TFileIdentity* NewIdentity = nullptr);

// Runs Attempt (which returns 0 or an errno) until it succeeds, the error is one
// that waiting cannot cure (missing path, name too long, disk full, invalid name,
// read-only or forbidden), or 1000 ms have passed; waits 20 ms between attempts.
// Returns 0 or the last errno. Env gives the clock (NowMs) and the pauses;
// null means the real system.
int RetryFileWrite(const std::function<int()>& Attempt, const TWorkerEnv* Env = nullptr);

// The system's text for an errno ("No such file or directory"), in the user's
// language, as Windows-1251 (what the code page lacks becomes "?").
std::string SystemErrorText(int Error);
