/*
 * Checks the picture class by giving it known pixels, running an operation and comparing what
 * comes out with values worked out independently. Pixels are held as blue, green, red bytes in
 * rows padded to four bytes, and ScanLine counts those rows from the bottom, while drawing, Qt
 * pictures and screens count from the top. Much of the code therefore turns a top-down Y into
 * stored row Height - 1 - Y before it compares. The fill helpers supply patterned, smooth or plain
 * pictures; PixelBytes, PixelAt and Mask read them back without the padding; ResizedPixel and
 * HoldsScaled work out anew what scaling must give. Refusal tests fill a small picture first, so
 * that a failed call can be shown to have left size and pixels alone.
 */
#include "CamImage.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace {

// A deterministic picture where every pixel differs: blue = column, green = stored
// row, red = a mix, so misplaced pixels show.
void FillPattern(TCamImage& Image, int Width, int Height) {
  // A fatal assertion needs a function returning void, which is why the fill helpers return
  // nothing. It leaves this helper alone, not the test that called it: after a refused size the
  // failure is recorded and the caller runs on with the old picture.
  ASSERT_TRUE(Image.SetSize(Width, Height));
  for (int r = 0; r < Height; ++r) {
    uint8_t* Row = Image.ScanLine(r);
    for (int c = 0; c < Width; ++c) {
      // The casts keep the low eight bits, so values wrap: column 37 gives 37 * 7 + 1 = 260,
      // stored as 4. Since 7 and 11 are odd, blue repeats after 256 columns and green after 256
      // rows, which keeps pixels distinct in the small pictures used here. The padding after the
      // last pixel is not written.
      Row[c * 3 + 0] = static_cast<uint8_t>(c * 7 + 1);
      Row[c * 3 + 1] = static_cast<uint8_t>(r * 11 + 2);
      Row[c * 3 + 2] = static_cast<uint8_t>(c * 3 + r * 5 + 3);
    }
  }
}

// A smooth camera-like picture (gradients), which JPEG keeps within a few levels.
void FillSmooth(TCamImage& Image, int Width, int Height) {
  ASSERT_TRUE(Image.SetSize(Width, Height));
  for (int r = 0; r < Height; ++r) {
    uint8_t* Row = Image.ScanLine(r);
    for (int c = 0; c < Width; ++c) {
      // The ranges leave headroom at both ends: blue runs from 40 to at most 189, green from 60 to
      // at most 179, red from 90 to at most 149. Tests may therefore add up to 66 to a byte
      // without wrapping it. Width and Height are divisors here, but a zero side means that the
      // loops do not run.
      Row[c * 3 + 0] = static_cast<uint8_t>(40 + c * 150 / Width);
      Row[c * 3 + 1] = static_cast<uint8_t>(60 + r * 120 / Height);
      Row[c * 3 + 2] = static_cast<uint8_t>(90 + (c + r) * 60 / (Width + Height));
    }
  }
}

// Copies Width * 3 bytes of each stored row, bottom row first, so the unused padding cannot make
// equal pictures differ. The result carries no shape: a 6 x 4 and a 4 x 6 picture both give 72
// bytes. Tests that care about the size must compare Width and Height as well. An empty picture
// gives an empty vector.
std::vector<uint8_t> PixelBytes(const TCamImage& Image) {
  std::vector<uint8_t> Bytes;
  for (int r = 0; r < Image.Height(); ++r) {
    const uint8_t* Row = Image.ScanLine(r);
    Bytes.insert(Bytes.end(), Row, Row + Image.Width() * 3);
  }
  return Bytes;
}

// An empty picture also counts as all zero, because there is no byte to object. The padding is not
// looked at.
bool AllZero(const TCamImage& Image) {
  for (uint8_t Byte : PixelBytes(Image)) {
    if (Byte != 0) return false;
  }
  return true;
}

// Gives the JPEG tests a valid file to read, cut or patch. The picture has no randomness in it, so
// the same arguments describe the same input on each run.
std::string SmoothJpeg(int Width, int Height, int Quality = 90) {
  TCamImage Image;
  FillSmooth(Image, Width, Height);
  return EncodeJpegToMemory(Image, Quality);
}

// Offset of the start-of-frame segment (FF C0) in a baseline JPEG, or npos.
size_t FindStartOfFrame(const std::string& Jpeg) {
  // Counted from the returned offset, the segment holds the two marker bytes, two length bytes and
  // one precision byte, so the height stands at +5 and the width at +7. Callers patch those
  // places. A progressive file uses another marker and gives npos here, so the result has to be
  // checked before it is used as an offset.
  return Jpeg.find(std::string("\xFF\xC0", 2));
}

// Overwrites two bytes in place, high byte first as JPEG stores them: 60000 is 0xEA60 and becomes
// EA 60. At + 1 must already lie inside the string, since nothing is appended.
void PutBigEndian16(std::string& Bytes, size_t At, int Value) {
  Bytes[At] = static_cast<char>((Value >> 8) & 0xFF);
  Bytes[At + 1] = static_cast<char>(Value & 0xFF);
}

}  // namespace

// This is the state that other tests build on when they use an untouched picture as the empty one:
// no sides, no bytes and a null store.
TEST(CamImage, NewImageIsEmpty) {
  TCamImage Image;
  EXPECT_EQ(Image.Width(), 0);
  EXPECT_EQ(Image.Height(), 0);
  EXPECT_EQ(Image.ImageSize(), 0);
  EXPECT_EQ(Image.Bits(), nullptr);
}

TEST(CamImage, RowSizeIsThreeBytesAPixelRoundedUpToFour) {
  // The pad works out as Width modulo 4: 5 pixels take 15 bytes, rounded up to 16 with 1 spare,
  // and 641 take 1923, rounded up to 1924. Width 4 fills 12 bytes exactly and gets no pad.
  static const struct { int Width, RowSize, PadBytes; } Cases[] = {
      {1, 4, 1}, {2, 8, 2}, {3, 12, 3}, {4, 12, 0}, {5, 16, 1}, {640, 1920, 0}, {641, 1924, 1}};
  for (const auto& Case : Cases) {
    TCamImage Image;
    ASSERT_TRUE(Image.SetSize(Case.Width, 3));
    EXPECT_EQ(Image.RowSize(), Case.RowSize) << Case.Width;
    EXPECT_EQ(Image.PadBytes(), Case.PadBytes) << Case.Width;
    // The total counts the padding of every row, the last one too: three rows of width 5 make 48
    // bytes, not 47.
    EXPECT_EQ(Image.ImageSize(), Case.RowSize * 3) << Case.Width;
  }
}

TEST(CamImage, RowTableCountsStoredRowsBottomUpOverOneStore) {
  TCamImage Image;
  ASSERT_TRUE(Image.SetSize(5, 4));
  // Bits is the lowest address of the store, and that is where the top row lies. With 5 x 4 the
  // rows are 16 bytes and the store is 64, so stored row 3 starts at offset 0 and stored row 0 at
  // offset 48.
  const uint8_t* Begin = Image.Bits();
  const uint8_t* End = Begin + Image.ImageSize();
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Image.RowTable()[r], Image.ScanLine(r));
    EXPECT_GE(Image.ScanLine(r), Begin);
    EXPECT_LE(Image.ScanLine(r) + Image.RowSize(), End);
    if (r > 0) {
      // A higher stored row lies lower in memory. Code that walks from ScanLine(0) by adding
      // RowSize would leave the store at once; it has to subtract, or ask ScanLine for each row.
      EXPECT_EQ(Image.ScanLine(r - 1) - Image.ScanLine(r), Image.RowSize());
    }
  }
}

TEST(CamImage, SetSizeKeepsPixelsOnlyForTheSameSize) {
  TCamImage Image;
  FillPattern(Image, 6, 4);
  const auto Before = PixelBytes(Image);
  // The address is kept as well as the pixels, because a call with an unchanged size must neither
  // clear nor move the store. Row pointers taken earlier stay usable after such a call.
  const uint8_t* Store = Image.Bits();
  ASSERT_TRUE(Image.SetSize(6, 4));
  EXPECT_EQ(Image.Bits(), Store);
  EXPECT_EQ(PixelBytes(Image), Before);

  // The sizes change one side at a time, then both. 4 x 6 has as many pixels as 6 x 4, so a test
  // for "same size" that compared only the pixel count would wrongly keep the old picture.
  static const struct { int Width, Height; } Others[] = {{7, 4}, {6, 5}, {4, 6}, {1, 1}};
  for (const auto& Size : Others) {
    // Refilled for each size. Otherwise the zeros left by the previous round would let the check
    // for black pass even if SetSize had cleared nothing.
    FillPattern(Image, 6, 4);
    ASSERT_TRUE(Image.SetSize(Size.Width, Size.Height));
    EXPECT_EQ(Image.Width(), Size.Width);
    EXPECT_EQ(Image.Height(), Size.Height);
    EXPECT_TRUE(AllZero(Image)) << Size.Width << "x" << Size.Height;
  }
  ASSERT_TRUE(Image.SetSize(0, 0));
  EXPECT_EQ(Image.ImageSize(), 0);
}

TEST(CamImage, SetSizeRefusesOversizedPicturesAndChangesNothing) {
  TCamImage Image;
  FillPattern(Image, 3, 2);
  const auto Before = PixelBytes(Image);
  // The first size is one past the longest side. The second has a byte count that does not fit 32
  // bits: rows of 32 bytes times 2^30 is 2^35, which would wrap to 0 and look harmless, so the
  // limits must be tested before any narrow multiplication.
  EXPECT_FALSE(Image.SetSize(kMaxImageSide + 1, 10));
  EXPECT_FALSE(Image.SetSize(10, 1 << 30));
  EXPECT_EQ(Image.Width(), 3);
  EXPECT_EQ(Image.Height(), 2);
  EXPECT_EQ(PixelBytes(Image), Before);
}

TEST(CamImage, ResizeToSameSizeReproducesThePicture) {
  TCamImage Source, Target;
  FillPattern(Source, 7, 5);
  ASSERT_TRUE(Target.SetSize(7, 5));
  // With equal sizes the step is exactly 65536, one whole pixel in 16.16. Position t is (32768 + t
  // * 65536) >> 16, which is t again, so the half-step offset does not shift the picture.
  Source.ResizeTo(Target);
  EXPECT_EQ(PixelBytes(Target), PixelBytes(Source));
}

TEST(CamImage, ResizeToSamplesTheMiddleOfEachStep) {
  // 4 x 2 -> 2 x 1: the step is 2 source pixels, sampled at half a step: columns 1 and 3, row 1.
  TCamImage Source, Target;
  FillPattern(Source, 4, 2);
  ASSERT_TRUE(Target.SetSize(2, 1));
  Source.ResizeTo(Target);
  // Offsets are in bytes, three to a pixel: + 3 is source column 1 and + 9 is source column 3.
  // Source row 1 is the upper of the two stored rows.
  EXPECT_EQ(0, std::memcmp(Target.ScanLine(0), Source.ScanLine(1) + 3, 3));
  EXPECT_EQ(0, std::memcmp(Target.ScanLine(0) + 3, Source.ScanLine(1) + 9, 3));

  // Enlarging 2 x 2 -> 4 x 4 repeats each pixel twice each way.
  FillPattern(Source, 2, 2);
  // Here the step is half a pixel, 32768, and the start is 16384. The positions 16384, 49152,
  // 81920 and 114688 shifted right by 16 give 0, 0, 1, 1, hence the division by two below.
  ASSERT_TRUE(Target.SetSize(4, 4));
  Source.ResizeTo(Target);
  for (int t = 0; t < 4; ++t) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(0, std::memcmp(Target.ScanLine(t) + c * 3, Source.ScanLine(t / 2) + (c / 2) * 3, 3))
          << t << "," << c;
    }
  }
}

TEST(CamImage, ResizeToFollowsTheFixedPointStepsAtOddRatios) {
  // Every target pixel is the source pixel that the 16.16 steps name, also where
  // enlarging repeats rows and where padding differs between the two pictures.
  static const struct {
    int SourceWidth, SourceHeight, TargetWidth, TargetHeight;
  } cases[] = {{7, 5, 13, 11}, {13, 11, 5, 3}, {35, 39, 64, 48}, {64, 48, 35, 39}, {3, 1, 1, 7}};
  for (const auto& c : cases) {
    TCamImage Source, Target;
    FillPattern(Source, c.SourceWidth, c.SourceHeight);
    ASSERT_TRUE(Target.SetSize(c.TargetWidth, c.TargetHeight));
    Source.ResizeTo(Target);
    // The division truncates, which also keeps the last index inside: half a step plus T - 1 steps
    // is less than T steps, and those do not exceed the source side. For 7 to 13 columns the step
    // is 35288; target columns 0, 1 and 2 take source columns 0, 0 and 1, and target column 12
    // takes (17644 + 423456) >> 16 = 6, the last one.
    const uint32_t StepX = (uint32_t(c.SourceWidth) << 16) / uint32_t(c.TargetWidth);
    const uint32_t StepY = (uint32_t(c.SourceHeight) << 16) / uint32_t(c.TargetHeight);
    for (int t = 0; t < c.TargetHeight; ++t) {
      const int Row = int((StepY / 2 + uint32_t(t) * StepY) >> 16);
      for (int x = 0; x < c.TargetWidth; ++x) {
        const int Column = int((StepX / 2 + uint32_t(x) * StepX) >> 16);
        ASSERT_EQ(0, std::memcmp(Target.ScanLine(t) + x * 3, Source.ScanLine(Row) + Column * 3, 3))
            << c.SourceWidth << "x" << c.SourceHeight << " -> " << c.TargetWidth << "x" << c.TargetHeight
            << " at " << x << "," << t;
      }
    }
  }
}

TEST(CamImage, ResizeToOrFromAnEmptyPictureDoesNothing) {
  TCamImage Empty, Target;
  FillPattern(Target, 3, 3);
  const auto Before = PixelBytes(Target);
  // Both directions matter. An empty source has no pixel to sample, and an empty target would put
  // a zero side under the division that gives the step. Neither call may resize the target.
  Empty.ResizeTo(Target);
  EXPECT_EQ(PixelBytes(Target), Before);
  Target.ResizeTo(Empty);
  EXPECT_EQ(Empty.Width(), 0);
}

TEST(CamImage, AssignCopiesSizeAndPixels) {
  TCamImage Source, Copy;
  FillPattern(Source, 5, 3);
  FillPattern(Copy, 2, 9);
  Copy.Assign(Source);
  EXPECT_EQ(Copy.Width(), 5);
  EXPECT_EQ(Copy.Height(), 3);
  // Compares the whole store, padding included, which is more than PixelBytes would. The rotation
  // and mirror test relies on this when it marks the padding and then copies the picture.
  EXPECT_EQ(0, std::memcmp(Copy.Bits(), Source.Bits(), static_cast<size_t>(Source.ImageSize())));
  // Assigning a picture to itself must be harmless: releasing or clearing the target before
  // copying would destroy the source.
  Copy.Assign(Copy);
  EXPECT_EQ(PixelBytes(Copy), PixelBytes(Source));
}

TEST(IsCompleteJpeg, AcceptsOnlyStartMarkerThroughEndMarker) {
  // The data must begin with FF D8, and the last D9 in it must have FF before it. Bytes after the
  // end marker are tolerated, as in the second case. In the fourth the last D9 follows 00, so the
  // genuine FF D9 further forward does not count. FF D8 D9 fails because three bytes cannot hold
  // two separate markers.
  static const struct { std::vector<uint8_t> Bytes; bool Expected; } Cases[] = {
      {{0xFF, 0xD8, 0x11, 0x22, 0xFF, 0xD9}, true},
      {{0xFF, 0xD8, 0x11, 0x22, 0xFF, 0xD9, 0x00, 0x00}, true},
      {{0xFF, 0xD8, 0x11, 0x22, 0x00, 0xD9}, false},
      {{0xFF, 0xD8, 0x11, 0xFF, 0xD9, 0x00, 0xD9}, false},  // a later D9 hides the marker
      {{0x00, 0xD8, 0x11, 0x22, 0xFF, 0xD9}, false},
      {{0xFF, 0xD9, 0x11, 0x22, 0xFF, 0xD9}, false},
      {{0xFF, 0xD8, 0x11, 0x22, 0x33, 0x44}, false},
      {{0xFF, 0xD8, 0xFF, 0xD9}, true},
      {{0xFF, 0xD8, 0xD9}, false},
      {{}, false},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(IsCompleteJpeg(Case.Bytes.data(), Case.Bytes.size()), Case.Expected)
        << "case of " << Case.Bytes.size() << " bytes";
  }
  // A null pointer is refused even with a length that claims data, so the pointer has to be tested
  // before the first byte is read.
  EXPECT_FALSE(IsCompleteJpeg(nullptr, 10));
}

TEST(IsCompleteJpeg, ShortDataIsNotReadPastItsEnd) {
  // A heap block of exactly 3 bytes: a read past it fails under AddressSanitizer.
  auto* Three = static_cast<uint8_t*>(std::malloc(3));
  Three[0] = 0xFF; Three[1] = 0xD8; Three[2] = 0xD9;
  EXPECT_FALSE(IsCompleteJpeg(Three, 3));
  // Two different odd starting values, so that a call which writes one side, or swaps them, before
  // it fails is noticed.
  int Width = -7, Height = -8;
  EXPECT_FALSE(GetJpegSize(Three, 3, Width, Height));
  EXPECT_EQ(Width, -7);
  EXPECT_EQ(Height, -8);
  std::free(Three);
}

TEST(GetJpegSize, ReadsTheHeaderOrLeavesTheSizeUntouched) {
  const std::string Jpeg = SmoothJpeg(37, 21);
  int Width = 0, Height = 0;
  ASSERT_TRUE(GetJpegSize(Jpeg.data(), Jpeg.size(), Width, Height));
  EXPECT_EQ(Width, 37);
  EXPECT_EQ(Height, 21);

  // The three bad inputs are a start and end marker with nothing between, bytes that are no JPEG,
  // and a real file cut before its size can be read. The last must be a failure, not a guess from
  // partial data.
  const std::string Cases[] = {std::string("\xFF\xD8\xFF\xD9", 4), std::string(100, 'x'),
                               Jpeg.substr(0, 20)};
  for (const std::string& Bad : Cases) {
    // Reset for each input, so that a value written by one failing call cannot be mistaken for the
    // untouched value in the next.
    Width = Height = -1;
    EXPECT_FALSE(GetJpegSize(Bad.data(), Bad.size(), Width, Height));
    EXPECT_EQ(Width, -1);
    EXPECT_EQ(Height, -1);
  }
  EXPECT_FALSE(GetJpegSize(nullptr, 100, Width, Height));
}

TEST(LoadFromJpeg, RoundTripStaysWithinTolerance) {
  TCamImage Source, Decoded;
  FillSmooth(Source, 48, 32);
  const std::string Jpeg = EncodeJpegToMemory(Source, 95);
  ASSERT_GT(Jpeg.size(), 100u);
  EXPECT_TRUE(IsCompleteJpeg(Jpeg.data(), Jpeg.size()));
  ASSERT_TRUE(Decoded.LoadFromJpeg(Jpeg.data(), Jpeg.size()));
  ASSERT_EQ(Decoded.Width(), 48);
  ASSERT_EQ(Decoded.Height(), 32);
  const auto A = PixelBytes(Source), B = PixelBytes(Decoded);
  int Worst = 0;
  // Both bytes are promoted to int before the subtraction, so the difference may be negative and
  // does not wrap. The sizes asserted above guarantee that the second vector is as long as the
  // first. The largest single error is judged, not the mean, so one misplaced pixel is enough to
  // fail.
  for (size_t i = 0; i < A.size(); ++i) Worst = std::max(Worst, std::abs(A[i] - B[i]));
  EXPECT_LE(Worst, 6);
}

TEST(LoadFromJpeg, LargeOutputSurvivesTheEncodersBufferGrowing) {
  // Grey noise over a gradient: hundreds of kilobytes at quality 100, while the
  // colour stays smooth, so every byte decodes back within a few levels.
  TCamImage Source, Decoded;
  FillSmooth(Source, 800, 600);
  // A fixed seed and 32-bit wrapping make the noise identical on each run. Bits 16 to 20 give an
  // addition of 0 to 31; the brightest smooth value is 189, so the sum stays at 220 or below. All
  // three channels of a pixel get the same addition, which changes brightness but not colour.
  uint32_t Noise = 12345;
  for (int r = 0; r < 600; ++r) {
    for (int c = 0; c < 800; ++c) {
      Noise = Noise * 1103515245u + 12345u;
      const int Add = static_cast<int>((Noise >> 16) & 31);
      for (int k = 0; k < 3; ++k) Source.ScanLine(r)[c * 3 + k] = static_cast<uint8_t>(Source.ScanLine(r)[c * 3 + k] + Add);
    }
  }
  const std::string Jpeg = EncodeJpegToMemory(Source, 100);
  // Guards the purpose of the test: if the noise compressed well, the output would be small and
  // the growth of the buffer would not be exercised.
  ASSERT_GT(Jpeg.size(), 256u * 1024);
  EXPECT_TRUE(IsCompleteJpeg(Jpeg.data(), Jpeg.size()));
  ASSERT_TRUE(Decoded.LoadFromJpeg(Jpeg.data(), Jpeg.size()));
  const auto A = PixelBytes(Source), B = PixelBytes(Decoded);
  ASSERT_EQ(A.size(), B.size());
  int Worst = 0;
  for (size_t i = 0; i < A.size(); ++i) Worst = std::max(Worst, std::abs(A[i] - B[i]));
  EXPECT_LE(Worst, 8);
}

TEST(LoadFromJpeg, KeepsTheOrientationAndChannelOrder) {
  // Top half red, bottom half blue, in 16-pixel blocks so JPEG keeps them apart.
  TCamImage Source, Decoded;
  ASSERT_TRUE(Source.SetSize(32, 32));
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      uint8_t* Pixel = Source.ScanLine(r) + c * 3;
      Pixel[r < 16 ? 0 : 2] = 255;  // stored rows 0..15 are the bottom half
    }
  }
  const std::string Jpeg = EncodeJpegToMemory(Source, 100);
  ASSERT_TRUE(Decoded.LoadFromJpeg(Jpeg.data(), Jpeg.size()));
  // + 12 bytes is column 4. Stored rows 4 and 28 lie well away from the edge between rows 15 and
  // 16, where the coding could mix the colours. The limits 240 and 15 leave room for rounding but
  // not for swapped channels.
  const uint8_t* Bottom = Decoded.ScanLine(4) + 12;
  const uint8_t* Top = Decoded.ScanLine(28) + 12;
  EXPECT_GT(Bottom[0], 240); EXPECT_LT(Bottom[2], 15);
  EXPECT_GT(Top[2], 240);    EXPECT_LT(Top[0], 15);

  // The same picture through Qt's reader, which counts rows from the top.
  QImage Qt = QImage::fromData(QByteArray(Jpeg.data(), static_cast<int>(Jpeg.size())), "JPG");
  ASSERT_FALSE(Qt.isNull());
  // Row 3 from the top is stored row 32 - 1 - 3 = 28, the same row as the upper sample above. A
  // picture encoded upside down would survive the round trip through the class, so a second reader
  // is needed to notice it.
  EXPECT_GT(qRed(Qt.pixel(12, 3)), 240);
}

TEST(LoadFromJpeg, GreyPictureComesOutAsThreeEqualChannels) {
  QImage Grey(16, 8, QImage::Format_Grayscale8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) Grey.scanLine(y)[x] = static_cast<uchar>(x * 16);
  // The grey file comes from Qt because the picture class holds three channels and does not offer
  // a one-channel source to encode.
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  ASSERT_TRUE(Buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(Grey.save(&Buffer, "JPG", 100));
  TCamImage Image;
  ASSERT_TRUE(Image.LoadFromJpeg(Bytes.constData(), static_cast<size_t>(Bytes.size())));
  ASSERT_EQ(Image.Width(), 16);
  for (int c = 0; c < 16; ++c) {
    const uint8_t* Pixel = Image.ScanLine(3) + c * 3;
    EXPECT_EQ(Pixel[0], Pixel[1]);
    EXPECT_EQ(Pixel[1], Pixel[2]);
  }
  // Column 15 was written as 15 * 16 = 240. Its value is checked too, since three equal channels
  // alone would also be true of a black picture. Every row is the same, so row 3 stands for all.
  EXPECT_NEAR(Image.ScanLine(3)[15 * 3], 240, 4);
}

TEST(LoadFromJpeg, BadHeaderLeavesSizeAndPixelsUnchanged) {
  const std::string Good = SmoothJpeg(40, 24);
  const size_t Frame = FindStartOfFrame(Good);
  ASSERT_NE(Frame, std::string::npos);

  std::string Huge = Good;  // a start-of-frame claiming 60000 x 60000 pixels
  // Height first, then width. The size bytes are patched inside an otherwise valid file, so it is
  // the claimed size that has to be refused and not some other damage.
  PutBigEndian16(Huge, Frame + 5, 60000);
  PutBigEndian16(Huge, Frame + 7, 60000);
  std::string ZeroWidth = Good;
  PutBigEndian16(ZeroWidth, Frame + 7, 0);
  std::string NoImage = Good.substr(0, Frame);  // tables but no frame
  std::string BadMarker = Good;  // not a start-of-image marker
  BadMarker[1] = 0x00;

  const std::string Cases[] = {Huge, ZeroWidth, NoImage, BadMarker, std::string(64, '\xFF'),
                               std::string("\xFF\xD8", 2), std::string()};
  for (const std::string& Bad : Cases) {
    TCamImage Image;
    FillPattern(Image, 5, 3);
    const auto Before = PixelBytes(Image);
    // A failure in the header must be found before the picture is resized. With the old size and
    // pixels intact, a caller can go on showing the last good picture.
    EXPECT_FALSE(Image.LoadFromJpeg(Bad.data(), Bad.size())) << Bad.size();
    EXPECT_EQ(Image.Width(), 5);
    EXPECT_EQ(Image.Height(), 3);
    EXPECT_EQ(PixelBytes(Image), Before);
  }
}

TEST(LoadFromJpeg, DamagedBodyKeepsTheNewSizeAndNeverReadsPastTheData) {
  const std::string Good = SmoothJpeg(64, 48);
  const size_t Scan = Good.find(std::string("\xFF\xDA", 2));
  ASSERT_NE(Scan, std::string::npos);
  // For three components the scan header is 14 bytes, marker included, so 20 bytes on is inside
  // the compressed data. Damage before that point would be header damage, which has the opposite
  // outcome.
  const size_t Body = Scan + 20;  // past the scan header
  ASSERT_LT(Body, Good.size() - 10);
  std::string Flipped = Good;
  // Inverts every seventh byte but stops short of the last two, so the end marker survives. The
  // three cases are thus a body cut in half, a body without its end marker, and a complete-looking
  // body with wrong contents.
  for (size_t i = Body; i < Good.size() - 2; i += 7) Flipped[i] = static_cast<char>(~Flipped[i]);
  const std::string Cases[] = {Good.substr(0, (Body + Good.size()) / 2), Good.substr(0, Good.size() - 2),
                               Flipped};
  for (const std::string& Damaged : Cases) {
    // An exact-size heap copy, so AddressSanitizer sees any read past the end.
    std::vector<char> Exact(Damaged.begin(), Damaged.end());
    TCamImage Image;
    FillPattern(Image, 5, 3);
    // Success means that the header was accepted and the new size is set; it does not promise that
    // the whole body was decoded. A caller who needs an unbroken file has to check that
    // separately.
    EXPECT_TRUE(Image.LoadFromJpeg(Exact.data(), Exact.size())) << Damaged.size() << " of " << Good.size();
    EXPECT_EQ(Image.Width(), 64);
    EXPECT_EQ(Image.Height(), 48);
  }
}

TEST(LoadFromJpeg, StreamOfOneSizeReusesTheStore) {
  const std::string Jpeg = SmoothJpeg(40, 30);
  TCamImage Image;
  ASSERT_TRUE(Image.LoadFromJpeg(Jpeg.data(), Jpeg.size()));
  const uint8_t* Store = Image.Bits();
  ASSERT_TRUE(Image.LoadFromJpeg(Jpeg.data(), Jpeg.size()));
  // A stream of equal frames must not allocate for each frame. This follows from SetSize leaving
  // the store alone when the size is unchanged.
  EXPECT_EQ(Image.Bits(), Store);
}

// ---------------------------------------------------------------------------
// Size limits, and headers found by fuzzing that claim 16384 x 16384 in a few
// bytes (accepted, each cost 785 MB to 2.5 GB and seconds).

namespace {

// What a refusal may touch at most: far below what accepting any finding costs.
constexpr long long kRefusalMemoryBound = 64LL << 20;

}  // namespace

TEST(CamImageLimits, SidesAndAreaAreBoundedAtTheirEdges) {
  // Two limits work together: a side of at most 16384 and an area of at most 2^26 pixels. 8192 x
  // 8192 and 16384 x 4096 both meet the area exactly, and one more row breaks it. 16385 x 1 fails
  // on its side alone. A negative side passes, even beside 100000, so this check says nothing
  // about whether a picture is usable and callers must treat such sides themselves.
  static const struct { int64_t Width, Height; bool Fits; } Cases[] = {
      {8192, 8192, true},  {8192, 8193, false}, {16384, 4096, true}, {4096, 16384, true},
      {16384, 4097, false}, {16385, 1, false},  {1, 16385, false},  {16384, 16384, false},
      {0, 0, true},         {-5, 100000, true},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(FitsImageLimits(Case.Width, Case.Height), Case.Fits) << Case.Width << "x" << Case.Height;
  }
  TCamImage Image;
  // Both sides are allowed here and only the area is too large, which shows that SetSize applies
  // the second limit as well as the first.
  EXPECT_FALSE(Image.SetSize(8193, 8192));
  EXPECT_EQ(Image.Width(), 0);
  EXPECT_TRUE(Image.SetSize(kMaxImageSide, 1));
}

TEST(LoadFromJpeg, HugeHeadersAreRefusedBeforeAnythingIsAllocated) {
  for (const char* Name : {"findings/huge-progressive-444.jpg", "findings/huge-baseline.jpg"}) {
    SCOPED_TRACE(Name);
    const std::string Jpeg = kxtest::ReadTestData(Name);
    ASSERT_FALSE(Jpeg.empty());
    int Width = 0, Height = 0;  // the claim itself reads as a header
    // Reading the size applies no limit, so a claim of 16384 x 16384 is reported as it stands. The
    // refusal belongs to the decoding call, and callers of GetJpegSize must not take success as a
    // sign that the picture will load.
    ASSERT_TRUE(GetJpegSize(Jpeg.data(), Jpeg.size(), Width, Height));
    EXPECT_EQ(Width, 16384);
    EXPECT_EQ(Height, 16384);

    TCamImage Image;
    FillPattern(Image, 3, 2);
    const auto Before = PixelBytes(Image);
    const uint8_t* Store = Image.Bits();
    // Taken after the picture is filled and the file is read, so the growth compared below belongs
    // to the refused call and not to the setup.
    const long long Peak = kxtest::PeakResidentBytes();
    EXPECT_FALSE(Image.LoadFromJpeg(Jpeg.data(), Jpeg.size()));
    EXPECT_LT(kxtest::PeakResidentBytes() - Peak, kRefusalMemoryBound);
    EXPECT_EQ(Image.Bits(), Store);
    EXPECT_EQ(PixelBytes(Image), Before);
  }
}

TEST(LoadFromJpeg, RealProgressivePictureDecodesWithinTheCodecsMemoryLimit) {
  TCamImage Source;
  FillSmooth(Source, 640, 480);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  ASSERT_TRUE(Buffer.open(QIODevice::WriteOnly));
  QImageWriter Writer(&Buffer, "jpeg");
  // Qt writes a baseline file unless told otherwise. A progressive file makes the decoder hold the
  // coefficients of the whole picture, so this is the counterpart to the refusals: the memory
  // limit must still admit an ordinary 640 x 480 picture.
  Writer.setProgressiveScanWrite(true);
  ASSERT_TRUE(Writer.write(Source.Surface()));
  TCamImage Image;
  ASSERT_TRUE(Image.LoadFromJpeg(Bytes.constData(), static_cast<size_t>(Bytes.size())));
  EXPECT_EQ(Image.Width(), 640);
  EXPECT_EQ(Image.Height(), 480);
}

TEST(EncodeJpegToMemory, EmptyPictureGivesNoBytes) {
  TCamImage Image;
  // An empty string is how the encoder says that there is nothing to encode. LoadFromJpeg refuses
  // such data, and saving an empty picture to a file reports failure.
  EXPECT_TRUE(EncodeJpegToMemory(Image, 80).empty());
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// The pixel at top-down coordinates (X, Y) as 0x00BBGGRR, the way drawing sees it.
TColor PixelAt(const TCamImage& Image, int X, int Y) {
  // In a picture 4 rows high, Y = 0 reads stored row 3. X and Y must lie inside the picture, since
  // nothing here checks them. RGB puts red in the lowest byte, so the stored order blue, green,
  // red is read backwards.
  const uint8_t* P = Image.ScanLine(Image.Height() - 1 - Y) + X * 3;
  return RGB(P[2], P[1], P[0]);
}

void FillColour(TCamImage& Image, int Width, int Height, TColor Colour) {
  ASSERT_TRUE(Image.SetSize(Width, Height));
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      uint8_t* P = Image.ScanLine(y) + x * 3;
      // Splits the 0x00BBGGRR value: the shift by 16 leaves blue, the shift by 8 leaves green in
      // the low byte, and the cast drops whatever is above. Rows are filled in stored order, which
      // makes no difference for a single colour.
      P[0] = static_cast<uint8_t>(Colour >> 16);
      P[1] = static_cast<uint8_t>(Colour >> 8);
      P[2] = static_cast<uint8_t>(Colour);
    }
  }
}

// Draws the picture as characters, top row first: '#' where it has Colour.
std::string Mask(const TCamImage& Image, TColor Colour) {
  std::string Text;
  for (int y = 0; y < Image.Height(); ++y) {
    // The match is exact, so a pixel blended at a soft edge appears as '.'. The pictures in the
    // tests therefore also state that lines are drawn without smoothing.
    for (int x = 0; x < Image.Width(); ++x) Text += PixelAt(Image, x, y) == Colour ? '#' : '.';
    Text += '\n';
  }
  return Text;
}

// As 0x00BBGGRR this is 0x000000FF, whereas Qt's value for red is 0xFF0000 below the alpha. The
// two kinds of value must not be compared directly.
constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kWhite = RGB(255, 255, 255);

}  // namespace

TEST(CamImageDrawing, RectangleAtTheTopLeftLandsInTheTopStoredRows) {
  TCamImage Image;
  ASSERT_TRUE(Image.SetSize(5, 4));
  Image.SetPen(psSolid, 1, kRed);
  Image.SetBrush(bsClear, 0, 0);
  Image.Rectangle(0, 0, 3, 3);
  // Right and bottom edges lie outside: columns 0..2 and rows 0..2.
  EXPECT_EQ(Mask(Image, kRed), "###..\n"
                               "#.#..\n"
                               "###..\n"
                               ".....\n");
  // Repeats the check on raw bytes, without PixelAt. If drawing and PixelAt were both upside down,
  // the mask above would still look right.
  const uint8_t* TopRow = Image.ScanLine(Image.Height() - 1);
  EXPECT_EQ(TopRow[2], 255);  // red byte of the first pixel of stored row Height - 1
  EXPECT_EQ(TopRow[0], 0);
  EXPECT_EQ(Image.ScanLine(0)[2], 0);
}

TEST(CamImageDrawing, DrawingReachesThePixelsWhileACopyOfTheSurfaceIsHeld) {
  TCamImage Image;
  ASSERT_TRUE(Image.SetSize(4, 4));
  // QImage shares its data between copies and detaches when one of them is written to. If that
  // happened to the surface, painting would go into a new buffer while ScanLine went on showing
  // the old pixels. The copy must stay alive through the drawing for the test to mean anything.
  const QImage Held = Image.Surface();  // a caller's shallow copy
  Image.SetPen(psDot, 1, kRed);         // dotted: drawn through QPainter
  Image.SetBrush(bsClear, 0, 0);
  Image.Rectangle(0, 0, 4, 4);
  // The pattern of dots is not fixed here; it is enough that some red has reached the store.
  EXPECT_NE(Mask(Image, kRed), "....\n....\n....\n....\n") << Mask(Image, kRed);
  {
    QPainter Painter(&Image.Surface());
    Painter.fillRect(QRect(3, 3, 1, 1), QColor(255, 255, 255));
  }
  // Byte 9 is column 3, the last of four. The painter was closed by the end of its block before
  // the pixel is read.
  EXPECT_EQ(Image.ScanLine(0)[9], 255);  // bottom-right pixel, stored row 0
  EXPECT_FALSE(Held.isNull());
}

TEST(CamImageDrawing, RectangleFillFollowsThePen) {
  static const struct { int PenStyle; const char* Picture; } Cases[] = {
      // With a pen the brush fills all of Left..Right-1 under the outline.
      {psSolid, ".....\n"
                ".###.\n"
                ".###.\n"
                ".###.\n"
                ".....\n"},
      // Without a pen the filled area is one pixel smaller each way.
      {psClear, ".....\n"
                ".##..\n"
                ".##..\n"
                ".....\n"
                ".....\n"},
  };
  for (const auto& Case : Cases) {
    TCamImage Image;
    ASSERT_TRUE(Image.SetSize(5, 5));
    Image.SetPen(Case.PenStyle, 1, kWhite);
    // Pen and brush share one colour, so the mask shows the union of outline and fill. With the
    // rectangle 1, 1, 4, 4 a pen gives columns 1 to 3, and without one the fill covers columns 1
    // and 2.
    Image.SetBrush(bsSolid, 0, kWhite);
    Image.Rectangle(1, 1, 4, 4);
    EXPECT_EQ(Mask(Image, kWhite), Case.Picture) << Case.PenStyle;
  }
}

TEST(CamImageDrawing, WidePenIsCentredOnTheBorder) {
  TCamImage Image;
  ASSERT_TRUE(Image.SetSize(11, 11));
  Image.SetPen(psSolid, 3, kRed);
  Image.SetBrush(bsClear, 0, 0);
  // The right edge 9 is outside, so its border line is column 8. Three pixels centred on columns 2
  // and 8 cover 1 to 3 and 7 to 9, which leaves a hole of three pixels in the middle.
  Image.Rectangle(2, 2, 9, 9);  // border lines at 2 and 8, three pixels thick
  EXPECT_EQ(Mask(Image, kRed), "...........\n"
                               ".#########.\n"
                               ".#########.\n"
                               ".#########.\n"
                               ".###...###.\n"
                               ".###...###.\n"
                               ".###...###.\n"
                               ".#########.\n"
                               ".#########.\n"
                               ".#########.\n"
                               "...........\n");
}

TEST(CamImageDrawing, TextStaysInsideItsMeasuredBox) {
  TCamImage Image;
  FillColour(Image, 120, 40, 0);
  Image.SetFont("Arial", -16);
  Image.SetTextColor(kWhite);
  Image.SetBkMode(bkTransparent);
  const std::string Text = "Test \xCA\xE0\xEC\xE5\xF0\xE0";  // Cyrillic in Windows-1251
  const int Width = Image.TextWidth(Text), Height = Image.TextHeight(Text);
  // Without a minimum size the checks below could pass on text that was not drawn or measured at
  // all.
  ASSERT_GT(Width, 20);
  ASSERT_GE(Height, 16);
  Image.TextOut(10, 5, Text);
  int Lit = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      // Any colour other than black counts as lit, so the soft edges of smoothed glyphs are held
      // to the box too.
      if (PixelAt(Image, x, y) == 0) continue;
      ++Lit;
      // Glyphs may overhang their advance by a pixel, as on the system.
      EXPECT_TRUE(x >= 9 && x < 10 + Width + 1 && y >= 5 && y < 5 + Height) << x << "," << y;
    }
  }
  EXPECT_GT(Lit, 30);

  // An opaque background fills exactly the text's box.
  FillColour(Image, 120, 40, 0);
  Image.SetBkMode(bkOpaque);
  Image.SetBkColor(kRed);
  // The text has the colour of its background, so the glyphs vanish into it and the box can be
  // compared as one solid area.
  Image.SetTextColor(kRed);
  Image.TextOut(10, 5, Text);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      const bool Inside = x >= 10 && x < 10 + Width && y >= 5 && y < 5 + Height;
      EXPECT_EQ(PixelAt(Image, x, y) == kRed, Inside) << x << "," << y;
    }
  }
}

TEST(CamImageDrawing, FontHeightsFollowTheSystemMeaning) {
  TCamImage Image;
  Image.SetFont("Arial", 15);  // cell height
  EXPECT_NEAR(Image.TextHeight("Ag"), 15, 1);
  Image.SetFont("Arial", -15);  // character height: the cell is taller
  EXPECT_GT(Image.TextHeight("Ag"), 15);
  const int Narrow = Image.TextWidth("Width");
  // Bold text is required to be no narrower rather than wider, since a font may give both weights
  // the same advance. The second argument is 0 here and leaves the width to the font; the value 20
  // further down must widen the text.
  Image.SetFontEx("Arial", 0, -15, 700, false, false, false);
  EXPECT_GE(Image.TextWidth("Width"), Narrow);
  Image.SetFontEx("Arial", 20, -15, 0, false, false, false);
  EXPECT_GT(Image.TextWidth("Width"), Narrow);
  EXPECT_EQ(Image.TextWidth(""), 0);
}

// Fonts are kept per set of values: going back to a font, or through more
// fonts than are kept, measures as a font chosen afresh.
TEST(CamImageDrawing, ReselectedFontsMeasureAsTheFirstTime) {
  TCamImage Image;
  // Width and height are taken together, because a wrong font could agree with the right one in
  // one of them.
  const auto Measure = [&] { return std::pair(Image.TextWidth("Width 123"), Image.TextHeight("x")); };
  Image.SetFont("Arial", -12);
  const auto Small = Measure();
  Image.SetFontEx("Arial", 0, -12, 700, false, false, false);
  const auto Bold = Measure();
  // Goes through 20 sizes and returns to size 12 after each, so the small font is asked for again
  // both while it is recent and after many others have been used.
  for (int Size = 10; Size < 30; ++Size) {
    Image.SetFont("Arial", -Size);
    // The height is compared only from 20 upwards, where it must exceed that of size 12. Smaller
    // sizes include 12 itself and its near neighbours.
    if (Size >= 20) EXPECT_GT(Measure().second, Small.second) << Size;
    Image.SetFont("Arial", -12);
    EXPECT_EQ(Measure(), Small) << Size;
  }
  Image.SetFontEx("Arial", 0, -12, 700, false, false, false);
  EXPECT_EQ(Measure(), Bold);
}

// A caption is measured with every picture: each font answers for the text
// asked, whatever text or font was measured before.
TEST(CamImageDrawing, TextWidthFollowsTheTextInEachFont) {
  TCamImage Image;
  Image.SetFont("Arial", -12);
  const int Long = Image.TextWidth("Width 123"), Short = Image.TextWidth("W");
  EXPECT_GT(Long, Short);
  Image.SetFont("Arial", -24);
  EXPECT_GT(Image.TextWidth("W"), Short);
  Image.SetFont("Arial", -12);
  // Asks for the short text first and then the long one twice. This covers a change of font, a
  // change of text in the same font, and a repeated question, each of which a remembered width
  // could answer wrongly.
  EXPECT_EQ(Image.TextWidth("W"), Short);
  EXPECT_EQ(Image.TextWidth("Width 123"), Long);
  EXPECT_EQ(Image.TextWidth("Width 123"), Long);
}

TEST(CamImageDrawing, DrawTextClipsToItsRectangleAndCalculatesIt) {
  TCamImage Image;
  FillColour(Image, 100, 60, 0);
  Image.SetFont("Arial", -14);
  Image.SetTextColor(kWhite);
  Image.SetBkMode(bkTransparent);
  // Starts without any extent. Calculating keeps the left and top corner and moves the right and
  // bottom edges out to fit the text.
  TRect Calc{10, 10, 10, 10};
  const int Height = Image.DrawText("first line\r\nsecond", Calc, dtCalcRect);
  EXPECT_EQ(Calc.Left, 10);
  EXPECT_GT(Calc.Right, 30);
  // The line break makes two lines, so the height is about twice that of one; a single pixel is
  // allowed for rounding.
  EXPECT_GE(Calc.Bottom - Calc.Top, 2 * Image.TextHeight("x") - 1);
  EXPECT_EQ(Height, Calc.Bottom - Calc.Top);
  EXPECT_TRUE(AllZero(Image));  // calculating draws nothing

  // 25 x 10 pixels, too narrow for the sentence and too low for the font, so clipping is needed to
  // the right and at the bottom. The count of lit pixels afterwards shows that the text was not
  // simply left out.
  TRect Small{5, 5, 30, 15};
  Image.DrawText("a long line of text that does not fit", Small, 0);
  int Lit = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (PixelAt(Image, x, y) == 0) continue;
      ++Lit;
      EXPECT_TRUE(x >= 5 && x < 30 && y >= 5 && y < 15) << x << "," << y;
    }
  }
  EXPECT_GT(Lit, 5);
}

TEST(CamImageDrawing, StretchDrawRepeatsWholePixelsWithoutBlending) {
  TCamImage Image;
  FillPattern(Image, 2, 2);
  QImage Target(6, 6, QImage::Format_RGB32);
  Target.fill(Qt::black);
  {
    QPainter Painter(&Target);
    // Smoothing is switched on beforehand to show that StretchDraw turns it off. The painter comes
    // back with it off, so a caller that wants smoothing afterwards has to set it again.
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    Image.StretchDraw(Painter, 1, 1, 4, 4);
    EXPECT_FALSE(Painter.testRenderHint(QPainter::SmoothPixmapTransform));
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Each source pixel becomes a block of 2 x 2, so target columns 0 and 1 show source column
      // 0. Any blending would give values that are in neither neighbour.
      const TColor Source = PixelAt(Image, x / 2, y / 2);
      const QRgb Got = Target.pixel(1 + x, 1 + y);
      EXPECT_EQ(RGB(qRed(Got), qGreen(Got), qBlue(Got)), Source) << x << "," << y;
    }
  }
  EXPECT_EQ(Target.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(Target.pixel(5, 5), qRgb(0, 0, 0));
}

// The pixel ResizeTo would put at column X and top-down row Y of a W x H copy of Source.
QRgb ResizedPixel(const TCamImage& Source, int W, int H, int X, int Y) {
  const uint32_t StepX = (uint32_t(Source.Width()) << 16) / uint32_t(W);
  const uint32_t StepY = (uint32_t(Source.Height()) << 16) / uint32_t(H);
  // The steps count target rows from the bottom, so the top-down Y becomes H - 1 - Y first. For 2
  // rows enlarged to 4, Y = 0 is position 3, and (16384 + 3 * 32768) >> 16 = 1, the upper stored
  // row. W and H are divisors and must not be zero.
  const uint32_t Row = (StepY / 2 + uint32_t(H - 1 - Y) * StepY) >> 16;
  const uint8_t* Pixel = Source.ScanLine(int(Row)) + ((StepX / 2 + uint32_t(X) * StepX) >> 16) * 3;
  return qRgb(Pixel[2], Pixel[1], Pixel[0]);
}

// Whether Target holds Source scaled as ResizeTo scales it in Rect, and Outside elsewhere.
::testing::AssertionResult HoldsScaled(const QImage& Target, const TCamImage& Source, QRect Rect, QRgb Outside) {
  for (int y = 0; y < Target.height(); ++y) {
    for (int x = 0; x < Target.width(); ++x) {
      // The whole 32-bit value is compared, so a pixel written with the right colour but without
      // full opacity fails in the formats that have alpha. An empty rectangle contains no point;
      // passing one asks that the entire target still holds Outside. The first mismatch ends the
      // search and names its place.
      const QRgb Expected =
          Rect.contains(x, y) ? ResizedPixel(Source, Rect.width(), Rect.height(), x - Rect.left(), y - Rect.top())
                              : Outside;
      if (Target.pixel(x, y) != Expected)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << Target.pixel(x, y)
                                             << " instead of " << Expected;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(CamImageDrawing, StretchToScreenPicksThePixelsResizeToPicks) {
  // Odd sizes both ways, the same size, and a single pixel; each in a larger
  // 32-bit picture of every format a window uses.
  static const struct {
    int SourceWidth, SourceHeight, Width, Height;
  } cases[] = {{35, 39, 35, 39}, {35, 39, 64, 48}, {64, 48, 35, 39}, {7, 5, 13, 11}, {3, 1, 1, 7}, {1, 1, 9, 4},
               {21, 2, 21, 9}};
  for (QImage::Format Format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
    for (const auto& c : cases) {
      TCamImage Source;
      FillPattern(Source, c.SourceWidth, c.SourceHeight);
      // With the rectangle at 2, 1 this leaves margins of two columns on the left and three on the
      // right, one row above and two below, so writing past any side is seen.
      QImage Target(c.Width + 5, c.Height + 3, Format);
      Target.fill(Qt::black);
      const QRect Rect(2, 1, c.Width, c.Height);
      ASSERT_TRUE(Source.StretchToScreen(Target, Rect));
      EXPECT_TRUE(HoldsScaled(Target, Source, Rect, qRgb(0, 0, 0)))
          << c.SourceWidth << "x" << c.SourceHeight << " -> " << c.Width << "x" << c.Height << ", format " << Format;
    }
  }
}

TEST(CamImageDrawing, StretchToScreenWritesOnlyInsideTheClipAndTheTarget) {
  TCamImage Source;
  FillPattern(Source, 10, 10);
  QImage Target(12, 12, QImage::Format_RGB32);
  Target.fill(Qt::black);
  // The rectangle reaches past the target's edges; the clip is two pieces.
  const QRect Rect(-3, -2, 20, 20);
  const QRegion Clip = QRegion(0, 0, 4, 12) + QRegion(6, 5, 3, 2);
  ASSERT_TRUE(Source.StretchToScreen(Target, Rect, Clip));
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      // Target pixel 0, 0 is pixel 3, 2 of the 20 x 20 enlargement, because the rectangle starts
      // at -3, -2. The scale must come from the full rectangle; fitting the source into the
      // visible part would pick other pixels.
      const QRgb Expected =
          Clip.contains(QPoint(x, y)) ? ResizedPixel(Source, 20, 20, x + 3, y + 2) : qRgb(0, 0, 0);
      ASSERT_EQ(Target.pixel(x, y), Expected) << x << "," << y;
    }
  }
}

TEST(CamImageDrawing, StretchToScreenRefusesOtherFormatsAndEmptyPicturesDrawNothing) {
  TCamImage Source, Empty;
  FillPattern(Source, 4, 4);
  QImage Rgb888(6, 6, QImage::Format_RGB888);
  Rgb888.fill(Qt::black);
  // A refusal must leave the target untouched, so that the caller can draw in another way. An
  // empty source or a rectangle without width is no refusal: there was nothing to do, and the
  // result is true.
  EXPECT_FALSE(Source.StretchToScreen(Rgb888, Rgb888.rect()));
  EXPECT_EQ(Rgb888.pixel(2, 2), qRgb(0, 0, 0));
  QImage Screen(6, 6, QImage::Format_RGB32);
  Screen.fill(Qt::black);
  EXPECT_TRUE(Empty.StretchToScreen(Screen, Screen.rect()));
  EXPECT_TRUE(Source.StretchToScreen(Screen, QRect(1, 1, 0, 3)));
  EXPECT_TRUE(HoldsScaled(Screen, Source, QRect(), qRgb(0, 0, 0)));
}

TEST(CamImageDrawing, StretchDrawGivesTheSamePixelsOnEverySurface) {
  // Written straight into a 32-bit picture, or drawn by Qt from a 32-bit copy
  // onto any other surface, or where the painter clips or turns: the same
  // pixels, those of ResizeTo, moved by the painter's origin.
  TCamImage Source;
  FillPattern(Source, 13, 9);
  const QRect Rect(2, 1, 20, 7);
  for (QImage::Format Format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
    for (int Variant = 0; Variant < 3; ++Variant) {
      QImage Target(26, 12, Format);
      Target.fill(Qt::black);
      {
        QPainter Painter(&Target);
        if (Variant == 1) Painter.translate(3, 2);
        // This clip is as large as the target and cuts nothing away. It merely puts the painter
        // into a clipped state, so the pixels must come out as without it.
        if (Variant == 2) Painter.setClipRect(QRect(0, 0, 26, 12));
        Source.StretchDraw(Painter, Rect.left(), Rect.top(), Rect.width(), Rect.height());
      }
      // Converted first, so that the three formats can be compared against the same expected
      // values.
      EXPECT_TRUE(HoldsScaled(Target.convertToFormat(QImage::Format_RGB32), Source,
                              Variant == 1 ? Rect.translated(3, 2) : Rect, qRgb(0, 0, 0)))
          << "format " << Format << ", variant " << Variant;
    }
  }
}

TEST(CamImageDrawing, StretchDrawUsesEveryPixelOfAHighDensitySurface) {
  // On a surface of more than one pixel a unit (a high-density screen), the
  // rectangle covers that many more pixels, and the picture is scaled into all
  // of them: written straight into a picture, or drawn by Qt onto a pixmap (a
  // grabbed window), or a rectangle off the whole pixels, drawn by Qt.
  TCamImage Source;
  FillPattern(Source, 16, 12);
  static const struct {
    qreal Ratio;
    QRect Rect;  // in units
  } cases[] = {{2, QRect(1, 2, 8, 6)}, {1.5, QRect(2, 2, 8, 6)}, {1.5, QRect(1, 1, 8, 6)}};
  for (const auto& c : cases) {
    // The rectangle in real pixels. At ratio 1.5 the origin 2, 2 becomes 3, 3, while 1, 1 becomes
    // 1.5 and rounds to 2, 2; the size 8 x 6 becomes 12 x 9 in both. At ratio 2 it is 16 x 12, the
    // size of the source.
    const QRect Device(qRound(c.Rect.left() * c.Ratio), qRound(c.Rect.top() * c.Ratio),
                       qRound(c.Rect.width() * c.Ratio), qRound(c.Rect.height() * c.Ratio));
    for (bool OnPixmap : {false, true}) {
      QImage Image(Device.right() + 3, Device.bottom() + 4, QImage::Format_RGB32);
      Image.fill(Qt::black);
      // The ratio has to be set before the pixmap is made from the picture and before a painter
      // begins, because both take it over from there.
      Image.setDevicePixelRatio(c.Ratio);
      QPixmap Pixmap = QPixmap::fromImage(Image);
      {
        QPainter Painter;
        ASSERT_TRUE(OnPixmap ? Painter.begin(&Pixmap) : Painter.begin(&Image));
        Source.StretchDraw(Painter, c.Rect.left(), c.Rect.top(), c.Rect.width(), c.Rect.height());
      }
      const QImage Result = OnPixmap ? Pixmap.toImage().convertToFormat(QImage::Format_RGB32) : Image;
      EXPECT_TRUE(HoldsScaled(Result, Source, Device, qRgb(0, 0, 0)))
          << "ratio " << c.Ratio << (OnPixmap ? ", on a pixmap" : ", on a picture") << ", at " << c.Rect.left() << ","
          << c.Rect.top();
    }
  }
}

TEST(CamImageDrawing, DrawCopiesOneToOne) {
  TCamImage Image;
  FillPattern(Image, 3, 2);
  QImage Target(5, 4, QImage::Format_RGB32);
  Target.fill(Qt::black);
  {
    QPainter Painter(&Target);
    Image.Draw(Painter, 2, 1);
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const QRgb Got = Target.pixel(2 + x, 1 + y);
      EXPECT_EQ(RGB(qRed(Got), qGreen(Got), qBlue(Got)), PixelAt(Image, x, y));
    }
  }
  // The pixel just left of the drawn area, to show that the picture starts exactly at the given
  // corner.
  EXPECT_EQ(Target.pixel(1, 1), qRgb(0, 0, 0));
}

// ---------------------------------------------------------------------------
// Pixel operations

TEST(CamImagePixels, DarkenRectLowersTheInsideOnlyAndStopsAtZero) {
  TCamImage Image;
  ASSERT_TRUE(Image.SetSize(6, 6));
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      uint8_t* P = Image.ScanLine(r) + c * 3;
      P[0] = 30; P[1] = 100; P[2] = 255;
    }
  Image.DarkenRect(TRect{1, 1, 4, 5});
  // Columns strictly between 1 and 4; rows numbered from 1 at the top strictly
  // between 1 and 5, i.e. rows 2..4 = top-down rows 1..3.
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const uint8_t* P = Image.ScanLine(5 - y) + x * 3;
      const bool Inside = x >= 2 && x <= 3 && y >= 1 && y <= 3;
      EXPECT_EQ(P[0], Inside ? 0 : 30) << x << "," << y;
      EXPECT_EQ(P[1], Inside ? 50 : 100) << x << "," << y;
      EXPECT_EQ(P[2], Inside ? 205 : 255) << x << "," << y;
    }
  }
  // A rectangle reaching past the picture darkens what lies inside it.
  Image.DarkenRect(TRect{-10, -10, 100, 100});
  // The corners lay outside the first rectangle, so their green goes from 100 to 50 once. Had the
  // first call touched them, they would now be 0.
  EXPECT_EQ(Image.ScanLine(0)[1], 50);
  EXPECT_EQ(Image.ScanLine(5)[5 * 3 + 1], 50);
}

TEST(CamImagePixels, DarkenRectGivesEveryByteValueItsResultInLongRows) {
  // Rows long enough for the wide steps, every value 0..255 at every place in them.
  TCamImage Image;
  ASSERT_TRUE(Image.SetSize(91, 4));
  // A row has 273 bytes and 7 is odd, so i * 7 passes through all 256 values within one row. The
  // 64 added per row shifts them to other places. 273 is 17 * 16 + 1, which leaves a byte over
  // after steps of 16.
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 91 * 3; ++i) Image.ScanLine(r)[i] = static_cast<uint8_t>(i * 7 + r * 64);
  // The edges themselves are not darkened, so -1 and 91 are needed to reach columns 0 to 90, and
  // -1 and 5 to reach rows 1 to 4, which is the whole picture.
  Image.DarkenRect(TRect{-1, -1, 91, 5});
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 91 * 3; ++i) {
      const int Before = static_cast<uint8_t>(i * 7 + r * 64);
      ASSERT_EQ(Image.ScanLine(r)[i], Before > 50 ? Before - 50 : 0) << r << "," << i;
    }
}

// Every geometric operation against where each pixel must come from: the
// stored column and row of the source pixel, or {-1, -1} where black is turned in.
TEST(CamImagePixels, MirrorFlipAndRotateMoveEveryPixelWhereItBelongs) {
  using TSource = std::pair<int, int>;
  const auto Mirror = [](TCamImage& Image) { Image.MirrorHorizontal(); };
  const auto Flip = [](TCamImage& Image) { Image.FlipVertical(); };
  struct TCase {
    const char* Name;
    int Width, Height;
    std::function<void(TCamImage&)> Apply;
    // Asked from the target's side, so each target pixel gets one answer, including those that
    // turn black. For the 5 x 5 rotation, stored column 0, row 4 is the top-left corner and its
    // source is column 4, row 4, the top-right.
    std::function<TSource(int Column, int Row)> Source;
    bool SelfInverse;   // applied twice, the picture is back
    bool KeepsPadding;  // the padding bytes of each stored row stay where they are
  } const Cases[] = {
      {"mirror, one pixel wide", 1, 3, Mirror, [](int c, int r) { return TSource{c, r}; }, true, false},
      {"mirror, 2 wide", 2, 3, Mirror, [](int c, int r) { return TSource{1 - c, r}; }, true, false},
      {"mirror, 5 wide", 5, 3, Mirror, [](int c, int r) { return TSource{4 - c, r}; }, true, false},
      {"mirror, 6 wide", 6, 3, Mirror, [](int c, int r) { return TSource{5 - c, r}; }, true, false},
      {"flip, one row", 3, 1, Flip, [](int c, int r) { return TSource{c, r}; }, true, true},
      {"flip, 4 rows", 3, 4, Flip, [](int c, int r) { return TSource{c, 3 - r}; }, true, true},
      {"flip, 5 rows", 3, 5, Flip, [](int c, int r) { return TSource{c, 4 - r}; }, true, true},
      {"rotate by 0", 7, 4, [](TCamImage& Image) { Image.Rotate(3, 2, 0.0); },
       [](int c, int r) { return TSource{c, r}; }, false, false},
      // Counterclockwise on the screen: the top-right corner comes to the top-left.
      {"rotate a square by 90 about its centre", 5, 5, [](TCamImage& Image) { Image.Rotate(2, 2, 90.0); },
       [](int c, int r) { return TSource{r, 4 - c}; }, false, false},
      // A wide picture keeps only a central square; its sides turn in black.
      {"rotate a wide picture by 90", 8, 4, [](TCamImage& Image) { Image.Rotate(4, 2, 90.0); },
       [](int c, int r) { return c < 3 || c > 6 ? TSource{-1, -1} : TSource{r + 2, 6 - c}; }, false, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TCamImage Image, Original;
    FillPattern(Original, Case.Width, Case.Height);
    // Marks the padding of each stored row with its own value, such as 0xA2 for row 2. Flipping
    // must exchange pixels only: swapping whole rows, or the row pointers, would carry the marks
    // along.
    for (int r = 0; r < Case.Height; ++r)
      for (int i = 0; i < Original.PadBytes(); ++i)
        Original.ScanLine(r)[Case.Width * 3 + i] = static_cast<uint8_t>(0xA0 + r);
    Image.Assign(Original);
    Case.Apply(Image);
    static const uint8_t kBlack[3] = {0, 0, 0};
    for (int r = 0; r < Case.Height; ++r) {
      for (int c = 0; c < Case.Width; ++c) {
        const auto [Column, Row] = Case.Source(c, r);
        const uint8_t* Expected = Column < 0 ? kBlack : Original.ScanLine(Row) + Column * 3;
        EXPECT_EQ(0, std::memcmp(Image.ScanLine(r) + c * 3, Expected, 3)) << "column " << c << ", row " << r;
      }
      if (Case.KeepsPadding && Image.PadBytes() > 0) {
        EXPECT_EQ(Image.ScanLine(r)[Case.Width * 3], 0xA0 + r) << "padding of row " << r;
      }
    }
    if (Case.SelfInverse) {
      // Run on the result of the first pass, so an operation that moves some pixels twice, for
      // example by going past the middle, is also noticed here.
      Case.Apply(Image);
      EXPECT_EQ(PixelBytes(Image), PixelBytes(Original));
    }
  }
  TCamImage Empty;  // nothing to move, and nothing breaks
  Empty.MirrorHorizontal();
  Empty.FlipVertical();
  Empty.Rotate(0, 0, 45.0);
  EXPECT_EQ(Empty.Height(), 0);
}

// ---------------------------------------------------------------------------
// Files and clipboard

namespace {

// Writes the low byte first, as BMP files store numbers: 78 in four bytes becomes 4E 00 00 00.
// With Size 2 the upper half of the value is dropped. The bytes must already exist in the string.
void PutLE(std::string& Bytes, size_t At, uint32_t Value, int Size) {
  for (int i = 0; i < Size; ++i) Bytes[At + i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// Nothing checks that the members agree, which lets the tests build contradictory files, such as
// 8-bit pixels with no colour table. A negative Height asks for a file stored top row first.
// Pixels has to include the row padding.
struct TBmpLayout {
  int Width, Height, Bits;
  uint32_t Compression;
  std::vector<uint32_t> Palette;  // 0x00RRGGBB entries
  std::vector<uint32_t> Masks;    // red, green, blue for bit fields
  std::string Pixels;             // exactly as stored in the file
};

// Builds a BMP file with a 40-byte header.
std::string MakeBmp(const TBmpLayout& Layout) {
  const size_t Extra = Layout.Masks.size() * 4 + Layout.Palette.size() * 4;
  // 54 is the 14-byte file header plus the 40-byte picture header. Fields that are not set below,
  // such as the size of the pixel data, stay zero. A table of four colours moves the pixels to 54
  // + 16 = 70, and that is the offset written at byte 10.
  std::string Bytes(54 + Extra, '\0');
  Bytes[0] = 'B'; Bytes[1] = 'M';
  PutLE(Bytes, 2, static_cast<uint32_t>(Bytes.size() + Layout.Pixels.size()), 4);
  PutLE(Bytes, 10, static_cast<uint32_t>(54 + Extra), 4);
  PutLE(Bytes, 14, 40, 4);
  PutLE(Bytes, 18, static_cast<uint32_t>(Layout.Width), 4);
  // A negative height goes through the cast as two's complement, so -2 is stored as FE FF FF FF.
  PutLE(Bytes, 22, static_cast<uint32_t>(Layout.Height), 4);
  PutLE(Bytes, 26, 1, 2);
  PutLE(Bytes, 28, static_cast<uint32_t>(Layout.Bits), 2);
  PutLE(Bytes, 30, Layout.Compression, 4);
  PutLE(Bytes, 46, static_cast<uint32_t>(Layout.Palette.size()), 4);
  size_t At = 54;
  // The order counts: the bit field masks stand directly after the header and the colour table
  // follows them.
  for (uint32_t Mask : Layout.Masks) { PutLE(Bytes, At, Mask, 4); At += 4; }
  for (uint32_t Colour : Layout.Palette) { PutLE(Bytes, At, Colour, 4); At += 4; }
  return Bytes + Layout.Pixels;
}

// Expected colours of a 2 x 2 picture, top row first, as 0x00BBGGRR.
struct TBmpCase {
  const char* Name;
  TBmpLayout Layout;
  TColor Expected[2][2];
};

// Written low byte first, 0xFF0000 becomes 00 00 FF 00, which is the blue, green, red, zero order
// of a BMP colour table.
const uint32_t kPalette[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};  // black, red, green, blue

}  // namespace

TEST(CamImageFiles, SaveToBmpFileWritesTheExactLayout) {
  QTemporaryDir Dir;
  TCamImage Image;
  FillPattern(Image, 3, 2);
  const std::string Path = Dir.filePath("p.bmp").toStdString();
  ASSERT_TRUE(Image.SaveToBmpFile(Path));
  const std::string Bytes = kxtest::ReadFileBytes(Path);
  // Three pixels take 9 bytes, padded to 12, so two rows make 24 and the file 78.
  ASSERT_EQ(Bytes.size(), 54u + 24u);
  std::string Expected(54, '\0');
  Expected[0] = 'B'; Expected[1] = 'M';
  PutLE(Expected, 2, 78, 4);
  PutLE(Expected, 10, 54, 4);
  PutLE(Expected, 14, 40, 4);
  PutLE(Expected, 18, 3, 4);
  PutLE(Expected, 22, 2, 4);
  PutLE(Expected, 26, 1, 2);
  PutLE(Expected, 28, 24, 2);
  // The file starts with stored row 0, the bottom one, and includes the padding. In memory that
  // row has the highest address, so the rows go out in the reverse of their address order.
  for (int r = 0; r < 2; ++r) Expected.append(reinterpret_cast<const char*>(Image.ScanLine(r)), 12);
  EXPECT_EQ(Bytes, Expected);
  // The clipboard-style form is the same data without the 14-byte file header, so both must stay
  // in step.
  EXPECT_EQ(Image.DibBytes(), Expected.substr(14));
  EXPECT_FALSE(Image.SaveToBmpFile(Dir.filePath("missing/p.bmp").toStdString()));
}

TEST(CamImageFiles, BmpRoundTripKeepsEveryByte) {
  QTemporaryDir Dir;
  const std::string Path = Dir.filePath("\xEC\xE0\xF1\xEA\xE0.bmp").toStdString();  // a Cyrillic name
  // The paddings are 1, 2, 1 and 0 bytes, which covers rows with and without a gap at their end.
  for (int Width : {1, 2, 5, 8}) {
    TCamImage Image, Loaded;
    FillPattern(Image, Width, 3);
    ASSERT_TRUE(Image.SaveToBmpFile(Path));
    ASSERT_TRUE(Loaded.LoadFromBmpFile(Path));
    EXPECT_EQ(Loaded.Width(), Width);
    EXPECT_EQ(Loaded.Height(), 3);
    EXPECT_EQ(PixelBytes(Loaded), PixelBytes(Image)) << Width;
  }
}

TEST(CamImageFiles, BmpDepthsAndOrdersAllBecomeTheSamePicture) {
  constexpr TColor R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255), K = 0, W = RGB(255, 255, 255);
  const std::vector<uint32_t> Pal(std::begin(kPalette), std::end(kPalette));
  // Each entry spells the same kind of picture in another encoding. In 5-5-5, 001F is blue, 03E0
  // green, 7C00 red; a full 31 must widen to 255, while a plain shift would give 248. In the 8-bit
  // run-length data 01 03 is one pixel of colour 3, 00 00 ends the line, 02 01 is two pixels of
  // colour 1, and 00 01 ends the picture. In the 4-bit form 02 32 is two pixels taken from the
  // halves 3 and 2.
  const TBmpCase Cases[] = {
      // Rows are stored bottom row first unless the height is negative.
      {"24-bit", {2, 2, 24, 0, {}, {}, std::string("\xFF\x00\x00\x00\xFF\x00\0\0"
                                                   "\x00\x00\xFF\xFF\xFF\xFF\0\0", 16)},
       {{R, W}, {B, G}}},
      {"24-bit top-down", {2, -2, 24, 0, {}, {}, std::string("\x00\x00\xFF\xFF\xFF\xFF\0\0"
                                                             "\xFF\x00\x00\x00\xFF\x00\0\0", 16)},
       {{R, W}, {B, G}}},
      {"32-bit", {2, 2, 32, 0, {}, {}, std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00"
                                                   "\x00\x00\xFF\x00\xFF\xFF\xFF\x00", 16)},
       {{R, W}, {B, G}}},
      {"8-bit palette", {2, 2, 8, 0, Pal, {}, std::string("\x03\x02\0\0\x01\x07\0\0", 8)},
       {{R, K}, {B, G}}},  // index 7 lies past the table: black
      {"4-bit palette", {2, 2, 4, 0, Pal, {}, std::string("\x32\0\0\0\x10\0\0\0", 8)}, {{R, K}, {B, G}}},
      {"1-bit palette", {2, 2, 1, 0, {0x000000, 0xFFFFFF}, {}, std::string("\x80\0\0\0\x40\0\0\0", 8)},
       {{K, W}, {W, K}}},
      {"16-bit 5-5-5", {2, 2, 16, 0, {}, {}, std::string("\x1F\x00\xE0\x03\x00\x7C\xFF\x7F", 8)},
       {{R, W}, {B, G}}},
      {"16-bit 5-6-5 fields", {2, 2, 16, 3, {}, {0xF800, 0x07E0, 0x001F},
                               std::string("\x1F\x00\xE0\x07\x00\xF8\xFF\xFF", 8)},
       {{R, W}, {B, G}}},
      {"8-bit run-length", {2, 2, 8, 1, Pal, {}, std::string("\x01\x03\x01\x02\x00\x00\x02\x01\x00\x01", 10)},
       {{R, R}, {B, G}}},
      {"4-bit run-length", {2, 2, 4, 2, Pal, {}, std::string("\x02\x32\x00\x00\x02\x11\x00\x01", 8)},
       {{R, R}, {B, G}}},
  };
  QTemporaryDir Dir;
  const std::string Path = Dir.filePath("in.bmp").toStdString();
  for (const TBmpCase& Case : Cases) {
    ASSERT_TRUE(kxtest::WriteFileBytes(Path, MakeBmp(Case.Layout)));
    // A picture of the same size keeps its store: every pixel must still be written.
    TCamImage Image;
    ASSERT_TRUE(Image.SetSize(2, 2));
    // White everywhere, so a black pixel that the loader skipped would show as white instead of
    // passing by chance.
    std::memset(Image.Bits(), 0xFF, static_cast<size_t>(Image.ImageSize()));
    ASSERT_TRUE(Image.LoadFromBmpFile(Path)) << Case.Name;
    ASSERT_EQ(Image.Width(), 2) << Case.Name;
    ASSERT_EQ(Image.Height(), 2) << Case.Name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(PixelAt(Image, x, y), Case.Expected[y][x]) << Case.Name << " at " << x << "," << y;
  }
}

TEST(CamImageFiles, BadBmpFilesLeaveTheImageUnchanged) {
  const TBmpLayout Good{2, 2, 24, 0, {}, {}, std::string(16, '\x40')};
  const std::string Valid = MakeBmp(Good);
  // Changes a single field in a copy of a valid file, so the refusal can be tied to that field.
  // The valid file has 54 + 16 = 70 bytes.
  auto Patched = [&](size_t At, uint32_t Value, int Size) {
    std::string Bytes = Valid;
    PutLE(Bytes, At, Value, Size);
    return Bytes;
  };
  // The most negative height has no positive counterpart in 32 bits, so negating it to get the row
  // count would overflow. A width of 16000 is within the limits, but its two rows would need 96000
  // bytes where the file has 16, so the size has to be compared with the data as well as with the
  // limits.
  const struct { const char* Name; std::string Bytes; } Cases[] = {
      {"empty", ""},
      {"too short", Valid.substr(0, 20)},
      {"not BM", "XY" + Valid.substr(2)},
      {"pixels cut short", Valid.substr(0, Valid.size() - 1)},
      {"huge width", Patched(18, 0x7FFFFFFF, 4)},
      {"huge height", Patched(22, 100000, 4)},
      {"most negative height", Patched(22, 0x80000000u, 4)},
      {"zero width", Patched(18, 0, 4)},
      {"zero height", Patched(22, 0, 4)},
      {"width fits, rows do not", Patched(18, 16000, 4)},
      {"header size 2000", Patched(14, 2000, 4)},
      {"header size 20", Patched(14, 20, 4)},
      {"pixel offset past the end", Patched(10, 0xFFFFFFF0u, 4)},
      {"7 bits", Patched(28, 7, 2)},
      {"JPEG compression", Patched(30, 4, 4)},
      {"run-length at 24 bits", Patched(30, 1, 4)},
      {"palette past the end", MakeBmp({2, 2, 8, 0, {}, {}, std::string(8, '\0')}).substr(0, 54)},
      {"colour table past the file", [] {
         std::string B = MakeBmp({2, 2, 8, 0, {}, {}, std::string(8, '\0')});
         PutLE(B, 46, 200, 4);  // claims 200 colours the file does not hold
         return B;
       }()},
  };
  QTemporaryDir Dir;
  const std::string Path = Dir.filePath("bad.bmp").toStdString();
  for (const auto& Case : Cases) {
    ASSERT_TRUE(kxtest::WriteFileBytes(Path, Case.Bytes));
    TCamImage Image;
    FillPattern(Image, 3, 2);
    const auto Before = PixelBytes(Image);
    EXPECT_FALSE(Image.LoadFromBmpFile(Path)) << Case.Name;
    EXPECT_EQ(Image.Width(), 3) << Case.Name;
    EXPECT_EQ(PixelBytes(Image), Before) << Case.Name;
  }
  TCamImage Image;
  EXPECT_FALSE(Image.LoadFromBmpFile(Dir.filePath("none.bmp").toStdString()));
}

TEST(CamImageFiles, RunLengthLiteralsAndMovesPlacePixels) {
  const std::vector<uint32_t> Pal(std::begin(kPalette), std::end(kPalette));
  // 4 x 2: bottom row a literal run of three (padded to a word), then a move one
  // right and one up, one pixel, and the end; skipped pixels stay black.
  const std::string Data("\x00\x03\x01\x02\x03\x00\x00\x02\x01\x01\x01\x01\x00\x01", 14);
  QTemporaryDir Dir;
  const std::string Path = Dir.filePath("rle.bmp").toStdString();
  // After the literal 01 02 03 comes one filler byte, because literals end on an even count. If it
  // were not skipped, the zero after it would pair with it as an end of line, and the next bytes
  // 02 01 would paint red at the top left, which is expected to be black.
  ASSERT_TRUE(kxtest::WriteFileBytes(Path, MakeBmp({4, 2, 8, 1, Pal, {}, Data})));
  TCamImage Image;
  ASSERT_TRUE(Image.LoadFromBmpFile(Path));
  EXPECT_EQ(PixelAt(Image, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(PixelAt(Image, 1, 1), RGB(0, 255, 0));
  EXPECT_EQ(PixelAt(Image, 2, 1), RGB(0, 0, 255));
  EXPECT_EQ(PixelAt(Image, 3, 1), 0u);
  EXPECT_EQ(PixelAt(Image, 3, 0), 0u);
  EXPECT_EQ(PixelAt(Image, 0, 0), 0u);
  EXPECT_EQ(PixelAt(Image, 1, 0), 0u);  // literal ended at x = 3, moved to x = 4: outside
}

TEST(CamImageFiles, HostileRunLengthDataStaysInsideThePicture) {
  const std::vector<uint32_t> Pal(std::begin(kPalette), std::end(kPalette));
  std::vector<std::string> Runs = {
      std::string("\xFF\x01\xFF\x01\xFF\x01", 6),          // runs far past the right edge
      std::string("\x00\x02\xFF\xFF\x05\x01", 6),          // a move far past the top
      std::string("\x00\xFF\x01\x02", 4),                   // a literal run longer than the data
      std::string("\x00\x00\x00\x00\x00\x00\x02\x01", 8),   // more lines than the picture
      std::string("\x00", 1),                               // half a pair
  };
  // Moves right add up past the largest integer column (8.4 million of them),
  // then a run: it must not land left of the picture.
  std::string& ManyMoves = Runs.emplace_back();
  // The largest int divided by 255 is 8421504, and the loop runs once more than that. The moves
  // add up to 8421505 * 255 = 2147483775, which is 128 past the largest int; a plain int column
  // would become negative and pass a test against the right edge alone.
  for (int i = 0; i <= std::numeric_limits<int>::max() / 255; ++i) ManyMoves.append("\x00\x02\xFF\x00", 4);
  ManyMoves.append("\x02\x01", 2);
  QTemporaryDir Dir;
  const std::string Path = Dir.filePath("rle.bmp").toStdString();
  for (const std::string& Data : Runs) {
    ASSERT_TRUE(kxtest::WriteFileBytes(Path, MakeBmp({2, 2, 8, 1, Pal, {}, Data})));
    TCamImage Image;
    // Faulty run-length data is not a failure: what lies outside is dropped, and loading succeeds
    // with the size from the header.
    EXPECT_TRUE(Image.LoadFromBmpFile(Path));
    EXPECT_EQ(Image.Width(), 2);
  }
}

TEST(CamImageFiles, HugeRunLengthHeaderIsRefusedBeforeAnythingIsAllocated) {
  TCamImage Image;
  FillPattern(Image, 3, 2);
  const auto Before = PixelBytes(Image);
  const long long Peak = kxtest::PeakResidentBytes();
  // Run-length data has no fixed length for a given size, so a short file cannot be refused for
  // holding too few rows. The limits on the claimed size have to catch it, and before the store is
  // allocated.
  EXPECT_FALSE(Image.LoadFromBmpFile(kxtest::TestDataPath("findings/huge-rle8.bmp")));
  EXPECT_LT(kxtest::PeakResidentBytes() - Peak, kRefusalMemoryBound);
  EXPECT_EQ(Image.Width(), 3);
  EXPECT_EQ(PixelBytes(Image), Before);
}

TEST(CamImageFiles, SaveToJpegFileWritesADecodablePicture) {
  QTemporaryDir Dir;
  TCamImage Image, Loaded;
  // Neither side is a multiple of 8, so the blocks at the right and at the bottom are partly
  // outside the picture, and the loaded size must not be rounded up to them.
  FillSmooth(Image, 33, 17);
  const std::string Path = Dir.filePath("p.jpg").toStdString();
  ASSERT_TRUE(Image.SaveToJpegFile(Path, 100));
  const std::string Bytes = kxtest::ReadFileBytes(Path);
  ASSERT_TRUE(Loaded.LoadFromJpeg(Bytes.data(), Bytes.size()));
  EXPECT_EQ(Loaded.Width(), 33);
  EXPECT_EQ(Loaded.Height(), 17);
  EXPECT_FALSE(Image.SaveToJpegFile(Dir.filePath("missing/p.jpg").toStdString(), 100));
  TCamImage Empty;
  // An empty picture encodes to no bytes, and this must be reported as a failure instead of
  // leaving a caller to believe that a picture was saved.
  EXPECT_FALSE(Empty.SaveToJpegFile(Dir.filePath("empty.jpg").toStdString(), 100));
}

TEST(CamImageFiles, CopyToClipboardPutsThePictureThere) {
  TCamImage Image;
  FillPattern(Image, 4, 3);
  Image.CopyToClipboard();
  const QImage Copied = QGuiApplication::clipboard()->image();
  // Asserted before the loop, which reads pixels by coordinates. An empty clipboard would
  // otherwise be read outside its picture.
  ASSERT_EQ(Copied.size(), QSize(4, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const QRgb Got = Copied.pixel(x, y);
      EXPECT_EQ(RGB(qRed(Got), qGreen(Got), qBlue(Got)), PixelAt(Image, x, y));
    }
}

namespace {

TEST(JpegScale, TheLargestScaleThatStillCoversTheTarget) {
  // The scale divides both sides, and both results must reach the target. For 320 x 240, a quarter
  // gives 320 x 180 and falls short in height, so a half is chosen. For 641 x 360 a half gives
  // 640, one column short, so the full size remains. A target without width gives 1, and 8 is the
  // largest answer however small the target is.
  const struct {
    int Width, Height, TargetWidth, TargetHeight, Expected;
  } cases[] = {
      {1280, 720, 320, 240, 2},  // 320 x 180 would be too low
      {1280, 720, 320, 180, 4},  {1280, 720, 160, 90, 8},  {1280, 720, 641, 360, 1},
      {1280, 720, 640, 360, 2},  {1279, 719, 160, 90, 8},  // sides round up: 160 x 90
      {1280, 720, 0, 240, 1},    {100, 100, 1, 1, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JpegScaleToCover(c.Width, c.Height, c.TargetWidth, c.TargetHeight), c.Expected)
        << c.Width << "x" << c.Height << " -> " << c.TargetWidth << "x" << c.TargetHeight;
}

TEST(JpegScale, ScaledDecodeRoundsEachSideUpAndKeepsTheColours) {
  TCamImage source;
  source.SetSize(99, 61);
  source.SetPen(psSolid, 1, RGB(200, 30, 30));
  // Pen and brush have the same colour, so the rectangle fills all of the picture. Without the pen
  // it would stop one pixel short on the right and at the bottom.
  source.SetBrush(bsSolid, 0, RGB(200, 30, 30));
  source.Rectangle(0, 0, 99, 61);
  const std::string jpeg = EncodeJpegToMemory(source, 95);
  for (int denominator : {1, 2, 4, 8, 3}) {
    TCamImage image;
    ASSERT_TRUE(image.LoadFromJpeg(jpeg.data(), jpeg.size(), denominator)) << denominator;
    // An unsupported scale falls back to full size and is no error. The sides are rounded up: at
    // 8, 99 x 61 becomes 13 x 8, and at 4 it becomes 25 x 16.
    const int d = denominator == 3 ? 1 : denominator;  // 3 is no scale of the codec
    EXPECT_EQ(image.Width(), (99 + d - 1) / d);
    EXPECT_EQ(image.Height(), (61 + d - 1) / d);
    // Samples the middle, and the integer division comes before the multiplication by 3, so the
    // offset lands on the first byte of a pixel.
    const uint8_t* pixel = image.ScanLine(image.Height() / 2) + image.Width() / 2 * 3;
    EXPECT_NEAR(pixel[2], 200, 6);
    EXPECT_NEAR(pixel[1], 30, 6);
  }
}

}  // namespace

namespace {

TEST(CamImageSwap, ExchangesPicturesWithoutTheirDrawingSettings) {
  TCamImage a, b;
  a.SetSize(4, 3);
  b.SetSize(2, 5);
  a.ScanLine(0)[0] = 11;
  b.ScanLine(0)[0] = 22;
  // Set before the swap and on one picture only, so that it can be seen whether the pen stays with
  // its object or travels with the pixels.
  a.SetPen(psSolid, 1, RGB(255, 0, 0));
  a.Swap(b);
  EXPECT_EQ(a.Width(), 2);
  EXPECT_EQ(a.Height(), 5);
  EXPECT_EQ(a.ScanLine(0)[0], 22);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(b.ScanLine(0)[0], 11);
  // Each draws into the pixels it now holds, with its own pen.
  a.Rectangle(0, 0, 2, 5);
  // The mask removes the alpha byte and leaves Qt's 0xRRGGBB order. Red here shows that the
  // drawing went to the pixels received in the swap, with the pen this object had before.
  EXPECT_EQ(a.Surface().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  // The other picture must not change: if the surface had stayed behind when the store was
  // exchanged, the rectangle would have been drawn into these pixels.
  EXPECT_EQ(b.ScanLine(0)[0], 11);
}

}  // namespace
