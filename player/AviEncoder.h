#pragma once
// The compressors the AVI export offers, over the installed libavcodec: each
// is known by the four-character code an AVI file names it with, and turns
// 24- or 32-bit pictures into the frames of the file.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TAviCompressor {
  const char* Code;     // four characters, the stream's handler
  const char* Name;     // short name shown after the code
  const char* Encoder;  // libavcodec encoder name
};

// The compressors of the installed libavcodec that take BitCount-bit
// pictures (24 and 32 bits; none for palette depths), in a fixed order.
std::vector<TAviCompressor> InstalledCompressors(int BitCount);
// The compressor of Code (first four characters) that takes BitCount-bit
// pictures, or null.
const TAviCompressor* FindCompressor(const std::string& Code, int BitCount);

// The encoder's own options a user may set ("preset" of H.264), by name:
// the values offered, the first the default. Empty when it has none.
std::vector<std::pair<std::string, std::vector<std::string>>> CompressorOptions(const std::string& Code);

// Key frame every 1000 / FrameTime frames, halves to even: one a second.
int KeyFrameInterval(int FrameTime);

struct TAviPacket {
  std::string Data;
  bool Key = false;
};

class TAviEncoder {
 public:
  TAviEncoder();
  ~TAviEncoder();
  TAviEncoder(const TAviEncoder&) = delete;
  TAviEncoder& operator=(const TAviEncoder&) = delete;

  // Opens the compressor of Code for Width x Height pictures of BitCount (24
  // or 32) bits at Quality (0..10000, higher better, mapped monotonically onto
  // the encoder's own scale) with a key frame every KeyInterval frames (0:
  // the first only). False with Error() set when it cannot.
  bool Open(const std::string& Code, int Width, int Height, int BitCount, int Quality, int KeyInterval,
            const std::map<std::string, std::string>& Options);
  // Compresses one picture given as stored rows: Rows points at the top row,
  // Stride bytes from one row to the next below (negative for bottom-up
  // rows). The packets ready go to Out (an encoder may hold a few back).
  bool Encode(const std::uint8_t* Rows, int Stride, std::vector<TAviPacket>& Out);
  // Ends the stream: the packets held back go to Out.
  bool Flush(std::vector<TAviPacket>& Out);
  const std::string& Error() const { return FError; }

 private:
  bool Drain(std::vector<TAviPacket>& Out);
  struct TState;
  std::unique_ptr<TState> F;
  std::string FError;
};
