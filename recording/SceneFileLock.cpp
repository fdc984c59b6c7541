#include "SceneFileLock.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Encoding.h"
#include "FilesUtils.h"

namespace {

bool FsPath(std::string_view Path, std::string& Out) {
  if (Path.empty() || Path.find('\0') != std::string_view::npos) return false;
  Out = ToFsPath(Path);
  return true;
}

// True when Fd is still the file on Path: a deleter may have unlinked it (or a
// new file taken its name) between our open and our lock.
bool StillOnPath(int Fd, const std::string& Path) {
  struct stat open {}, named {};
  if (::fstat(Fd, &open) != 0 || ::stat(Path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino && open.st_nlink > 0;
}

}  // namespace

int OpenSceneFileForWriting(std::string_view Path) {
  std::string path;
  if (!FsPath(Path, path)) {
    errno = ENOENT;
    return -1;
  }
  // A deleter holds the exclusive lock only around one unlink, so this loop
  // ends after at most a few turns.
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    int locked;
    do {
      locked = ::flock(fd, LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    if (StillOnPath(fd, path)) return fd;
    ::close(fd);
  }
}

namespace {

// Deletes Path under the exclusive lock, taken without waiting; with
// Writable, only a file its owner may write. Its size when deleted.
std::optional<std::int64_t> DeleteLocked(std::string_view Path, bool Writable) {
  std::string path;
  if (!FsPath(Path, path)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::int64_t> deleted;
  struct stat st {};
  // Size and protection are read again under the lock: a writer may have
  // grown the file, or someone protected it, since the first look.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      StillOnPath(fd, path) && ::fstat(fd, &st) == 0 && (!Writable || (st.st_mode & S_IWUSR) != 0) &&
      ::unlink(path.c_str()) == 0)
    deleted = std::int64_t(st.st_size);
  ::close(fd);  // releases the lock; a writer waiting on it then sees the file gone
  return deleted;
}

}  // namespace

bool DeleteSceneFileUnlessInUse(std::string_view Path) { return DeleteLocked(Path, false).has_value(); }

std::optional<std::int64_t> DeleteWritableSceneFile(std::string_view Path) { return DeleteLocked(Path, true); }

bool SceneFileOwnerMayWrite(std::string_view Path) {
  std::string path;
  struct stat st {};
  return FsPath(Path, path) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

int CreateSceneFileForWriting(std::string_view Path, const TSceneFolderMaker& MakeFolder) {
  const std::string folder = ExtractFilePath(Path);
  int fd = -1;
  for (int attempt = 0; attempt < kSceneFolderAttempts; ++attempt) {
    if (!folder.empty()) MakeFolder ? MakeFolder(folder) : ForceFolder(folder);
    fd = OpenSceneFileForWriting(Path);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return fd;
}
