#pragma once
// Scene files made byte by byte for the index rebuild and scenetool tests: real
// JPEG frames with the recorder's metadata segment, and the recorder's index.
#include <string>
#include <vector>

#include "DateUtils.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"

namespace kxtest {

// The frame record of Jpeg with the recorder's metadata; Caption "\xFF\xD9"
// (the letters "я" and "Щ") puts an end-of-image pair into the text.
inline std::string CaptionedFrameRecord(const std::string& Jpeg, const std::string& Caption,
                                        TDateTime Time) {
  return FrameRecord(Jpeg, BuildMetadataText(true, Caption, 1, Time));
}

// The small JPEG of frame Seed of a TTestScene.
inline std::string SmallJpeg(int Seed) { return TestJpeg(Seed, 16, 8); }

// Frame records as the recorder lays them down, with their times.
struct TTestScene {
  std::vector<std::string> Frames;
  std::vector<TDateTime> Times;

  // Appends a frame record made of a small JPEG, taken a second after the last.
  TTestScene& Add(const std::string& Caption = "", int Seed = -1) {
    const TDateTime time = EncodeDateTime(2026, 12, 14, 10, 0, int(Frames.size()), 250);
    Frames.push_back(CaptionedFrameRecord(SmallJpeg(Seed < 0 ? int(Frames.size()) : Seed), Caption, time));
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
      index += IndexRecordBytes(Times[i], offset);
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
