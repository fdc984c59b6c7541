/*
 * Pins down the archive's formats: the metadata text, the frame record that carries it in a JPEG
 * comment segment, the 16-byte index record and the scene file names. Text goes into a record
 * through kxtest::FrameRecord and comes back through ExtractMetadataText or ParseFrameMetadata.
 * JpegImageLength and TJpegEndScanner must then find where an image ends, even when its metadata
 * holds the end marker's bytes. Tests that format dates first install fixed format settings for
 * their own scope.
 */
#include "ArchiveFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "FormatSettings.h"
#include "SceneTestSupport.h"

namespace {

// The one-digit minute and second and the 42 ms make missing zero padding show: 14:05:09 and
// (042).
const TDateTime kFrameTime = EncodeDateTime(2026, 5, 14, 14, 5, 9, 42);

TEST(ArchiveFormat, MetadataTextHasItsTagsInOrderWithTheLocaleDateAndTime) {
  TScopedFormatSettings settings(kxtest::ArchiveTestSettings());
  EXPECT_EQ(BuildMetadataText(true, "first\r\nsecond\r\n", 3, kFrameTime),
            "<FrameData><Caption>first\r\nsecond\r\n</Caption><Orientation>3</Orientation>"
            "<DateTime>14.05.2026 14:05:09</DateTime></FrameData>");
  EXPECT_EQ(BuildMetadataText(true, "", 1, kFrameTime),
            "<FrameData><Caption></Caption><Orientation>1</Orientation>"
            "<DateTime>14.05.2026 14:05:09</DateTime></FrameData>");
  // Without titles recording no caption tags; at midnight no time part.
  EXPECT_EQ(BuildMetadataText(false, "ignored\r\n", 1, EncodeDate(2026, 5, 14)),
            "<FrameData><Orientation>1</Orientation><DateTime>14.05.2026</DateTime></FrameData>");
}

TEST(ArchiveFormat, FrameRecordIsTheJpegWithACommentSegmentAfterItsStart) {
  const std::string jpeg = kxtest::TestJpeg(1);
  const std::string text = "<FrameData><Orientation>1</Orientation></FrameData>";
  const std::string record = kxtest::FrameRecord(jpeg, text);
  // The four extra bytes are the comment marker FF FE and its two-byte length.
  ASSERT_EQ(record.size(), jpeg.size() + text.size() + 4);
  EXPECT_EQ(record.substr(0, 4), std::string("\xFF\xD8\xFF\xFE", 4));
  // The length is stored high byte first. The casts matter where char is signed, as a byte above
  // 7F would otherwise turn negative.
  const std::size_t length = (static_cast<unsigned char>(record[4]) << 8) | static_cast<unsigned char>(record[5]);
  // The length counts its own two bytes but not the marker: 51 bytes of text give 53.
  EXPECT_EQ(length, text.size() + 2);
  EXPECT_EQ(record.substr(6, text.size()), text);
  EXPECT_EQ(record.substr(6 + text.size()), jpeg.substr(2));
  EXPECT_EQ(ExtractMetadataText(record), text);
  EXPECT_EQ(JpegImageLength(record), record.size());
}

TEST(ArchiveFormat, MetadataIsReadByTheReadingRules) {
  const std::string jpeg = kxtest::TestJpeg(2);
  // "я" and "Щ" in Windows-1251 are FF D9: an end marker's bytes inside the text.
  const std::string caption = "line \xFF\xD9\r\nnext\r\n";
  // An orientation may have white space and a plus sign around its digits. Text that is no number,
  // or too large a one, gives kOrientationNormal, while an empty or absent tag gives
  // kOrientationNone. A caption loses its final line break but keeps inner ones, the first of two
  // captions wins, and an unclosed one counts as empty.
  const struct {
    std::string Text;
    int Orientation;
    std::string Caption;
  } cases[] = {
      {"<FrameData><Caption>" + caption + "</Caption><Orientation> 3 </Orientation></FrameData>", 3,
       "line \xFF\xD9\r\nnext"},
      {"<Orientation>x</Orientation>", kOrientationNormal, ""},
      {"<Orientation>\t+3\r\n</Orientation>", 3, ""},
      {"<Orientation>99999999999</Orientation>", kOrientationNormal, ""},
      {"<Orientation></Orientation><Caption>unclosed", kOrientationNone, ""},
      {"<FrameData></FrameData>", kOrientationNone, ""},
      {"<Caption>a</Caption><Caption>b</Caption>", kOrientationNone, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TFrameMetadata metadata = ParseFrameMetadata(kxtest::FrameRecord(jpeg, c.Text));
    // A comment segment is enough for this flag, even when no known tag is in it.
    EXPECT_TRUE(metadata.HasMetadata);
    EXPECT_EQ(metadata.Orientation, c.Orientation);
    EXPECT_EQ(metadata.Caption, c.Caption);
  }
}

TEST(ArchiveFormat, RecordsWithoutUsableMetadataGiveNone) {
  const std::string withText = kxtest::FrameRecord(kxtest::TestJpeg(3), "<Orientation>3</Orientation>");
  // The byte strings pass their length explicitly, because a zero byte would otherwise end them.
  // The cut record keeps 33 bytes, where the marker, the length and the 28 bytes of text need 34.
  const std::string cases[] = {
      "",
      std::string("\xFF\xD8\xFF\xFE\x00", 5),                // too short for a length
      kxtest::TestJpeg(3),                                    // a plain JPEG: no comment first
      withText.substr(0, withText.size() - kxtest::TestJpeg(3).size() + 1),  // cut inside the text
      std::string("\xFF\xD8\xFF\xFE\x00\x01xyz", 9),          // length below its own 2 bytes
  };
  for (const auto& record : cases) {
    SCOPED_TRACE(record.size());
    const TFrameMetadata metadata = ParseFrameMetadata(record);
    EXPECT_FALSE(metadata.HasMetadata);
    EXPECT_EQ(metadata.Orientation, kOrientationNone);
  }
}

TEST(ArchiveFormat, OverlongTitlesKeepTheNewestLinesThatFit) {
  TScopedFormatSettings settings(kxtest::ArchiveTestSettings());
  std::string titles;
  for (int i = 0; i < 5000; ++i) titles += "title line number " + std::to_string(i) + "\r\n";
  ASSERT_GT(titles.size(), kMaxMetadataText);
  const std::string text = BuildMetadataText(true, titles, 1, kFrameTime);
  EXPECT_LE(text.size(), kMaxMetadataText);
  // The lines around the cut are 24 bytes long with their line break, so dropping whole lines
  // leaves less than that unused.
  EXPECT_GT(text.size(), kMaxMetadataText - 40) << "no more lines left out than needed";
  const std::string caption(MetadataTagValue(text, "Caption"));
  EXPECT_EQ(caption.substr(0, 12), "title line n") << "the caption starts at a whole line";
  // The tag's value comes without the final line break, so the last 22 bytes are exactly the
  // newest line.
  EXPECT_EQ(caption.substr(caption.size() - 22), "title line number 4999");
  EXPECT_NE(titles.find(caption), std::string::npos);
  // The segment's 16-bit length then holds exactly.
  const std::string record = kxtest::FrameRecord(kxtest::TestJpeg(4), text);
  EXPECT_EQ(ExtractMetadataText(record), text);

  // One line longer than the room: its newest bytes are kept.
  const std::string huge = std::string(70000, 'a') + "END\r\n";
  const std::string single = BuildMetadataText(true, huge, 1, kFrameTime);
  EXPECT_LE(single.size(), kMaxMetadataText);
  // A single line has no line start to cut at, so the cut falls inside it and the room is nearly
  // filled.
  EXPECT_GT(single.size(), kMaxMetadataText - 4);
  EXPECT_NE(single.find("END\r\n</Caption>"), std::string::npos);
}

TEST(ArchiveFormat, IndexRecordIsLittleEndianFloatAndOffset) {
  const std::string bytes = kxtest::IndexRecordBytes(1.0, 0x0102030405);
  // 1.0 is 3FF0000000000000 as a double, so its low-byte-first form ends in F0 3F. The offset
  // needs more than 32 bits, which would show a truncated field.
  EXPECT_EQ(bytes, std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F\x05\x04\x03\x02\x01\x00\x00\x00", 16));
  const TIndexRecord back = DecodeIndexRecord(reinterpret_cast<const unsigned char*>(bytes.data()));
  EXPECT_EQ(back.DateTime, 1.0);
  EXPECT_EQ(back.Offset, 0x0102030405);
  // Offsets are signed, so -2 must survive the round trip.
  const std::string negative = kxtest::IndexRecordBytes(kFrameTime, -2);
  EXPECT_EQ(DecodeIndexRecord(reinterpret_cast<const unsigned char*>(negative.data())).Offset, -2);
}

TEST(ArchiveFormat, SceneNamesAndFolders) {
  TScopedFormatSettings settings(kxtest::ArchiveTestSettings());
  EXPECT_EQ(SceneName(kFrameTime), "14-05-09 (042)");
  // An empty folder format means one folder per day; the next case groups by month and must not
  // double the slash after /rec/.
  EXPECT_EQ(SceneDataFileName("/rec", "Gate", "", kFrameTime), "/rec/Gate/2026-05-14/14-05-09 (042).dat");
  EXPECT_EQ(SceneDataFileName("/rec/", "Gate", "yyyy-mm", kFrameTime), "/rec/Gate/2026-05/14-05-09 (042).dat");
  EXPECT_EQ(SceneIndexFileName("/rec/Gate/2026-05-14/14-05-09 (042).dat"),
            "/rec/Gate/2026-05-14/14-05-09 (042).idx");
  // The dot belongs to a folder, so it must not be taken for the start of an extension.
  EXPECT_EQ(SceneIndexFileName("/rec/a.b/scene"), "/rec/a.b/scene.idx");
}

// A hand-made JPEG skeleton with every structure the end scanner must pass:
// a comment and an application segment holding FF D9, fill bytes before a
// marker, and scan data with stuffed bytes and restart markers.
std::string TrickyJpeg() {
  std::string j("\xFF\xD8", 2);
  // Length 6 covers itself and the four bytes a, FF, D9, b. The literal is split because a and b
  // are hex digits and would be read as part of the escapes before them.
  j += std::string("\xFF\xFE\x00\x06""a\xFF\xD9""b", 8);
  j += std::string("\xFF\xE1\x00\x08\xFF\xD8\xFF\xD9\x00\x00", 10);
  // Two fill bytes FF stand before the marker FF DB, whose length 3 leaves one byte of content.
  j += std::string("\xFF\xFF\xFF\xDB\x00\x03\x07", 7);
  j += std::string("\xFF\xDA\x00\x04\x01\x02", 6);
  // None of these ends the scan: FF 00 is a stuffed data byte, FF D0 and FF D7 are the first and
  // last restart markers, and FF FF 00 puts a fill byte before a stuffed one.
  j += std::string("\x11\xFF\x00\x22\xFF\xD0\x33\xFF\xD7\xFF\xFF\x00", 12);
  j += std::string("\xFF\xC4\x00\x02", 4);  // a table between two scans
  j += std::string("\xFF\xDA\x00\x02\x44\xFF\x00", 7);
  j += std::string("\xFF\xD9", 2);
  return j;
}

TEST(ArchiveFormat, EndOfImageIsFoundByWalkingTheSegments) {
  const std::string jpeg = TrickyJpeg();
  EXPECT_EQ(JpegImageLength(jpeg), jpeg.size());
  EXPECT_EQ(JpegImageLength(jpeg + "trailing\xFF\xD9"), jpeg.size());
  for (std::size_t cut = 0; cut < jpeg.size(); ++cut)
    EXPECT_EQ(JpegImageLength(jpeg.substr(0, cut)), 0u) << "an incomplete image at " << cut;
  // Fed one byte at a time the scanner finds the same end.
  TJpegEndScanner scanner;
  std::size_t fed = 0;
  // The scanner must keep its place between calls, as markers and lengths are split here. That all
  // bytes are fed shows it did not finish early at an inner FF D9.
  while (!scanner.Complete() && fed < jpeg.size()) {
    scanner.Feed(reinterpret_cast<const unsigned char*>(jpeg.data()) + fed, 1);
    ++fed;
  }
  EXPECT_EQ(scanner.Length(), jpeg.size());
  EXPECT_EQ(fed, jpeg.size());

  // No start marker, a segment length of 1 that cannot even cover itself, and a second start
  // marker inside the image. These are failures, unlike an image that is merely cut short, though
  // both have length 0.
  const std::string broken[] = {"not a jpeg", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6),
                                std::string("\xFF\xD8\xFF\xD8", 4)};
  for (const auto& bytes : broken) {
    TJpegEndScanner failing;
    failing.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_TRUE(failing.Failed());
    EXPECT_EQ(failing.Length(), 0u);
  }
  const std::string real = kxtest::TestJpeg(5, 64, 48);
  EXPECT_EQ(JpegImageLength(real), real.size());
}

// A JPEG from libjpeg with the given scan structure: progressive (many scans
// with tables between them) and/or restart markers every RestartRows rows.
std::string EncodedJpeg(bool Progressive, int RestartRows) {
  constexpr int kWidth = 96, kHeight = 64;
  std::vector<JSAMPLE> pixels(kWidth * kHeight * 3);
  // A varied pattern gives the scans real data to code; sample 97, for instance, is (679 + 13) &
  // 0xFF = 180.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<JSAMPLE>((i * 7 + (i / 97) * 13) & 0xFF);
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and the caller has to free it. Pointer
  // and size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  // The scan script and the restart setting must follow jpeg_set_defaults, which resets both.
  if (Progressive) jpeg_simple_progression(&info);
  // libjpeg counts rows of coded blocks (MCUs) here, not pixel lines, and 0 means no restart
  // markers.
  info.restart_in_rows = RestartRows;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &pixels[info.next_scanline * kWidth * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

TEST(ArchiveFormat, EndOfImageOfRealProgressiveAndRestartJpegs) {
  const struct {
    bool Progressive;
    int RestartRows;
  } cases[] = {{false, 1}, {true, 0}, {true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Progressive << " " << c.RestartRows);
    const std::string jpeg = EncodedJpeg(c.Progressive, c.RestartRows);
    ASSERT_GT(jpeg.size(), 100u);
    const std::string record = kxtest::FrameRecord(jpeg, "<FrameData>\xFF\xD9</FrameData>");
    // The FF D9 in the metadata must not end the image early, and the second JPEG behind it must
    // not be counted in.
    EXPECT_EQ(JpegImageLength(record + kxtest::TestJpeg(1)), record.size());
    // Without its last byte the record ends in a lone FF, so no end may be reported.
    EXPECT_EQ(JpegImageLength(record.substr(0, record.size() - 1)), 0u);
  }
}

}  // namespace
