/*
 * Writes an AVI file with a single video stream: headers, frame chunks, then an index. Create
 * writes provisional headers, WriteFrame appends at FEnd and records each frame in FIndex, and
 * Close writes the index from those records and then the headers again with the final counts and
 * sizes. SetInfo may replace the stream's description only until the first frame is written. A
 * failed file operation returns false and leaves its reason in FError.
 */
#include "AviFile.h"

#include <cerrno>
#include <cstring>

namespace {

// Equal values for different places: this one goes into the main header's flags, the next into the
// flags of an index entry.
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyFrame = 0x10;
// The RIFF sizes are 32 bits; leave room for the index and a last chunk.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull - (64u << 20);

void Put16(std::string& S, std::uint16_t V) {
  S.push_back(static_cast<char>(V & 0xFF));
  S.push_back(static_cast<char>(V >> 8));
}
// Lowest byte first, as RIFF wants it, whatever the machine's own byte order.
void Put32(std::string& S, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) S.push_back(static_cast<char>((V >> (8 * i)) & 0xFF));
}
void PutId(std::string& S, const char* Id) { S.append(Id, 4); }

// Chunks start at even offsets, and the padding byte is not counted in the size: a body of 5 bytes
// takes 8 + 5 + 1 = 14 bytes and states 5.
std::string Chunk(const char* Id, const std::string& Body) {
  std::string s;
  PutId(s, Id);
  Put32(s, static_cast<std::uint32_t>(Body.size()));
  s += Body;
  if (Body.size() % 2) s.push_back('\0');
  return s;
}
std::string List(const char* Type, const std::string& Body) {
  std::string s;
  PutId(s, "LIST");
  // The size covers the type code and the body, but not "LIST" or the size field itself.
  Put32(s, static_cast<std::uint32_t>(Body.size() + 4));
  PutId(s, Type);
  return s + Body;
}

}  // namespace

// The first character lands in the lowest byte, so Put32 writes the text in reading order: "MJPG"
// becomes 0x47504A4D. Short texts are filled up with spaces.
std::uint32_t MakeFourCC(const std::string& Text) {
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = i < static_cast<int>(Text.size()) ? static_cast<unsigned char>(Text[i]) : ' ';
    code |= std::uint32_t{c} << (8 * i);
  }
  return code;
}

std::string BitmapInfoHeader(int Width, int Height, int BitCount, std::uint32_t Compression,
                             std::uint32_t SizeImage, int ColorsUsed) {
  std::string s;
  // The header's own length: nine 32-bit fields and two 16-bit ones. A colour table is not part of
  // it, only the count of its colours.
  Put32(s, 40);
  Put32(s, static_cast<std::uint32_t>(Width));
  Put32(s, static_cast<std::uint32_t>(Height));
  Put16(s, 1);
  Put16(s, static_cast<std::uint16_t>(BitCount));
  Put32(s, Compression);
  Put32(s, SizeImage);
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, static_cast<std::uint32_t>(ColorsUsed));
  Put32(s, 0);
  return s;
}

// Only releases the handle; the index and the final headers come from Close.
TAviFile::~TAviFile() {
  if (FFile) std::fclose(FFile);
}

// Adds the system's reason when errno is set, so callers clear errno before the operation they
// report on. Returns false to let them write "return Fail(...)".
bool TAviFile::Fail(const std::string& What) {
  FError = What + (errno ? std::string(": ") + std::strerror(errno) : std::string());
  return false;
}

bool TAviFile::Create(const std::string& FileName, const TAviStreamInfo& Info) {
  if (FFile) std::fclose(FFile);
  FInfo = Info;
  FIndex.clear();
  FLargestFrame = 0;
  FError.clear();
  errno = 0;
  FFile = std::fopen(FileName.c_str(), "w+b");
  if (!FFile) return Fail("cannot create " + FileName);
  FEnd = 0;
  return WriteHeaders(false);
}

// RIFF "AVI " { LIST hdrl { avih, LIST strl { strh, strf } }, LIST movi { frames }, idx1 }.
// Written at Create with no frames and again by Close; its length never changes.
bool TAviFile::WriteHeaders(bool Closing) {
  const std::uint32_t frames = static_cast<std::uint32_t>(FIndex.size());
  std::string avih;
  Put32(avih, static_cast<std::uint32_t>(FInfo.FrameTime) * 1000u);  // microseconds per frame
  // Bytes per second at the largest frame: 20000 bytes every 50 ms give 400000. The product is
  // 64-bit, as it can pass 32 bits before the division.
  Put32(avih, FInfo.FrameTime > 0 ? static_cast<std::uint32_t>(
                                        std::uint64_t{FLargestFrame} * 1000u / static_cast<unsigned>(FInfo.FrameTime))
                                  : 0u);
  Put32(avih, 0);              // padding granularity
  Put32(avih, kAvifHasIndex);
  Put32(avih, frames);
  Put32(avih, 0);              // initial frames
  Put32(avih, 1);              // streams
  Put32(avih, FLargestFrame);  // suggested buffer size
  Put32(avih, static_cast<std::uint32_t>(FInfo.Width));
  Put32(avih, static_cast<std::uint32_t>(FInfo.Height));
  for (int i = 0; i < 4; ++i) Put32(avih, 0);

  std::string strh;
  PutId(strh, "vids");
  Put32(strh, FInfo.Handler);
  Put32(strh, 0);  // flags
  Put16(strh, 0);  // priority
  Put16(strh, 0);  // language
  Put32(strh, 0);  // initial frames
  // Rate divided by scale is the frames per second: 1000 / 50 = 20.
  Put32(strh, static_cast<std::uint32_t>(FInfo.FrameTime));  // scale
  Put32(strh, 1000);                                         // rate
  Put32(strh, 0);                                            // start
  Put32(strh, frames);                                       // length
  Put32(strh, FLargestFrame);                                // suggested buffer size
  Put32(strh, static_cast<std::uint32_t>(FInfo.Quality));
  Put32(strh, 0);  // sample size: frames vary
  Put16(strh, 0);
  Put16(strh, 0);
  Put16(strh, static_cast<std::uint16_t>(FInfo.Width));
  Put16(strh, static_cast<std::uint16_t>(FInfo.Height));

  const std::string hdrl = List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", FInfo.Format)));

  std::uint64_t moviData = 0;
  // Each frame takes its 8-byte chunk header, its data and a padding byte when the size is odd.
  for (const TEntry& e : FIndex) moviData += 8 + e.Size + (e.Size % 2);
  const std::uint64_t idx1 = Closing ? 8 + 16 * std::uint64_t{frames} : 0;

  std::string head;
  PutId(head, "RIFF");
  // Counts everything after this field: "AVI ", the header list, the 12 bytes that open the movi
  // list, the frames and, when closing, the index.
  Put32(head, static_cast<std::uint32_t>(4 + hdrl.size() + 12 + moviData + idx1));
  PutId(head, "AVI ");
  head += hdrl;
  PutId(head, "LIST");
  Put32(head, static_cast<std::uint32_t>(4 + moviData));
  PutId(head, "movi");
  // Position of the "movi" type code, from which the index counts its offsets.
  FMoviStart = static_cast<std::uint32_t>(head.size() - 4);

  errno = 0;
  if (std::fseek(FFile, 0, SEEK_SET) != 0 || std::fwrite(head.data(), 1, head.size(), FFile) != head.size())
    return Fail("cannot write the AVI header");
  // Frames begin right after the headers. When closing, FEnd keeps marking the end of the frames.
  if (!Closing) FEnd = head.size();
  return true;
}

bool TAviFile::SetInfo(const TAviStreamInfo& Info) {
  // After the first frame a format of another length would move the start of the frame data, so
  // the change is refused.
  if (!FFile || !FIndex.empty()) return false;
  FInfo = Info;
  FEnd = 0;
  return WriteHeaders(false);
}

bool TAviFile::WriteFrame(const void* Data, std::size_t Size, bool Key) {
  if (!FFile) return false;
  const std::uint64_t chunk = 8 + Size + (Size % 2);
  // Counts the index as it would be with this frame included, and is checked before anything is
  // written, so a refused frame leaves the file as it was.
  if (FEnd + chunk + 16 * (FIndex.size() + 1) + 8 > kMaxFileSize) {
    errno = EFBIG;
    return Fail("the AVI file would pass 4 GB");
  }
  std::string head;
  PutId(head, FInfo.Compressed ? "00dc" : "00db");
  Put32(head, static_cast<std::uint32_t>(Size));
  errno = 0;
  // Seeks to FEnd each time. FEnd moves only after a complete write, so the next frame overwrites
  // what a failed one left behind.
  if (std::fseek(FFile, static_cast<long>(FEnd), SEEK_SET) != 0 || std::fwrite(head.data(), 1, 8, FFile) != 8 ||
      (Size && std::fwrite(Data, 1, Size, FFile) != Size) || ((Size % 2) && std::fputc(0, FFile) == EOF))
    return Fail("cannot write a frame");
  // The offset points at the data, past the 8-byte chunk header; Close takes the 8 off again.
  FIndex.push_back({static_cast<std::uint32_t>(FEnd + 8), static_cast<std::uint32_t>(Size), Key});
  FEnd += chunk;
  if (Size > FLargestFrame) FLargestFrame = static_cast<std::uint32_t>(Size);
  return true;
}

bool TAviFile::Close() {
  if (!FFile) return false;
  std::string idx1;
  PutId(idx1, "idx1");
  Put32(idx1, static_cast<std::uint32_t>(16 * FIndex.size()));
  for (const TEntry& e : FIndex) {
    PutId(idx1, FInfo.Compressed ? "00dc" : "00db");
    Put32(idx1, e.Key ? kAviifKeyFrame : 0);
    // The first frame's chunk follows the four-byte type code directly, so its entry holds 4.
    Put32(idx1, e.Offset - 8 - FMoviStart);  // from the "movi" type code
    Put32(idx1, e.Size);
  }
  errno = 0;
  bool ok = std::fseek(FFile, static_cast<long>(FEnd), SEEK_SET) == 0 &&
            std::fwrite(idx1.data(), 1, idx1.size(), FFile) == idx1.size();
  if (!ok) Fail("cannot write the AVI index");
  ok = ok && WriteHeaders(true);
  // The flush stands first in the condition so that it runs even after an earlier failure.
  ok = (std::fflush(FFile) == 0) && ok;
  if (!ok && FError.empty()) Fail("cannot write the AVI file");
  if (std::fclose(FFile) != 0 && ok) ok = Fail("cannot close the AVI file");
  // fclose ends the handle even when it reports an error. Null keeps the destructor from closing
  // it again and makes a second Close return false.
  FFile = nullptr;
  return ok;
}
