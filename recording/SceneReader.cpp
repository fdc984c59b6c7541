#include "SceneReader.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Encoding.h"
#include "FilesUtils.h"

namespace {

// The tail of the data file is scanned for the frame after the last record
// in blocks of this size; a camera's frame usually fits in one.
constexpr std::size_t kScanBlockSize = 256 * 1024;

enum class TOpenOutcome { Ok, Missing, Unreadable };

TOpenOutcome OpenForReading(std::string_view Path, int& Fd) {
  Fd = -1;
  if (Path.empty() || Path.find('\0') != std::string_view::npos) return TOpenOutcome::Missing;
  // Non-blocking, so a named pipe on the path cannot hang the open; regular
  // files ignore the flag.
  const int fd = ::open(ToFsPath(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? TOpenOutcome::Missing : TOpenOutcome::Unreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return TOpenOutcome::Unreadable;
  }
  Fd = fd;
  return TOpenOutcome::Ok;
}

}  // namespace

TSceneReader::~TSceneReader() { Close(); }

TSceneOpenResult TSceneReader::Open(std::string_view DataFileName, std::string_view IndexFileName) {
  Close();
  int data = -1, index = -1;
  switch (OpenForReading(DataFileName, data)) {
    case TOpenOutcome::Missing: return TSceneOpenResult::NoDataFile;
    case TOpenOutcome::Unreadable: return TSceneOpenResult::DataFileUnreadable;
    case TOpenOutcome::Ok: break;
  }
  const TOpenOutcome indexOutcome = OpenForReading(IndexFileName, index);
  if (indexOutcome != TOpenOutcome::Ok) {
    ::close(data);
    return indexOutcome == TOpenOutcome::Missing ? TSceneOpenResult::NoIndexFile
                                                 : TSceneOpenResult::IndexFileUnreadable;
  }
  FDataFd = data;
  FIndexFd = index;
  FKnownDataSize = GetOpenFileSize(FDataFd);
  return TSceneOpenResult::Ok;
}

TSceneOpenResult TSceneReader::Open(std::string_view DataFileName) {
  return Open(DataFileName, SceneIndexFileName(DataFileName));
}

void TSceneReader::Close() {
  if (FDataFd >= 0) ::close(FDataFd);
  if (FIndexFd >= 0) ::close(FIndexFd);
  FDataFd = FIndexFd = -1;
  FKnownDataSize = 0;
  FKnownRecords = 0;
  FReadCalls = 0;
  FTrailing = {};
}

std::int64_t TSceneReader::RecordCount() const {
  return GetOpenFileSize(FIndexFd) / static_cast<std::int64_t>(kIndexRecordSize);
}

std::int64_t TSceneReader::DataFileSize() const { return GetOpenFileSize(FDataFd); }

bool TSceneReader::ReadAt(int Fd, void* Buffer, std::size_t Size, std::int64_t Offset) {
  auto* out = static_cast<char*>(Buffer);
  while (Size > 0) {
    ++FReadCalls;
    const ssize_t got = ::pread(Fd, out, Size, Offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file is shorter than it was
    out += got;
    Size -= static_cast<std::size_t>(got);
    Offset += got;
  }
  return true;
}

bool TSceneReader::ReadRecord(std::int64_t I, TIndexRecord& Record) {
  if (I < 0 || I >= RecordCount()) return false;
  unsigned char bytes[kIndexRecordSize];
  if (!ReadAt(FIndexFd, bytes, sizeof(bytes), I * std::int64_t(kIndexRecordSize))) return false;
  Record = DecodeIndexRecord(bytes);
  return true;
}

bool TSceneReader::ValidSpan(std::int64_t Begin, std::int64_t End) {
  if (Begin < 0 || End <= Begin || End - Begin > kMaxFrameRecordSize) return false;
  // The file only grows while recorded; look again only when it seems short.
  if (End > FKnownDataSize) FKnownDataSize = DataFileSize();
  return End <= FKnownDataSize;
}

std::int64_t TSceneReader::TrailingFrameLength(std::int64_t Records, const TIndexRecord& Last) {
  const bool sameRecord = FTrailing.RecordCount == Records && FTrailing.Offset == Last.Offset;
  // A frame once found complete stays so; a missing one may have arrived since.
  if (sameRecord && FTrailing.Length > 0) return FTrailing.Length;
  const std::int64_t dataSize = DataFileSize();
  if (sameRecord && FTrailing.DataSize == dataSize) return FTrailing.Length;
  std::int64_t length = 0;
  if (Last.Offset >= 0 && Last.Offset < dataSize) {
    TJpegEndScanner scanner;
    const std::int64_t limit = std::min(dataSize, Last.Offset + kMaxFrameRecordSize);
    for (std::int64_t at = Last.Offset; at < limit && !scanner.Complete() && !scanner.Failed();) {
      const auto block = static_cast<std::size_t>(std::min<std::int64_t>(kScanBlockSize, limit - at));
      FScratch.resize(block);
      if (!ReadAt(FDataFd, FScratch.data(), block, at)) break;
      scanner.Feed(reinterpret_cast<const unsigned char*>(FScratch.data()), block);
      at += static_cast<std::int64_t>(block);
    }
    length = static_cast<std::int64_t>(scanner.Length());
  }
  FTrailing = {Records, Last.Offset, dataSize, length};
  return length;
}

std::int64_t TSceneReader::FrameCount() {
  const std::int64_t records = FKnownRecords = RecordCount();
  if (records == 0) return 0;
  // While neither file has changed the last answer stands, without a read.
  if (FTrailing.RecordCount == records &&
      (FTrailing.Length > 0 || FTrailing.DataSize == DataFileSize()))
    return records - 1 + (FTrailing.Length > 0 ? 1 : 0);
  TIndexRecord last;
  if (!ReadRecord(records - 1, last)) return records - 1;
  return records - 1 + (TrailingFrameLength(records, last) > 0 ? 1 : 0);
}

bool TSceneReader::FindFrame(std::int64_t K, TFrameSpan& Span) {
  // The index only grows while recorded: look at its size again only for a
  // frame at or past the end seen last, so a frame inside costs its reads alone.
  if (K >= FKnownRecords) FKnownRecords = RecordCount();
  const std::int64_t records = FKnownRecords;
  if (K < 1 || K > records) return false;
  if (K < records) {
    unsigned char bytes[2 * kIndexRecordSize];
    if (!ReadAt(FIndexFd, bytes, sizeof(bytes), (K - 1) * std::int64_t(kIndexRecordSize)))
      return false;
    const TIndexRecord first = DecodeIndexRecord(bytes);
    const TIndexRecord next = DecodeIndexRecord(bytes + kIndexRecordSize);
    if (!ValidSpan(first.Offset, next.Offset)) return false;
    Span = {first.Offset, next.Offset - first.Offset, first.DateTime};
    return true;
  }
  unsigned char bytes[kIndexRecordSize];
  if (!ReadAt(FIndexFd, bytes, sizeof(bytes), (K - 1) * std::int64_t(kIndexRecordSize))) return false;
  const TIndexRecord last = DecodeIndexRecord(bytes);
  const std::int64_t length = TrailingFrameLength(records, last);
  if (length == 0 || !ValidSpan(last.Offset, last.Offset + length)) return false;
  Span = {last.Offset, length, last.DateTime};
  return true;
}

bool TSceneReader::ReadFrame(std::int64_t K, std::string& Buffer, TDateTime* FrameTime) {
  TFrameSpan span;
  if (!IsOpen() || !FindFrame(K, span)) {
    Buffer.clear();
    return false;
  }
  Buffer.resize(static_cast<std::size_t>(span.Length));
  if (!ReadAt(FDataFd, Buffer.data(), Buffer.size(), span.Offset)) {
    Buffer.clear();
    return false;
  }
  if (FrameTime) *FrameTime = span.DateTime;
  return true;
}

bool TSceneReader::ReadMetadata(std::int64_t K, TFrameMetadata& Metadata) {
  TFrameSpan span;
  if (!IsOpen() || !FindFrame(K, span)) return false;
  // The segment sits at the record's start: its header and at most the longest text.
  constexpr std::int64_t kMaxHead = 2 + kMetadataHeaderSize + kMaxMetadataText;
  const std::int64_t head = std::min(span.Length, kMaxHead);
  FScratch.resize(static_cast<std::size_t>(head));
  if (!ReadAt(FDataFd, FScratch.data(), FScratch.size(), span.Offset)) return false;
  // A frame shorter than its announced text has no usable metadata, the same
  // answer as reading the whole frame would give.
  Metadata = ParseFrameMetadata(FScratch);
  return true;
}
