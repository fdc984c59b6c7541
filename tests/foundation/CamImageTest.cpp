#include "CamImage.h"

#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A deterministic picture where every pixel differs: blue = column, green = stored
// row, red = a mix, so misplaced pixels show.
void FillPattern(TCamImage& Image, int Width, int Height) {
  ASSERT_TRUE(Image.SetSize(Width, Height));
  for (int r = 0; r < Height; ++r) {
    uint8_t* Row = Image.ScanLine(r);
    for (int c = 0; c < Width; ++c) {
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
      Row[c * 3 + 0] = static_cast<uint8_t>(40 + c * 150 / Width);
      Row[c * 3 + 1] = static_cast<uint8_t>(60 + r * 120 / Height);
      Row[c * 3 + 2] = static_cast<uint8_t>(90 + (c + r) * 60 / (Width + Height));
    }
  }
}

std::vector<uint8_t> PixelBytes(const TCamImage& Image) {
  std::vector<uint8_t> Bytes;
  for (int r = 0; r < Image.Height(); ++r) {
    const uint8_t* Row = Image.ScanLine(r);
    Bytes.insert(Bytes.end(), Row, Row + Image.Width() * 3);
  }
  return Bytes;
}

bool AllZero(const TCamImage& Image) {
  for (uint8_t Byte : PixelBytes(Image)) {
    if (Byte != 0) return false;
  }
  return true;
}

std::string SmoothJpeg(int Width, int Height, int Quality = 90) {
  TCamImage Image;
  FillSmooth(Image, Width, Height);
  return EncodeJpegToMemory(Image, Quality);
}

// Offset of the start-of-frame segment (FF C0) in a baseline JPEG, or npos.
size_t FindStartOfFrame(const std::string& Jpeg) {
  return Jpeg.find(std::string("\xFF\xC0", 2));
}

void PutBigEndian16(std::string& Bytes, size_t At, int Value) {
  Bytes[At] = static_cast<char>((Value >> 8) & 0xFF);
  Bytes[At + 1] = static_cast<char>(Value & 0xFF);
}

}  // namespace

TEST(CamImage, NewImageIsEmpty) {
  TCamImage Image;
  EXPECT_EQ(Image.Width(), 0);
  EXPECT_EQ(Image.Height(), 0);
  EXPECT_EQ(Image.ImageSize(), 0);
  EXPECT_EQ(Image.Bits(), nullptr);
}

TEST(CamImage, RowSizeIsThreeBytesAPixelRoundedUpToFour) {
  static const struct { int Width, RowSize, PadBytes; } Cases[] = {
      {1, 4, 1}, {2, 8, 2}, {3, 12, 3}, {4, 12, 0}, {5, 16, 1}, {640, 1920, 0}, {641, 1924, 1}};
  for (const auto& Case : Cases) {
    TCamImage Image;
    ASSERT_TRUE(Image.SetSize(Case.Width, 3));
    EXPECT_EQ(Image.RowSize(), Case.RowSize) << Case.Width;
    EXPECT_EQ(Image.PadBytes(), Case.PadBytes) << Case.Width;
    EXPECT_EQ(Image.ImageSize(), Case.RowSize * 3) << Case.Width;
  }
}

TEST(CamImage, RowTableCountsStoredRowsBottomUpOverOneStore) {
  TCamImage Image;
  ASSERT_TRUE(Image.SetSize(5, 4));
  const uint8_t* Begin = Image.Bits();
  const uint8_t* End = Begin + Image.ImageSize();
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(Image.RowTable()[r], Image.ScanLine(r));
    EXPECT_GE(Image.ScanLine(r), Begin);
    EXPECT_LE(Image.ScanLine(r) + Image.RowSize(), End);
    if (r > 0) {
      EXPECT_EQ(Image.ScanLine(r - 1) - Image.ScanLine(r), Image.RowSize());
    }
  }
}

TEST(CamImage, SetSizeKeepsPixelsOnlyForTheSameSize) {
  TCamImage Image;
  FillPattern(Image, 6, 4);
  const auto Before = PixelBytes(Image);
  const uint8_t* Store = Image.Bits();
  ASSERT_TRUE(Image.SetSize(6, 4));
  EXPECT_EQ(Image.Bits(), Store);
  EXPECT_EQ(PixelBytes(Image), Before);

  static const struct { int Width, Height; } Others[] = {{7, 4}, {6, 5}, {4, 6}, {1, 1}};
  for (const auto& Size : Others) {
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
  Source.ResizeTo(Target);
  EXPECT_EQ(PixelBytes(Target), PixelBytes(Source));
}

TEST(CamImage, ResizeToSamplesTheMiddleOfEachStep) {
  // 4 x 2 -> 2 x 1: the step is 2 source pixels, sampled at half a step: columns 1 and 3, row 1.
  TCamImage Source, Target;
  FillPattern(Source, 4, 2);
  ASSERT_TRUE(Target.SetSize(2, 1));
  Source.ResizeTo(Target);
  EXPECT_EQ(0, std::memcmp(Target.ScanLine(0), Source.ScanLine(1) + 3, 3));
  EXPECT_EQ(0, std::memcmp(Target.ScanLine(0) + 3, Source.ScanLine(1) + 9, 3));

  // Enlarging 2 x 2 -> 4 x 4 repeats each pixel twice each way.
  FillPattern(Source, 2, 2);
  ASSERT_TRUE(Target.SetSize(4, 4));
  Source.ResizeTo(Target);
  for (int t = 0; t < 4; ++t) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(0, std::memcmp(Target.ScanLine(t) + c * 3, Source.ScanLine(t / 2) + (c / 2) * 3, 3))
          << t << "," << c;
    }
  }
}

TEST(CamImage, ResizeToOrFromAnEmptyPictureDoesNothing) {
  TCamImage Empty, Target;
  FillPattern(Target, 3, 3);
  const auto Before = PixelBytes(Target);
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
  EXPECT_EQ(0, std::memcmp(Copy.Bits(), Source.Bits(), static_cast<size_t>(Source.ImageSize())));
  Copy.Assign(Copy);
  EXPECT_EQ(PixelBytes(Copy), PixelBytes(Source));
}

TEST(IsCompleteJpeg, AcceptsOnlyStartMarkerThroughEndMarker) {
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
  EXPECT_FALSE(IsCompleteJpeg(nullptr, 10));
}

TEST(IsCompleteJpeg, ShortDataIsNotReadPastItsEnd) {
  // A heap block of exactly 3 bytes: a read past it fails under AddressSanitizer.
  auto* Three = static_cast<uint8_t*>(std::malloc(3));
  Three[0] = 0xFF; Three[1] = 0xD8; Three[2] = 0xD9;
  EXPECT_FALSE(IsCompleteJpeg(Three, 3));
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

  const std::string Cases[] = {std::string("\xFF\xD8\xFF\xD9", 4), std::string(100, 'x'),
                               Jpeg.substr(0, 20)};
  for (const std::string& Bad : Cases) {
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
  for (size_t i = 0; i < A.size(); ++i) Worst = std::max(Worst, std::abs(A[i] - B[i]));
  EXPECT_LE(Worst, 6);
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
  const uint8_t* Bottom = Decoded.ScanLine(4) + 12;
  const uint8_t* Top = Decoded.ScanLine(28) + 12;
  EXPECT_GT(Bottom[0], 240); EXPECT_LT(Bottom[2], 15);
  EXPECT_GT(Top[2], 240);    EXPECT_LT(Top[0], 15);

  // The same picture through Qt's reader, which counts rows from the top.
  QImage Qt = QImage::fromData(QByteArray(Jpeg.data(), static_cast<int>(Jpeg.size())), "JPG");
  ASSERT_FALSE(Qt.isNull());
  EXPECT_GT(qRed(Qt.pixel(12, 3)), 240);
}

TEST(LoadFromJpeg, GreyPictureComesOutAsThreeEqualChannels) {
  QImage Grey(16, 8, QImage::Format_Grayscale8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) Grey.scanLine(y)[x] = static_cast<uchar>(x * 16);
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
  EXPECT_NEAR(Image.ScanLine(3)[15 * 3], 240, 4);
}

TEST(LoadFromJpeg, BadHeaderLeavesSizeAndPixelsUnchanged) {
  const std::string Good = SmoothJpeg(40, 24);
  const size_t Frame = FindStartOfFrame(Good);
  ASSERT_NE(Frame, std::string::npos);

  std::string Huge = Good;  // a start-of-frame claiming 60000 x 60000 pixels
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
  const size_t Body = Scan + 20;  // past the scan header
  ASSERT_LT(Body, Good.size() - 10);
  std::string Flipped = Good;
  for (size_t i = Body; i < Good.size() - 2; i += 7) Flipped[i] = static_cast<char>(~Flipped[i]);
  const std::string Cases[] = {Good.substr(0, (Body + Good.size()) / 2), Good.substr(0, Good.size() - 2),
                               Flipped};
  for (const std::string& Damaged : Cases) {
    // An exact-size heap copy, so AddressSanitizer sees any read past the end.
    std::vector<char> Exact(Damaged.begin(), Damaged.end());
    TCamImage Image;
    FillPattern(Image, 5, 3);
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
  EXPECT_EQ(Image.Bits(), Store);
}

TEST(EncodeJpegToMemory, EmptyPictureGivesNoBytes) {
  TCamImage Image;
  EXPECT_TRUE(EncodeJpegToMemory(Image, 80).empty());
}
