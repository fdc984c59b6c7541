#pragma once
// Scene files made byte by byte for the index rebuild and scenetool tests: real
// JPEG frames with the recorder's metadata segment, and the recorder's index.
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "DateUtils.h"
#include "JpegCodec.h"
#include "TestSupport.h"

namespace kxtest {

// A small JPEG whose pixels depend on Seed.
inline std::string SmallJpeg(int Seed, int Width = 16, int Height = 8) {
  std::vector<uint8_t> pixels(size_t(Width * Height * 3));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + size_t(Seed) * 31);
  return EncodeJpegBgr(pixels.data(), Width * 3, Width, Height, 80);
}

// Jpeg with the recorder's metadata segment after its start marker; Caption
// "\xFF\xD9" (the letters "я" and "Щ") puts an end-of-image pair into the text.
inline std::string FrameRecord(const std::string& Jpeg, const std::string& Caption, TDateTime Time) {
  return Jpeg.substr(0, 2) + BuildMetadataSegment(BuildMetadataText(true, Caption, 1, Time)) +
         Jpeg.substr(2);
}

inline std::string IndexRecord(TDateTime Time, std::int64_t Offset) {
  unsigned char bytes[kIndexRecordSize];
  EncodeIndexRecord({Time, Offset}, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// Frame records as the recorder lays them down, with their times.
struct TTestScene {
  std::vector<std::string> Frames;
  std::vector<TDateTime> Times;

  // Appends a frame record made of a small JPEG, taken a second after the last.
  TTestScene& Add(const std::string& Caption = "", int Seed = -1) {
    const TDateTime time = EncodeDateTime(2026, 12, 14, 10, 0, int(Frames.size()), 250);
    Frames.push_back(FrameRecord(SmallJpeg(Seed < 0 ? int(Frames.size()) : Seed), Caption, time));
    Times.push_back(time);
    return *this;
  }
  std::string Data() const {
    std::string data;
    for (const std::string& frame : Frames) data += frame;
    return data;
  }
  // The recorder's index: the start of every frame record.
  std::string Index() const {
    std::string index;
    std::int64_t offset = 0;
    for (size_t i = 0; i < Frames.size(); ++i) {
      index += IndexRecord(Times[i], offset);
      offset += std::int64_t(Frames[i].size());
    }
    return index;
  }
  // The ends of the frame records: what a rebuilt index holds.
  std::vector<std::int64_t> Ends() const {
    std::vector<std::int64_t> ends;
    std::int64_t offset = 0;
    for (const std::string& frame : Frames) ends.push_back(offset += std::int64_t(frame.size()));
    return ends;
  }
  // Writes Base + ".dat" and, unless WithIndex is false, Base + ".idx".
  bool Write(const std::string& Base, bool WithIndex = true) const {
    return WriteFileBytes(Base + ".dat", Data()) && (!WithIndex || WriteFileBytes(Base + ".idx", Index()));
  }
};

// The offsets of an index file's records.
inline std::vector<std::int64_t> IndexOffsets(const std::string& Index) {
  std::vector<std::int64_t> offsets;
  for (size_t at = 0; at + kIndexRecordSize <= Index.size(); at += kIndexRecordSize)
    offsets.push_back(DecodeIndexRecord(reinterpret_cast<const unsigned char*>(Index.data() + at)).Offset);
  return offsets;
}

}  // namespace kxtest
