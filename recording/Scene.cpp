#include "Scene.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "FilesUtils.h"
#include "SceneFileLock.h"

namespace {

// Sets the access and modification times of an open file (the file system
// keeps no settable creation time).
void SetFileTimes(int Fd, TDateTime Time) {
  if (Fd < 0) return;
  const std::int64_t unixMs = DateTimeToUnixMs(Time);
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(unixMs / 1000);
  times[0].tv_nsec = static_cast<long>(unixMs % 1000) * 1000000;
  if (times[0].tv_nsec < 0) {
    times[0].tv_sec -= 1;
    times[0].tv_nsec += 1000000000;
  }
  times[1] = times[0];
  ::futimens(Fd, times);
}

// Writes all Parts at Offset, going on after short writes. False at the first
// error (a full disk, a file-size limit); what was written stays.
bool WriteAllAt(int Fd, iovec* Parts, int Count, std::int64_t Offset) {
  while (Count > 0) {
    const ssize_t written = ::pwritev(Fd, Parts, Count, Offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    Offset += written;
    auto left = static_cast<std::size_t>(written);
    while (Count > 0 && left >= Parts->iov_len) {
      left -= Parts->iov_len;
      ++Parts;
      --Count;
    }
    if (Count > 0) {
      Parts->iov_base = static_cast<char*>(Parts->iov_base) + left;
      Parts->iov_len -= left;
    }
  }
  return true;
}

// Claims the data file for this writer alone. Two writers of one scene (the
// same camera in two windows, or in the monitor and the headless recorder,
// starting in the same second) would each write at their own end offset and
// overwrite each other's frames. The lock belongs to the open file, so it
// also parts two scenes of one process, and goes with the descriptor.
bool ClaimForWriting(int Fd) {
  struct flock claim {};
  claim.l_type = F_WRLCK;
  claim.l_whence = SEEK_SET;  // start 0, length 0: the whole file
  return ::fcntl(Fd, F_OFD_SETLK, &claim) == 0;
}

}  // namespace

TScene::TScene(std::string_view DataFileName, std::string_view IndexFileName, TClock Clock)
    : FDataFileName(DataFileName), FIndexFileName(IndexFileName) {
  // The data file first: once it is in the folder, the remover cannot take
  // the folder away before the index is opened.
  FDataFd = CreateSceneFileForWriting(FDataFileName);
  if (FDataFd >= 0 && !ClaimForWriting(FDataFd)) {
    // Another writer has the scene: leave its files alone.
    ::close(FDataFd);
    FDataFd = -1;
  }
  if (FDataFd >= 0) FIndexFd = CreateSceneFileForWriting(FIndexFileName);
  FDataSize = GetOpenFileSize(FDataFd);
  // A record cut short by an earlier crash is not counted by readers; the
  // next record takes its place, so the records after it stay aligned.
  const auto recordSize = static_cast<std::int64_t>(kIndexRecordSize);
  FIndexSize = GetOpenFileSize(FIndexFd) / recordSize * recordSize;
  FStartTime = Clock ? Clock() : Now();
  SetFileTimes(FDataFd, FStartTime);
  SetFileTimes(FIndexFd, FStartTime);
}

TScene::~TScene() {
  if (FDataFd >= 0) ::close(FDataFd);
  if (FIndexFd >= 0) ::close(FIndexFd);
}

bool TScene::WriteFrame(const void* Data, std::size_t Size, TDateTime FrameTime) {
  // Without the data file an index record would point at bytes that are not
  // there and shift every later frame of the scene.
  if (FDataFd < 0 || Data == nullptr || Size < 2) return false;
  const std::string text = BuildMetadataText(FRecordTitles, FTitlesText, FOrientation, FrameTime);
  if (text.size() > kMaxMetadataText) return false;  // only a locale gone wild; never wrap the length
  const std::string segment = BuildMetadataSegment(text);
  auto* bytes = static_cast<char*>(const_cast<void*>(Data));
  // One call for the three parts: the JPEG's start marker, the segment, the rest.
  iovec parts[3] = {{bytes, 2},
                    {const_cast<char*>(segment.data()), segment.size()},
                    {bytes + 2, Size - 2}};
  const std::int64_t frameOffset = FDataSize;
  if (!WriteAllAt(FDataFd, parts, 3, frameOffset)) {
    TakeBack(frameOffset);
    return false;
  }
  if (FIndexFd < 0) {
    FDataSize += static_cast<std::int64_t>(Size + segment.size());
    return false;
  }
  unsigned char record[kIndexRecordSize];
  EncodeIndexRecord({FrameTime, frameOffset}, record);
  iovec recordPart{record, sizeof(record)};
  if (!WriteAllAt(FIndexFd, &recordPart, 1, FIndexSize)) {
    // Left in place, the frame would count as the tail of the frame before
    // it once the next record is written.
    TakeBack(frameOffset);
    return false;
  }
  FDataSize += static_cast<std::int64_t>(Size + segment.size());
  FIndexSize += static_cast<std::int64_t>(kIndexRecordSize);
  return true;
}

void TScene::TakeBack(std::int64_t DataSize) {
  // Also frees what a full disk had taken; a failure leaves bytes that the
  // next frame overwrites.
  [[maybe_unused]] const int result = ::ftruncate(FDataFd, DataSize);
}
