#pragma once
// The JPEG codec, wrapped once: libjpeg(-turbo) behind a small interface that
// works on 24-bit blue-green-red rows. Every call opens a codec context of its
// own and nothing is shared between contexts, so any number of threads may
// decode and encode at once. Corrupt data never ends the program: codec errors
// come back as failures, and the codec's warnings are not printed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The most memory the codec may take for its own buffers while decoding one
// picture (the output rows are the caller's). A progressive or multi-scan
// picture keeps every coefficient in memory, 2 bytes a sample: 384 MiB for
// 64 megapixels in three full-resolution channels, plus the working buffers.
// A picture that needs more fails cleanly in Start instead of allocating it.
constexpr long kJpegDecoderMemoryLimit = 416L << 20;

// One decoding context over a JPEG held in memory. Use: ReadHeader, then Start,
// then DecodeBgr. After any failure the context refuses further steps.
// Data must stay valid and unchanged for the lifetime of the decoder.
// Not thread-safe; use one decoder per thread.
class TJpegDecoder {
 public:
  TJpegDecoder(const uint8_t* Data, size_t Size);
  ~TJpegDecoder();
  TJpegDecoder(const TJpegDecoder&) = delete;
  TJpegDecoder& operator=(const TJpegDecoder&) = delete;

  // Reads the header: true and Width()/Height() set when it is a readable JPEG
  // image header; false on absent, empty or corrupt data.
  bool ReadHeader();
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Decodes at 1/Denominator of the size (1, 2, 4 or 8; anything else counts
  // as 1), each side rounded up, which saves most of the decoding work of a
  // picture shown much smaller than it is. Call before Start.
  void SetScaleDenominator(int Denominator);
  // The size of the decoded picture: the header's, divided by the scale.
  // Valid after Start() succeeded.
  int OutputWidth() const { return FOutputWidth; }
  int OutputHeight() const { return FOutputHeight; }

  // Prepares decoding to 3 bytes per pixel in the order blue, green, red (grey
  // pictures come out as three equal channels). REQUIRES: ReadHeader() succeeded.
  // False when the codec cannot produce that output (e.g. CMYK pictures) or would
  // need more than kJpegDecoderMemoryLimit for it. Check the header's size before
  // calling: this is the step that allocates the codec's buffers.
  bool Start();

  // Decodes every row: image row i counted from the top goes to TopRow + i * Stride
  // (Stride may be negative for bottom-up stores), Width() * 3 bytes each.
  // REQUIRES: Start() succeeded and the rows are writable. True when the whole
  // picture decoded cleanly; on a failure part way the rows written so far stay.
  bool DecodeBgr(uint8_t* TopRow, ptrdiff_t Stride);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
  int FWidth = 0;
  int FHeight = 0;
  int FScaleDenominator = 1;
  int FOutputWidth = 0;
  int FOutputHeight = 0;
};

// Encodes Width x Height pixels of 3 bytes (blue, green, red), image row i from
// the top at TopRow + i * Stride, as a baseline colour JPEG with the codec's
// default chroma subsampling. Quality is clamped to 0..100.
// Returns the JPEG bytes, or "" when the picture is empty or the codec fails.
std::string EncodeJpegBgr(const uint8_t* TopRow, ptrdiff_t Stride, int Width, int Height,
                          int Quality);
