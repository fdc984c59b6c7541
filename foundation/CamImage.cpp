#include "CamImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "JpegCodec.h"

namespace {

// A surface of 96 dots per inch, in the dots-per-metre unit of QImage.
constexpr int kDotsPerMetre96 = 3780;

int RowSizeFor(int Width) { return ((Width * 24 + 31) / 32) * 4; }

}  // namespace

TCamImage::TCamImage() : FBits(nullptr, std::free) {}

TCamImage::~TCamImage() = default;

void TCamImage::FreeStore() {
  FSurface = QImage();
  FRows.clear();
  FBits.reset();
  FWidth = FHeight = FRowSize = 0;
}

bool TCamImage::SetSize(int Width, int Height) {
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Width == FWidth && Height == FHeight) return true;
  if (Width > kMaxImageSide || Height > kMaxImageSide) return false;

  const int NewRowSize = RowSizeFor(Width);
  const size_t Bytes = static_cast<size_t>(NewRowSize) * static_cast<size_t>(Height);
  uint8_t* NewBits = nullptr;
  if (Bytes > 0) {
    // calloc: a fresh store is black, and large ones come as zero pages for free.
    NewBits = static_cast<uint8_t*>(std::calloc(Bytes, 1));
    if (NewBits == nullptr) return false;
  }
  FreeStore();
  FBits.reset(NewBits);
  FWidth = Width;
  FHeight = Height;
  FRowSize = NewRowSize;
  // Memory holds the top row first; stored row r (counted from the bottom) is
  // memory row Height - 1 - r.
  FRows.resize(static_cast<size_t>(Height));
  for (int r = 0; r < Height; ++r) {
    FRows[static_cast<size_t>(r)] =
        NewBits == nullptr ? nullptr : NewBits + static_cast<size_t>(Height - 1 - r) * NewRowSize;
  }
  if (NewBits != nullptr) {
    FSurface = QImage(NewBits, Width, Height, NewRowSize, QImage::Format_BGR888);
    FSurface.setDotsPerMeterX(kDotsPerMetre96);
    FSurface.setDotsPerMeterY(kDotsPerMetre96);
  }
  return true;
}

bool TCamImage::LoadFromJpeg(const void* Data, size_t Size) {
  TJpegDecoder Decoder(static_cast<const uint8_t*>(Data), Size);
  if (!Decoder.ReadHeader()) return false;
  if (Decoder.Width() > kMaxImageSide || Decoder.Height() > kMaxImageSide) return false;
  // Starting the codec before resizing means a picture it cannot give as colour
  // (CMYK, say) is refused like a bad header, and the last good picture stays.
  if (!Decoder.Start()) return false;
  if (!SetSize(Decoder.Width(), Decoder.Height())) return false;
  if (FHeight == 0 || FWidth == 0) return true;
  // A body that fails part way leaves what the codec wrote; that is not an error here.
  Decoder.DecodeBgr(ScanLine(FHeight - 1), FRowSize);
  return true;
}

void TCamImage::ResizeTo(TCamImage& Target) const {
  if (&Target == this || FWidth == 0 || FHeight == 0 || Target.FWidth == 0 || Target.FHeight == 0) {
    return;
  }
  // Nearest neighbour in 16.16 fixed point, sampling the middle of each step.
  // Sides are at most 2^14, so every product below stays within 32 bits.
  const uint32_t StepX = (static_cast<uint32_t>(FWidth) << 16) / static_cast<uint32_t>(Target.FWidth);
  const uint32_t StepY = (static_cast<uint32_t>(FHeight) << 16) / static_cast<uint32_t>(Target.FHeight);
  const uint32_t TargetWidth = static_cast<uint32_t>(Target.FWidth);
  for (int t = 0; t < Target.FHeight; ++t) {
    const uint32_t SourceRow = (StepY / 2 + static_cast<uint32_t>(t) * StepY) >> 16;
    const uint8_t* Source = FRows[SourceRow];
    uint8_t* Dest = Target.FRows[static_cast<size_t>(t)];
    uint32_t X = StepX / 2;
    for (uint32_t c = 0; c < TargetWidth; ++c, X += StepX, Dest += 3) {
      const uint8_t* Pixel = Source + (X >> 16) * 3;
      Dest[0] = Pixel[0];
      Dest[1] = Pixel[1];
      Dest[2] = Pixel[2];
    }
  }
}

void TCamImage::Assign(const TCamImage& Source) {
  if (&Source == this) return;
  if (!SetSize(Source.FWidth, Source.FHeight)) return;
  if (ImageSize() > 0) std::memcpy(FBits.get(), Source.FBits.get(), static_cast<size_t>(ImageSize()));
}

bool IsCompleteJpeg(const void* Data, size_t Size) {
  if (Data == nullptr || Size < 4) return false;
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  // The last byte D9 from the end (positions Size - 1 down to 3) must close an FF D9 marker.
  for (size_t i = Size - 1; i >= 3; --i) {
    if (Bytes[i] == 0xD9) return Bytes[0] == 0xFF && Bytes[1] == 0xD8 && Bytes[i - 1] == 0xFF;
  }
  return false;
}

bool GetJpegSize(const void* Data, size_t Size, int& Width, int& Height) {
  if (Data == nullptr || Size < 4) return false;
  TJpegDecoder Decoder(static_cast<const uint8_t*>(Data), Size);
  if (!Decoder.ReadHeader()) return false;
  Width = Decoder.Width();
  Height = Decoder.Height();
  return true;
}

std::string EncodeJpegToMemory(const TCamImage& Image, int Quality) {
  if (Image.Width() == 0 || Image.Height() == 0) return {};
  return EncodeJpegBgr(Image.ScanLine(Image.Height() - 1), Image.RowSize(), Image.Width(),
                       Image.Height(), Quality);
}
