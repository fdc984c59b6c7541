#pragma once
// TAviFile writes one AVI file (RIFF "AVI ") with a single video stream: the
// headers, one chunk per frame in the "movi" list and the "idx1" index. The
// header is written at Create with no frames and completed by Close for the
// frames written, so a file left by a failure or a cancel never claims more
// frames than it holds. Files stay below 4 GB (no OpenDML extension): a frame
// that would pass the limit is refused.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The stream's description, fixed for the life of a file.
struct TAviStreamInfo {
  int Width = 0;
  int Height = 0;
  int FrameTime = 1000;          // ms per frame: scale = FrameTime, rate = 1000
  std::uint32_t Handler = 0;     // four-character code of the compressor; 0 = none
  int Quality = 5000;            // 0..10000
  std::string Format;            // the stream format: bitmap header (+ colour table)
  bool Compressed = false;       // chunks "00dc" instead of "00db"
};

// Four-character code of the first four characters of Text (blank-padded).
std::uint32_t MakeFourCC(const std::string& Text);
// The 40-byte bitmap header: Compression 0 = uncompressed rows of BitCount bits.
std::string BitmapInfoHeader(int Width, int Height, int BitCount, std::uint32_t Compression,
                             std::uint32_t SizeImage, int ColorsUsed);

class TAviFile {
 public:
  TAviFile() = default;
  ~TAviFile();  // closes without completing: Close first to keep the file
  TAviFile(const TAviFile&) = delete;
  TAviFile& operator=(const TAviFile&) = delete;

  // Creates (replaces) FileName (a file-system path) and writes the headers.
  // False with Error() set when it cannot be created or written.
  bool Create(const std::string& FileName, const TAviStreamInfo& Info);
  // Replaces the description before the first frame (the format is known
  // from the first picture); false once frames are written or on a failure.
  bool SetInfo(const TAviStreamInfo& Info);
  // Appends one frame; Key marks it a key frame in the index.
  bool WriteFrame(const void* Data, std::size_t Size, bool Key);
  // Writes the index and the final headers and closes the file. False when
  // a write fails (the file is closed in any case).
  bool Close();
  bool IsOpen() const { return FFile != nullptr; }
  int FrameCount() const { return static_cast<int>(FIndex.size()); }
  const std::string& Error() const { return FError; }

  // Where each frame's bytes lie in the file, for reading it back.
  struct TEntry {
    std::uint32_t Offset;  // from the start of the file
    std::uint32_t Size;
    bool Key;
  };
  const std::vector<TEntry>& Entries() const { return FIndex; }

 private:
  bool WriteHeaders(bool Closing);
  bool Fail(const std::string& What);

  std::FILE* FFile = nullptr;
  TAviStreamInfo FInfo;
  std::vector<TEntry> FIndex;
  std::uint64_t FEnd = 0;           // bytes written so far
  std::uint32_t FMoviStart = 0;     // offset of the "movi" list's type code
  std::uint32_t FLargestFrame = 0;
  std::string FError;
};
