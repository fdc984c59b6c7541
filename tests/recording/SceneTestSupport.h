#pragma once
// Builders shared by the archive tests: small real JPEGs, frame records and
// index records made by hand, and an index rebuilt from a data file by the
// end-marker rule.
#include <cstdint>
#include <string>
#include <vector>

#include "ArchiveFormat.h"
#include "FormatSettings.h"
#include "JpegCodec.h"

namespace kxtest {

// Fixed formats, so the date-time texts of the metadata do not depend on the
// machine's locale.
inline TFormatSettings ArchiveTestSettings() {
  TFormatSettings settings;
  settings.ShortDateFormat = "dd.mm.yyyy";
  settings.LongTimeFormat = "hh:nn:ss";
  settings.DateSeparator = '.';
  settings.TimeSeparator = ':';
  return settings;
}

// A real baseline JPEG of Width x Height whose pixels depend on Seed, so
// every seed gives other bytes (and usually another length).
inline std::string TestJpeg(int Seed, int Width = 40, int Height = 30) {
  std::vector<uint8_t> pixels(size_t(Width) * Height * 3);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i * (Seed + 3) + Seed * 37 + (i / 7) * Seed) & 0xFF);
  return EncodeJpegBgr(pixels.data(), Width * 3, Width, Height, 75);
}

// The frame record of Jpeg with Text as its metadata.
inline std::string FrameRecord(const std::string& Jpeg, std::string_view Text) {
  return Jpeg.substr(0, 2) + BuildMetadataSegment(Text) + Jpeg.substr(2);
}

inline std::string IndexRecordBytes(TDateTime DateTime, std::int64_t Offset) {
  unsigned char bytes[kIndexRecordSize];
  EncodeIndexRecord({DateTime, Offset}, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// An index rebuilt from Data alone: one record per FF D9 pair, holding the
// position just past it, all with the time RebuildTime.
inline std::string RebuiltIndex(const std::string& Data, TDateTime RebuildTime) {
  std::string index;
  for (size_t i = 0; i + 1 < Data.size(); ++i)
    if (static_cast<unsigned char>(Data[i]) == 0xFF && static_cast<unsigned char>(Data[i + 1]) == 0xD9)
      index += IndexRecordBytes(RebuildTime, static_cast<std::int64_t>(i + 2));
  return index;
}

}  // namespace kxtest
