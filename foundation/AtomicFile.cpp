#include "AtomicFile.h"

#include "Encoding.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

TFileIdentity TFileIdentity::FromStat(const struct stat& St) {
  TFileIdentity id;
  id.Device = St.st_dev;
  id.Inode = St.st_ino;
  id.Size = St.st_size;
  id.ModifyTime = St.st_mtim;
  id.ChangeTime = St.st_ctim;
  return id;
}

bool TFileIdentity::operator==(const TFileIdentity& Other) const {
  return Device == Other.Device && Inode == Other.Inode && Size == Other.Size &&
         ModifyTime.tv_sec == Other.ModifyTime.tv_sec &&
         ModifyTime.tv_nsec == Other.ModifyTime.tv_nsec &&
         ChangeTime.tv_sec == Other.ChangeTime.tv_sec &&
         ChangeTime.tv_nsec == Other.ChangeTime.tv_nsec;
}

namespace {

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

// A temporary name that no other thread or process uses at the same moment:
// the process id and a per-process counter, and O_EXCL as the final word.
// The old file's name (cut short) is kept so that a file left by a crash
// can be told apart.
std::string TemporaryName(const std::string& Path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = Path.rfind('/');
  std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
  if (base.size() > 100) base.resize(100);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(getpid()),
                counter.fetch_add(1, std::memory_order_relaxed));
  std::string folder = FolderOf(Path);
  if (folder != "/") folder += '/';
  return folder + "." + base + suffix;
}

int WriteAll(int Fd, std::string_view Bytes) {
  size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = write(Fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int FsyncFolder(const std::string& Folder) {
  const int fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems cannot flush a folder; the rename is done all the same.
  return rc == EINVAL ? 0 : rc;
}

}  // namespace

int ReplaceFileAtomically(const std::string& FsPath, std::string_view Bytes,
                          TFileIdentity* NewIdentity) {
  // A symbolic link stays: the file it leads to is replaced. A dangling link is
  // replaced by the file.
  std::string path = FsPath;
  struct stat link {};
  if (lstat(FsPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* target = realpath(FsPath.c_str(), nullptr)) {
      path = target;
      free(target);
    }
  }
  struct stat old {};
  const bool hadOld = stat(path.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode)) return EISDIR;

  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = TemporaryName(path);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  int rc = WriteAll(fd, Bytes);
  if (rc == 0 && hadOld) {
    // Keep the old file's owner where we may, and its permissions.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) { /* not ours to give away */ }
    if (fchmod(fd, old.st_mode & 07777) != 0) rc = errno;
  }
  if (rc == 0 && fsync(fd) != 0) rc = errno;
  if (rc == 0 && rename(temp.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) {
    close(fd);
    unlink(temp.c_str());
    return rc;
  }
  if (NewIdentity) {
    struct stat st {};
    if (fstat(fd, &st) == 0) *NewIdentity = TFileIdentity::FromStat(st);
  }
  close(fd);
  return FsyncFolder(FolderOf(path));
}

namespace {

// Errors that waiting cannot cure. On Linux a denied or read-only target stays so;
// no other program holds a file open against us as on systems with share modes.
bool IsLastingError(int Error) {
  switch (Error) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ENOSPC: case EDQUOT:
    case EINVAL: case EILSEQ: case EROFS: case EACCES: case EPERM: case EISDIR:
    case ELOOP: case EFBIG:
      return true;
    default:
      return false;
  }
}

}  // namespace

int RetryFileWrite(const std::function<int()>& Attempt, const TWorkerEnv* Env) {
  const TWorkerEnv& env = Env ? *Env : *TWorkerEnv::System();
  const std::int64_t deadline = env.NowMs() + 1000;
  for (;;) {
    const int rc = Attempt();
    if (rc == 0 || IsLastingError(rc) || env.NowMs() >= deadline) return rc;
    // No stop: a save in progress is finished, or given up, by the rule alone.
    env.Pause(std::chrono::milliseconds(20), std::stop_token());
  }
}

std::string SystemErrorText(int Error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in buffer. It is
  // in the user's language and the locale's encoding; messages carry Windows-1251.
  return QStringToAnsi(QString::fromLocal8Bit(strerror_r(Error, buffer, sizeof buffer)));
}
