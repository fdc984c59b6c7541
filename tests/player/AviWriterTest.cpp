// The AVI writer, judged by ffprobe and ffmpeg as an outside player.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "AviJudge.h"
#include "AviWriter_2.h"
#include "Encoding.h"

namespace {

using namespace kxtest;

// A picture whose every pixel differs from its neighbours, seeded.
QImage TestPicture(int Width, int Height, int Seed = 0) {
  // The mask wraps the ramps instead of clipping them: x * 4 reaches 252 at x = 63, so a seed of 1
  // already carries red past 255. Each seed shifts all three channels, which tells one frame from
  // the next.
  QImage image(Width, Height, QImage::Format_RGB888);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      image.setPixel(x, y, qRgb((x * 4 + Seed * 9) & 255, (y * 5 + Seed * 3) & 255, ((x + y) * 3 + Seed) & 255));
  return image;
}

// Setup fixes the size and frame time, tests then choose depth, codec and quality, and Write runs
// a whole recording with those settings. Tests that need a broken or unusual sequence call the
// writer's steps themselves.
class AviWriterTest : public ::testing::Test {
 protected:
  QString Path(const char* Name) const { return Dir.filePath(Name); }
  // Writes Count pictures of 64 x 48 to Name and returns its path.
  QString Write(TAviWriter_2& Writer, const char* Name, int Count) {
    Writer.filename = QStringToAnsi(Path(Name));
    Writer.TempFileName = QStringToAnsi(Path("~AWTemp")) + Name;
    Writer.BeginVideo();
    // Frame i carries seed i, so a decoded frame can be compared with a picture made again from
    // its index.
    for (int i = 0; i < Count; ++i) Writer.AppendFrame(TestPicture(Writer.Width, Writer.Height, i));
    // EndFrames must come before SaveVideo, which refuses a recording that has not been finalized.
    Writer.EndFrames();
    Writer.SaveVideo();
    return Path(Name);
  }
  static void Setup(TAviWriter_2& Writer, int FrameTime = 50) {
    Writer.Width = 64;
    Writer.Height = 48;
    Writer.FrameTime = FrameTime;
  }
  QTemporaryDir Dir;
};

TEST_F(AviWriterTest, UncompressedAtEveryDepth) {
  struct TCase {
    TPixelFormat Format;
    const char* PixFmt;
    double MaxDiff;  // from the picture, for the palette's nearest colours
  };
  // The fewer colours the palette has, the larger the error allowed. 24 and 32 bits lose nothing
  // and must match exactly.
  for (const TCase& c : {TCase{TPixelFormat::pf1bit, "pal8", 255}, TCase{TPixelFormat::pf4bit, "pal8", 90},
                         TCase{TPixelFormat::pf8bit, "pal8", 16}, TCase{TPixelFormat::pf24bit, "bgr24", 0},
                         TCase{TPixelFormat::pf32bit, "bgra", 0}}) {
    SCOPED_TRACE(c.PixFmt);
    TAviWriter_2 writer;
    Setup(writer);
    writer.SetPixelFormat(c.Format);
    const QString file = Write(writer, "raw.avi", 3);
    const TProbe p = Probe(file);
    EXPECT_EQ(p.Streams, 1);
    EXPECT_EQ(p.Codec, "rawvideo");
    EXPECT_EQ(p.PixFmt, c.PixFmt);
    EXPECT_EQ(p.FrameRate, "20/1");
    EXPECT_EQ(p.Width, 64);
    EXPECT_EQ(p.Height, 48);
    EXPECT_EQ(p.HeaderFrames, 3);
    EXPECT_EQ(DecodeAll(file), std::make_pair(3, QString()));
    // Without compression no frame depends on another, so each one is a key frame.
    EXPECT_EQ(KeyFlags(file), std::vector<bool>(3, true));
    const QImage first = DecodeFrame(file, 0, 64, 48);
    EXPECT_LE(MeanAbsDiff(first, TestPicture(64, 48, 0)), c.MaxDiff);
    // A limit of 255 passes any picture of the right size, so for 1 bit the colours of one row are
    // checked instead.
    if (c.Format == TPixelFormat::pf1bit) {
      for (int x = 0; x < 64; ++x) {  // black and white only
        const QRgb px = first.pixel(x, 10);
        EXPECT_TRUE(px == qRgb(0, 0, 0) || px == qRgb(255, 255, 255));
      }
    }
  }
}

TEST_F(AviWriterTest, CompressorsOnTheFlyAndFromTheTemporaryFile) {
  struct TCase {
    const char* Code;
    const char* Codec;
    bool AllKeys;
  };
  for (const bool onTheFly : {true, false}) {
    for (const TCase& c : {TCase{"MJPG", "mjpeg", true}, TCase{"FMP4", "mpeg4", false},
                           TCase{"H264", "h264", false}}) {
      SCOPED_TRACE(std::string(c.Code) + (onTheFly ? " on the fly" : " from the temporary file"));
      TAviWriter_2 writer;
      Setup(writer);
      // Codecs depend on the installed library, but only H264 may be missing: the two checks below
      // fail if MJPG or FMP4 is the one not found.
      if (!FindCompressor(c.Code, 24)) {
        EXPECT_STRNE(c.Code, "MJPG");  // the two the export promises are always there
        EXPECT_STRNE(c.Code, "FMP4");
        continue;
      }
      writer.SelectCompressor(c.Code);
      writer.SetQuality(9000);
      writer.OnTheFly = onTheFly;
      // 45 frames reach past two key frame intervals of 20, so the repetition is tested and not
      // only the first key frame.
      const QString file = Write(writer, "c.avi", 45);
      // Holds in both modes: the temporary file is either never left behind or removed once the
      // compressed file is saved.
      EXPECT_FALSE(QFile::exists(AnsiToQString(writer.TempFileName)));
      const TProbe p = Probe(file);
      EXPECT_EQ(p.Streams, 1);
      EXPECT_EQ(p.Codec, c.Codec);
      EXPECT_EQ(p.CodecTag, c.Code);
      EXPECT_EQ(p.FrameRate, "20/1");
      EXPECT_EQ(p.HeaderFrames, 45);
      EXPECT_EQ(DecodeAll(file), std::make_pair(45, QString()));
      // A key frame every 1000 / 50 = 20 frames.
      std::vector<bool> keys(45, c.AllKeys);
      // For MJPG these are true already. For the other two, the flags must be set at exactly these
      // places, so an extra key frame fails the test as well.
      keys[0] = keys[20] = keys[40] = true;
      EXPECT_EQ(KeyFlags(file), keys);
      EXPECT_LT(MeanAbsDiff(DecodeFrame(file, 0, 64, 48), TestPicture(64, 48, 0)), 12);
    }
  }
}

TEST_F(AviWriterTest, QualityIsMonotonicAndFrameTimeSetsTheRate) {
  // Starts at 0, so the first file only has to be non-empty; after that each higher quality must
  // give a strictly larger file.
  qint64 last = 0;
  for (const int quality : {0, 4000, 8000, 10000}) {
    TAviWriter_2 writer;
    // 3000 ms a frame is slower than one frame a second, so the rate must be written as the
    // fraction 1/3 and not rounded to a whole number.
    Setup(writer, 3000);
    writer.SelectCompressor("MJPG");
    writer.SetQuality(quality);
    const QString file = Write(writer, "q.avi", 2);
    EXPECT_GT(QFileInfo(file).size(), last) << quality;
    last = QFileInfo(file).size();
    EXPECT_EQ(Probe(file).FrameRate, "1/3");
  }
  // The interval is the number of frames in one second, 1000 / FrameTime, rounded to a whole
  // number.
  EXPECT_EQ(KeyFrameInterval(50), 20);
  EXPECT_EQ(KeyFrameInterval(3000), 0);  // 0.333
  EXPECT_EQ(KeyFrameInterval(400), 2);   // 2.5: halves to even
  EXPECT_EQ(KeyFrameInterval(2000), 0);  // 0.5
  EXPECT_EQ(KeyFrameInterval(1000), 1);
}

TEST_F(AviWriterTest, StretchScalesAndWithoutItTheMiddleRemains) {
  // Twice the target size in both directions, so scaling and cropping give clearly different
  // pictures.
  const QImage big = TestPicture(128, 96, 5);
  for (const bool stretch : {true, false}) {
    TAviWriter_2 writer;
    Setup(writer);
    writer.Stretch = stretch;
    writer.filename = QStringToAnsi(Path("s.avi"));
    writer.BeginVideo();
    writer.AppendFrame(big);
    writer.AppendFrame(TestPicture(32, 24, 1));  // smaller: centred on black
    writer.EndFrames();
    writer.SaveVideo();
    // QImage::scaled picks nearest pixels by default, and the zero difference below requires the
    // writer to scale the same way. The crop starts at (128 - 64) / 2 = 32 and (96 - 48) / 2 = 24.
    const QImage expected = stretch ? big.scaled(64, 48) : big.copy(32, 24, 64, 48);
    EXPECT_EQ(MeanAbsDiff(DecodeFrame(Path("s.avi"), 0, 64, 48), expected), 0) << stretch;
    if (!stretch) {
      const QImage second = DecodeFrame(Path("s.avi"), 1, 64, 48);
      EXPECT_EQ(second.pixel(0, 0), qRgb(0, 0, 0));
      // The small picture sits at (64 - 32) / 2 = 16 and (48 - 24) / 2 = 12, unscaled and
      // unchanged.
      EXPECT_EQ(second.copy(16, 12, 32, 24), TestPicture(32, 24, 1));
    }
  }
}

TEST_F(AviWriterTest, CompressorListFollowsTheDepthAndRefusals) {
  TAviWriter_2 writer;
  std::vector<std::string> list;
  writer.ListCompressors(list);
  // The first three entries are fixed; what follows depends on the installed codecs, so only a
  // minimum is required. ASSERT stops the test before the indexing below could run past the end.
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0], "No Compression");
  EXPECT_EQ(list[1], "MJPG Motion JPEG");
  EXPECT_EQ(list[2], "FMP4 MPEG-4 part 2");
  writer.SetPixelFormat(TPixelFormat::pf8bit);
  writer.ListCompressors(list);
  EXPECT_EQ(list, std::vector<std::string>{"No Compression"});
  try {
    // The code is five characters long, and the message names only the first four.
    writer.SelectCompressor("MJPGX");
    // FAIL returns from the test and throws nothing, so a missing exception cannot end up in the
    // catch below.
    FAIL();
  } catch (const EAviWriter& e) {
    EXPECT_STREQ(e.what(), "No compressor for MJPG available");
  }
  // The refused choice must leave the writer without a compressor.
  EXPECT_EQ(writer.CompressorCode(), "");
  EXPECT_THROW(writer.SetPixelFormat(TPixelFormat::pf16bit), EAviWriter);
  try {
    // No BeginVideo has been called, so the frame must be refused.
    writer.AppendFrame(TestPicture(8, 8));
    FAIL();
  } catch (const EAviWriter& e) {
    EXPECT_STREQ(e.what(), "Video must be initialized.");
  }
  try {
    writer.SaveVideo();
    FAIL();
  } catch (const EAviWriter& e) {
    EXPECT_STREQ(e.what(), "Video must be finalized");
  }
  writer.filename = QStringToAnsi(Path("no/such/folder/x.avi"));
  try {
    writer.BeginVideo();
    FAIL();
  } catch (const EAviWriter& e) {
    // rfind with position 0 matches only at the start of the text, so this compares the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to create AVI video file. Err: $80044077", 0), 0u) << e.what();
  }
}

// A run ended without saving (the writer destroyed) still leaves a file whose
// header counts the frames it holds.
TEST_F(AviWriterTest, AnUnfinishedRunClaimsOnlyItsFrames) {
  {
    // The inner block makes the destructor run before the file is probed; neither EndFrames nor
    // SaveVideo is called.
    TAviWriter_2 writer;
    Setup(writer);
    writer.SelectCompressor("FMP4");
    writer.filename = QStringToAnsi(Path("u.avi"));
    writer.BeginVideo();
    for (int i = 0; i < 4; ++i) writer.AppendFrame(TestPicture(64, 48, i));
  }
  EXPECT_EQ(Probe(Path("u.avi")).HeaderFrames, 4);
  EXPECT_EQ(DecodeAll(Path("u.avi")), std::make_pair(4, QString()));
}

// A full disk, injected as a file-size limit: the frame fails with the
// writer's message, and Discard leaves no file behind.
TEST_F(AviWriterTest, AFullDiskFailsTheFrameAndDiscardRemovesTheFile) {
  TAviWriter_2 writer;
  Setup(writer);
  writer.filename = QStringToAnsi(Path("full.avi"));
  writer.BeginVideo();
  std::string message;
  try {
    // Declared inside the try block, so unwinding lifts the limit before the handler runs. Two
    // frames of 64 * 48 * 3 = 9216 bytes make 18432; a third would reach 27648 and cross the
    // limit.
    TFileSizeLimit full(20000);  // two frames of 9 KB fit
    for (int i = 0; i < 10; ++i) writer.AppendFrame(TestPicture(64, 48, i));
  } catch (const EAviWriter& e) {
    message = e.what();
  }
  EXPECT_EQ(message.rfind("Failed to add Frame. Err: 80044074", 0), 0u) << message;
  // The frame that failed must not be counted.
  EXPECT_EQ(writer.FrameCount(), 2);
  // The file is still there after the failure, holding two frames; removing it is left to the
  // caller through Discard.
  writer.Discard();
  EXPECT_FALSE(QFile::exists(Path("full.avi")));
}

}  // namespace
