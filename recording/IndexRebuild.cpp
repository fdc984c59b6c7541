#include "IndexRebuild.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ArchiveFormat.h"
#include "Encoding.h"

namespace {

// Closes a descriptor when it goes out of scope.
class TFd {
 public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

 private:
  int FFd;
};

// Finds the ends of the frames in a data file read front to back.
//
// Each frame is walked by its segments. Where a walk fails, the bytes it went
// through are searched instead for every FF D9 pair, and walking starts again
// only at the first pair that ends at or past the point of failure: no byte is
// walked twice, so hostile data costs a few passes over the file at most.
class TFrameEndFinder {
 public:
  // What Next() gives besides a frame's end.
  static constexpr std::int64_t kEndOfData = 0;
  static constexpr std::int64_t kReadError = -1;  // errno set
  static constexpr std::int64_t kBlockRead = -2;  // a block was read; call again

  TFrameEndFinder(int Fd, std::int64_t DataSize, std::size_t BlockSize)
      : FFd(Fd), FDataSize(DataSize), FBuffer(std::max<std::size_t>(BlockSize, 2)) {}

  // The position just past the next frame's end, or one of the values above.
  std::int64_t Next() {
    while (true) {
      if (FCursor < FBufferStart || FCursor >= FBufferStart + FBufferLength) {
        if (FCursor >= FDataSize) {
          // A frame the walk could not finish (a segment length running past
          // the end, say) is searched by the marker pair, so one bad length
          // cannot hide the frames after it. A search that reached the end
          // found nothing more.
          if (FSearching || FCursor == FFrameStart) return kEndOfData;
          StartSearch(FDataSize);
          continue;
        }
        if (!Fill()) return kReadError;
        if (FBufferLength == 0) return kEndOfData;  // the file shrank
        return kBlockRead;
      }
      const unsigned char* bytes = FBuffer.data() + (FCursor - FBufferStart);
      const auto available = static_cast<std::size_t>(FBufferStart + FBufferLength - FCursor);
      const std::int64_t end = FSearching ? SearchPair(bytes, available) : Walk(bytes, available);
      if (end > 0) {
        FFrameStart = FCursor = end;
        FPreviousWasMarkerPrefix = false;
        // Pairs inside the stretch a failed walk covered are frame ends too.
        FSearching = end < FSearchUntil;
        FScanner = {};
        return end;
      }
    }
  }

  // How far the data has been read; never goes back.
  std::int64_t BytesScanned() const { return FScanned; }

 private:
  bool Fill() {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(std::int64_t(FBuffer.size()), FDataSize - FCursor));
    ssize_t got;
    do got = ::pread(FFd, FBuffer.data(), want, FCursor);
    while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    FBufferStart = FCursor;
    FBufferLength = got;
    FScanned = std::max(FScanned, FBufferStart + FBufferLength);
    return true;
  }

  // Searches from the frame's start, at least up to Until.
  void StartSearch(std::int64_t Until) {
    FSearching = true;
    FSearchUntil = Until;
    FPreviousWasMarkerPrefix = false;
    FCursor = FFrameStart;
  }

  // Feeds the frame's walk; the frame's end once it is complete, else 0.
  std::int64_t Walk(const unsigned char* Bytes, std::size_t Size) {
    const TJpegEndScanner before = FScanner;
    if (FScanner.Feed(Bytes, Size)) return FFrameStart + std::int64_t(FScanner.Length());
    if (FScanner.Failed()) {
      // The byte the walk failed at: fed again one by one, once per failure.
      TJpegEndScanner probe = before;
      std::size_t used = 0;
      while (used < Size && !probe.Failed()) probe.Feed(Bytes + used++, 1);
      StartSearch(FCursor + std::int64_t(used));
    } else {
      FCursor += std::int64_t(Size);
    }
    return 0;
  }

  // The position past the first FF D9 from here on, the FF possibly being the
  // last byte of the bytes looked at before; else 0.
  std::int64_t SearchPair(const unsigned char* Bytes, std::size_t Size) {
    if (FPreviousWasMarkerPrefix && Bytes[0] == kJpegEOI) return FCursor + 1;
    for (std::size_t i = 0; i + 1 < Size;) {
      const void* found = std::memchr(Bytes + i, kJpegMarkerPrefix, Size - 1 - i);
      if (!found) break;
      i = std::size_t(static_cast<const unsigned char*>(found) - Bytes);
      if (Bytes[i + 1] == kJpegEOI) return FCursor + std::int64_t(i) + 2;
      ++i;
    }
    FPreviousWasMarkerPrefix = Bytes[Size - 1] == kJpegMarkerPrefix;
    FCursor += std::int64_t(Size);
    return 0;
  }

  const int FFd;
  const std::int64_t FDataSize;
  std::vector<unsigned char> FBuffer;
  std::int64_t FBufferStart = 0;
  std::int64_t FBufferLength = 0;
  std::int64_t FScanned = 0;
  std::int64_t FCursor = 0;      // next byte to look at
  std::int64_t FFrameStart = 0;  // where the current frame began
  bool FSearching = false;       // looking for the marker pair instead of walking
  std::int64_t FSearchUntil = 0; // where the failed walk stopped
  bool FPreviousWasMarkerPrefix = false;
  TJpegEndScanner FScanner;
};

int WriteAll(int Fd, const std::string& Bytes) {
  for (std::size_t done = 0; done < Bytes.size();) {
    const ssize_t n = ::write(Fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += std::size_t(n);
  }
  return 0;
}

// A new file beside Path, named after it; its path in TempPath.
int CreateTemporaryBeside(const std::string& Path, std::string& TempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempPath = Path + ".rebuild-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Moves Temp to Target without ever replacing a file there; EEXIST when one is.
int MoveIntoPlaceNoReplace(const std::string& Temp, const std::string& Target) {
  if (::renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on an existing name too.
  if (::link(Temp.c_str(), Target.c_str()) != 0) return errno;
  ::unlink(Temp.c_str());
  return 0;
}

}  // namespace

TIndexRebuildResult RebuildSceneIndex(std::string_view DataFileName, std::string_view IndexFileName,
                                      const TIndexRebuildOptions& Options) {
  TIndexRebuildResult result;
  auto fail = [&](TIndexRebuildStatus Status, int Error = 0) {
    result.Status = Status;
    result.Error = Error;
    return result;
  };
  const std::string dataPath = ToFsPath(DataFileName);
  const std::string indexPath = ToFsPath(IndexFileName);

  // Without blocking: opening a named pipe for reading would wait for a writer
  // before the check below could refuse it. Reads of a regular file ignore it.
  TFd data(::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (data.Get() < 0)
    return fail(errno == ENOENT || errno == ENOTDIR ? TIndexRebuildStatus::NoDataFile
                                                    : TIndexRebuildStatus::DataFileUnreadable,
                errno);
  struct stat st {};
  if (::fstat(data.Get(), &st) != 0) return fail(TIndexRebuildStatus::DataFileUnreadable, errno);
  if (!S_ISREG(st.st_mode))
    return fail(TIndexRebuildStatus::DataFileUnreadable, S_ISDIR(st.st_mode) ? EISDIR : 0);
  struct stat indexSt {};
  const bool indexExists = ::lstat(indexPath.c_str(), &indexSt) == 0;
  if (indexExists && !Options.Overwrite) return fail(TIndexRebuildStatus::IndexExists, EEXIST);

  const auto clock = Options.Clock ? Options.Clock : [] { return Now(); };
  TIndexRebuildProgress progress;
  progress.DataSize = st.st_size;
  auto report = [&] { return !Options.OnProgress || Options.OnProgress(progress); };

  // The records go to a temporary file as they are found: data dense with
  // marker pairs gives an index 8 times its size, too much to hold in memory.
  std::string tempPath;
  TFd temp(CreateTemporaryBeside(indexPath, tempPath));
  if (temp.Get() < 0) return fail(TIndexRebuildStatus::IndexUnwritable, errno);
  // Removes the temporary file unless it was moved into place.
  struct TTemporary {
    const std::string& Path;
    bool Keep = false;
    ~TTemporary() {
      if (!Keep) ::unlink(Path.c_str());
    }
  } temporary{tempPath};

  constexpr std::size_t kWriteBytes = 4096 * kIndexRecordSize;
  std::string records;
  int error = 0;
  TFrameEndFinder finder(data.Get(), st.st_size, Options.BlockSize);
  while (true) {
    const std::int64_t end = finder.Next();
    if (end == TFrameEndFinder::kEndOfData) break;
    if (end == TFrameEndFinder::kReadError)
      return fail(TIndexRebuildStatus::DataFileUnreadable, errno);
    progress.BytesScanned = std::min<std::int64_t>(finder.BytesScanned(), st.st_size);
    if (end > 0) {
      unsigned char record[kIndexRecordSize];
      EncodeIndexRecord({clock(), end}, record);
      records.append(reinterpret_cast<const char*>(record), sizeof(record));
      progress.Records = ++result.Records;
      if (records.size() >= kWriteBytes) {
        if ((error = WriteAll(temp.Get(), records)) != 0)
          return fail(TIndexRebuildStatus::IndexUnwritable, error);
        records.clear();
      }
    }
    if (!report()) return fail(TIndexRebuildStatus::Cancelled);
  }

  error = WriteAll(temp.Get(), records);
  if (error == 0 && ::fsync(temp.Get()) != 0) error = errno;
  if (error == 0 && ::close(temp.Release()) != 0) error = errno;
  if (error != 0) return fail(TIndexRebuildStatus::IndexUnwritable, error);

  if (!Options.Overwrite) {
    error = MoveIntoPlaceNoReplace(tempPath, indexPath);
    if (error != 0)
      return fail(error == EEXIST ? TIndexRebuildStatus::IndexExists
                                  : TIndexRebuildStatus::IndexUnwritable,
                  error);
    temporary.Keep = true;
    return result;
  }
  // A recorder holds a shared lock on its index for as long as it appends to
  // it; replacing the file under it would send its later records nowhere.
  // The exclusive lock is kept until the new index is in place.
  TFd old(::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (old.Get() >= 0 && ::flock(old.Get(), LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    return fail(error == EWOULDBLOCK ? TIndexRebuildStatus::IndexInUse
                                     : TIndexRebuildStatus::IndexUnwritable,
                error);
  }
  if (::rename(tempPath.c_str(), indexPath.c_str()) != 0)
    return fail(TIndexRebuildStatus::IndexUnwritable, errno);
  temporary.Keep = true;
  return result;
}
