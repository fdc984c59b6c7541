#include "PlayerScene.h"

#include <cerrno>
#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#include "Encoding.h"

TPlayerScene::~TPlayerScene() { Close(); }

TSceneOpenResult TPlayerScene::Open(std::string_view DataFileName) {
  Close();
  const TSceneOpenResult result = FReader.Open(DataFileName);
  if (result == TSceneOpenResult::Ok) {
    // Non-blocking, as the reader opens it: the reader has checked it is a
    // regular file, which ignores the flag.
    FDataFd = ::open(ToFsPath(DataFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  return result;
}

void TPlayerScene::Close() {
  FReader.Close();
  if (FDataFd >= 0) ::close(FDataFd);
  FDataFd = -1;
}

bool TPlayerScene::SingleRecordFrame(TIndexRecord& Record) {
  if (FReader.RecordCount() != 1 || !FReader.ReadRecord(0, Record)) return false;
  // The recorder's single record starts its frame (offset 0); only a record
  // that ends a frame can stand for one here.
  return Record.Offset > 0 && Record.Offset <= kMaxFrameRecordSize &&
         Record.Offset <= FReader.DataFileSize();
}

std::int64_t TPlayerScene::FrameCount() {
  if (!IsOpen()) return 0;
  const std::int64_t frames = FReader.FrameCount();
  if (frames > 0) return frames;
  TIndexRecord record;
  return SingleRecordFrame(record) ? 1 : 0;
}

bool TPlayerScene::ReadFrame(std::int64_t K, std::string& Buffer, TDateTime& FrameTime) {
  if (FReader.ReadFrame(K, Buffer, &FrameTime)) return true;
  TIndexRecord record;
  if (K != 1 || FDataFd < 0 || FReader.FrameCount() != 0 || !SingleRecordFrame(record)) return false;
  Buffer.resize(static_cast<std::size_t>(record.Offset));
  std::size_t done = 0;
  while (done < Buffer.size()) {
    const ssize_t got = ::pread(FDataFd, Buffer.data() + done, Buffer.size() - done,
                                static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      Buffer.clear();
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  FrameTime = record.DateTime;
  return true;
}

int TPlayerScene::FrameDelay(std::int64_t K) {
  TIndexRecord first, next;
  if (K < 1 || !FReader.ReadRecord(K - 1, first) || !FReader.ReadRecord(K, next))
    return kEqualTimesDelayMs;
  // A damaged time (not a number, or far apart) counts as the longest pause.
  const double days = std::fabs(next.DateTime - first.DateTime);
  if (!(days < 1.0)) return kMaxFrameDelayMs;
  const int delay = static_cast<int>(std::min<std::int64_t>(
      MilliSecondsBetween(first.DateTime, next.DateTime), kMaxFrameDelayMs));
  return delay == 0 ? kEqualTimesDelayMs : delay;
}
