#include "CamImage.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

#include "ByteOrder.h"
#include "Encoding.h"
#include "JpegCodec.h"
#include "ScreenPixels.h"

// Every picture an image may hold decodes within the codec's memory limit, even
// progressive ones (6 bytes of coefficients a pixel).
static_assert(kJpegDecoderMemoryLimit >= 6 * kMaxImageArea + (16L << 20));

namespace {

// A surface of 96 dots per inch, in the dots-per-metre unit of QImage.
constexpr int kDotsPerMetre96 = 3780;

// Bytes allocated past the pixel store, so that a pixel can be read as a 4-byte word.
constexpr size_t kStoreSlack = 4;
// Size of a font selected with height 0.
constexpr int kDefaultFontPixels = 13;
// Largest font height taken, in pixels; larger requests are cut to it.
constexpr int kMaxFontPixels = 4096;
// Longest face name the system keeps (31 characters and a terminator).
constexpr size_t kMaxFaceNameLength = 31;

int RowSizeFor(int Width) { return ((Width * 24 + 31) / 32) * 4; }

QColor ToQColor(TColor Color) {
  return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                static_cast<int>((Color >> 16) & 0xFF));
}

// Text as the surface shows it: Unicode, with CR LF and lone CR as line breaks.
QString ToDrawnText(const std::string& Text) {
  QString Result = AnsiToQString(Text);
  Result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Result;
}

bool WriteWholeFile(const std::string& FileName, const std::string& Bytes) {
  FILE* File = std::fopen(ToFsPath(FileName).c_str(), "wb");
  if (File == nullptr) return false;
  const bool Written = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  return (std::fclose(File) == 0) && Written;
}

}  // namespace

TCamImage::TCamImage() : FBits(nullptr, std::free) {
  FFont.setPixelSize(kDefaultFontPixels);
  FDefaultMetrics = std::make_unique<QFontMetrics>(FFont);
}

TCamImage::~TCamImage() = default;

QImage& TCamImage::Surface() {
  // A shared QImage would copy itself away from the store when painted on, and
  // the drawing would be lost: wrap the store afresh whenever someone holds a copy.
  if (!FSurface.isNull() && !FSurface.isDetached()) WrapStore();
  return FSurface;
}

void TCamImage::WrapStore() {
  FSurface = QImage(FBits.get(), FWidth, FHeight, FRowSize, QImage::Format_BGR888);
  FSurface.setDotsPerMeterX(kDotsPerMetre96);
  FSurface.setDotsPerMeterY(kDotsPerMetre96);
}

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
  if (!FitsImageLimits(Width, Height)) return false;

  const int NewRowSize = RowSizeFor(Width);
  const size_t Bytes = static_cast<size_t>(NewRowSize) * static_cast<size_t>(Height);
  uint8_t* NewBits = nullptr;
  if (Bytes > 0) {
    // calloc: a fresh store is black, and large ones come as zero pages for free.
    NewBits = static_cast<uint8_t*>(std::calloc(Bytes + kStoreSlack, 1));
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
  if (NewBits != nullptr) WrapStore();
  return true;
}

bool TCamImage::LoadFromJpeg(const void* Data, size_t Size) { return LoadFromJpeg(Data, Size, 1); }

bool TCamImage::LoadFromJpeg(const void* Data, size_t Size, int ScaleDenominator) {
  TJpegDecoder Decoder(static_cast<const uint8_t*>(Data), Size);
  if (!Decoder.ReadHeader()) return false;
  // Refused by its header, before the codec allocates anything for it.
  if (!FitsImageLimits(Decoder.Width(), Decoder.Height())) return false;
  Decoder.SetScaleDenominator(ScaleDenominator);
  // Starting the codec before resizing means a picture it cannot give as colour
  // (CMYK, say) is refused like a bad header, and the last good picture stays.
  if (!Decoder.Start()) return false;
  if (!SetSize(Decoder.OutputWidth(), Decoder.OutputHeight())) return false;
  if (FHeight == 0 || FWidth == 0) return true;
  // A body that fails part way leaves what the codec wrote; that is not an error here.
  Decoder.DecodeBgr(ScanLine(FHeight - 1), FRowSize);
  return true;
}

int JpegScaleToCover(int Width, int Height, int TargetWidth, int TargetHeight) {
  if (TargetWidth <= 0 || TargetHeight <= 0) return 1;
  for (int denominator : {8, 4, 2})
    if ((Width + denominator - 1) / denominator >= TargetWidth &&
        (Height + denominator - 1) / denominator >= TargetHeight)
      return denominator;
  return 1;
}

void TCamImage::ResizeTo(TCamImage& Target) const {
  if (&Target == this || FWidth == 0 || FHeight == 0 || Target.FWidth == 0 || Target.FHeight == 0) {
    return;
  }
  // Nearest neighbour in 16.16 fixed point, sampling the middle of each step.
  // Sides are at most 2^14, so every product below stays within 32 bits, and a
  // pixel's byte offset in its row (at most 3 x (2^14 - 1)) within 16 bits.
  static_assert(3 * (kMaxImageSide - 1) <= UINT16_MAX);
  const uint32_t StepX = (static_cast<uint32_t>(FWidth) << 16) / static_cast<uint32_t>(Target.FWidth);
  const uint32_t StepY = (static_cast<uint32_t>(FHeight) << 16) / static_cast<uint32_t>(Target.FHeight);
  const int Columns = Target.FWidth;
  // The source offset of every target column, worked out once instead of once
  // per row; on the stack, since pixel operations allocate nothing.
  uint16_t Offsets[kMaxImageSide];
  for (uint32_t c = 0, X = StepX / 2; c < static_cast<uint32_t>(Columns); ++c, X += StepX) {
    Offsets[c] = static_cast<uint16_t>((X >> 16) * 3);
  }
  const size_t RowBytes = static_cast<size_t>(Columns) * 3;
  uint32_t PreviousRow = UINT32_MAX;
  for (int t = 0; t < Target.FHeight; ++t) {
    const uint32_t SourceRow = (StepY / 2 + static_cast<uint32_t>(t) * StepY) >> 16;
    uint8_t* Dest = Target.FRows[static_cast<size_t>(t)];
    if (SourceRow == PreviousRow) {  // enlarging: the row repeats the one before
      std::memcpy(Dest, Target.FRows[static_cast<size_t>(t) - 1], RowBytes);
      continue;
    }
    PreviousRow = SourceRow;
    const uint8_t* Source = FRows[SourceRow];
    // Pixels move as 4-byte words whose last byte the next pixel overwrites; the
    // row's last pixel moves as 3 bytes so nothing past it changes. A word read
    // from a row's last pixel takes one byte beyond it, which the store's slack
    // keeps inside the allocation.
    int c = 0;
#pragma GCC unroll 4
    for (; c < Columns - 1; ++c) std::memcpy(Dest + c * 3, Source + Offsets[c], 4);
    std::memcpy(Dest + c * 3, Source + Offsets[c], 3);
  }
}

void TCamImage::Assign(const TCamImage& Source) {
  if (&Source == this) return;
  if (!SetSize(Source.FWidth, Source.FHeight)) return;
  if (ImageSize() > 0) std::memcpy(FBits.get(), Source.FBits.get(), static_cast<size_t>(ImageSize()));
}

void TCamImage::Swap(TCamImage& Other) {
  std::swap(FWidth, Other.FWidth);
  std::swap(FHeight, Other.FHeight);
  std::swap(FRowSize, Other.FRowSize);
  std::swap(FBits, Other.FBits);
  std::swap(FRows, Other.FRows);
  FSurface.swap(Other.FSurface);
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

// ---------------------------------------------------------------------------
// Drawing surface

void TCamImage::SetPen(int Style, int Width, TColor Color) {
  FPenStyle = (Style >= psSolid && Style <= psInsideFrame) ? Style : psSolid;
  FPenWidth = std::max(Width, 1);
  FPenColor = Color;
}

void TCamImage::SetBrush(int Style, int Hatch, TColor Color) {
  FBrushStyle = (Style >= bsSolid && Style <= bsHatched) ? Style : bsSolid;
  FBrushHatch = (Hatch >= hsHorizontal && Hatch <= hsDiagCross) ? Hatch : hsHorizontal;
  FBrushColor = Color;
}

void TCamImage::SetFont(const std::string& FaceName, int Height) {
  SelectFont(FaceName, 0, Height, 0, false, false, false);
}

void TCamImage::SetFontEx(const std::string& FaceName, int Width, int Height, int Weight,
                          bool Italic, bool Underline, bool StrikeOut) {
  SelectFont(FaceName, Width, Height, Weight, Italic, Underline, StrikeOut);
}

void TCamImage::SelectFont(const std::string& FaceName, int Width, int Height, int Weight,
                           bool Italic, bool Underline, bool StrikeOut) {
  const std::string Face = FaceName.substr(0, kMaxFaceNameLength);
  for (auto& Choice : FFontChoices) {
    if (Choice->FaceName == Face && Choice->Width == Width && Choice->Height == Height &&
        Choice->Weight == Weight && Choice->Italic == Italic && Choice->Underline == Underline &&
        Choice->StrikeOut == StrikeOut) {
      FFontChoice = Choice.get();
      FFont = Choice->Font;
      return;
    }
  }
  QFont Font(AnsiToQString(Face));
  Font.setWeight(static_cast<QFont::Weight>(Weight <= 0 ? 400 : std::min(Weight, 1000)));
  Font.setItalic(Italic);
  Font.setUnderline(Underline);
  Font.setStrikeOut(StrikeOut);
  // A negative height is the character (em) height; a positive one is the cell
  // height, ascent plus descent, which a font's em size is scaled to.
  if (Height < 0) {
    Font.setPixelSize(Height < -kMaxFontPixels ? kMaxFontPixels : -Height);
  } else if (Height > 0) {
    const int Cell = std::min(Height, kMaxFontPixels);
    Font.setPixelSize(Cell);
    const int Measured = QFontMetrics(Font).height();
    if (Measured > 0) Font.setPixelSize(std::max(1, (Cell * Cell + Measured / 2) / Measured));
  } else {
    Font.setPixelSize(kDefaultFontPixels);
  }
  // Width is the average character width; Qt stretches relative to the natural one.
  if (Width > 0) {
    const int Natural = QFontMetrics(Font).averageCharWidth();
    if (Natural > 0) Font.setStretch(std::clamp((Width * 100 + Natural / 2) / Natural, 1, 4000));
  }
  // A handful of fonts per picture is usual; a caller cycling through many
  // starts the store afresh rather than letting it grow.
  constexpr size_t kMaxFontChoices = 8;
  if (FFontChoices.size() >= kMaxFontChoices) FFontChoices.clear();
  FFontChoices.push_back(std::make_unique<TFontChoice>(
      TFontChoice{Face, Width, Height, Weight, Italic, Underline, StrikeOut, Font, QFontMetrics(Font), {}}));
  FFontChoice = FFontChoices.back().get();
  FFont = Font;
}

TColor TCamImage::SetTextColor(TColor Color) { return std::exchange(FTextColor, Color); }

TColor TCamImage::SetBkColor(TColor Color) { return std::exchange(FBkColor, Color); }

int TCamImage::SetBkMode(int Mode) {
  if (Mode != bkTransparent && Mode != bkOpaque) return FBkMode;
  return std::exchange(FBkMode, Mode);
}

void TCamImage::FillSolid(int Left, int Top, int Right, int Bottom, TColor Color) {
  // Top-down, right and bottom exclusive, clipped to the picture.
  Left = std::max(Left, 0);
  Top = std::max(Top, 0);
  Right = std::min(Right, FWidth);
  Bottom = std::min(Bottom, FHeight);
  if (Left >= Right || Top >= Bottom) return;
  const uint8_t Blue = static_cast<uint8_t>(Color >> 16), Green = static_cast<uint8_t>(Color >> 8),
                Red = static_cast<uint8_t>(Color);
  for (int y = Top; y < Bottom; ++y) {
    uint8_t* Pixel = ScanLine(FHeight - 1 - y) + Left * 3;
    for (int x = Left; x < Right; ++x, Pixel += 3) {
      Pixel[0] = Blue;
      Pixel[1] = Green;
      Pixel[2] = Red;
    }
  }
}

void TCamImage::Rectangle(int Left, int Top, int Right, int Bottom) {
  if (FSurface.isNull()) return;
  if (Right < Left) std::swap(Left, Right);
  if (Bottom < Top) std::swap(Top, Bottom);
  const bool HasPen = FPenStyle != psClear;
  // Solid fills and solid frames are written straight into the pixels: exact and
  // cheap, which matters for the many small frames of motion marks. Hatches and
  // dashes go through QPainter.
  if (FBrushStyle != bsClear) {
    // Without a pen the filled area loses its last column and row as well.
    const int Less = HasPen ? 0 : 1;
    if (FBrushStyle == bsSolid) {
      FillSolid(Left, Top, Right - Less, Bottom - Less, FBrushColor);
    } else {
      static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      QPainter Painter(&Surface());
      const QRect Area(Left, Top, Right - Left - Less, Bottom - Top - Less);
      if (FBkMode == bkOpaque) Painter.fillRect(Area, ToQColor(FBkColor));  // the gaps between hatch lines
      Painter.fillRect(Area, QBrush(ToQColor(FBrushColor), kHatches[FBrushHatch]));
    }
  }
  if (!HasPen || Right - Left < 1 || Bottom - Top < 1) return;

  if (FPenWidth <= 1 && FPenStyle != psSolid && FPenStyle != psInsideFrame) {
    static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                           Qt::DashDotDotLine};
    QPainter Painter(&Surface());
    Painter.setPen(QPen(ToQColor(FPenColor), 0, kStyles[FPenStyle]));  // cosmetic: one pixel wide
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1));
    return;
  }
  // Solid frame of the pen's width, centred on the border line (inside it for
  // inside-frame pens), as four bands.
  const int W = FPenWidth;
  const int Out = FPenStyle == psInsideFrame ? 0 : (W - 1) / 2;
  const int L = Left - Out, T = Top - Out, R = Right + Out, B = Bottom + Out;  // exclusive
  FillSolid(L, T, R, std::min(T + W, B), FPenColor);
  FillSolid(L, std::max(B - W, T), R, B, FPenColor);
  FillSolid(L, T, std::min(L + W, R), B, FPenColor);
  FillSolid(std::max(R - W, L), T, R, B, FPenColor);
}

void TCamImage::TextOut(int X, int Y, const std::string& Text) {
  if (FSurface.isNull() || Text.empty()) return;
  const QString Drawn = AnsiToQString(Text);
  const QFontMetrics& Metrics = this->Metrics();
  QPainter Painter(&Surface());
  if (FBkMode == bkOpaque) {
    Painter.fillRect(QRect(X, Y, Advance(Text, &Drawn), Metrics.height()), ToQColor(FBkColor));
  }
  Painter.setFont(FFont);
  Painter.setPen(ToQColor(FTextColor));
  Painter.drawText(QPoint(X, Y + Metrics.ascent()), Drawn);
}

int TCamImage::DrawText(const std::string& Text, TRect& Rect, unsigned Format) {
  const QString Drawn = ToDrawnText(Text);
  int Flags = (Format & dtCenter) ? Qt::AlignHCenter : (Format & dtRight) ? Qt::AlignRight : Qt::AlignLeft;
  // Vertical placement applies to single lines only, as on the system.
  if ((Format & dtSingleLine) && (Format & dtVCenter)) Flags |= Qt::AlignVCenter;
  else if ((Format & dtSingleLine) && (Format & dtBottom)) Flags |= Qt::AlignBottom;
  else Flags |= Qt::AlignTop;
  if (Format & dtWordBreak) Flags |= Qt::TextWordWrap;
  if (Format & dtSingleLine) Flags |= Qt::TextSingleLine;
  if (Format & dtExpandTabs) Flags |= Qt::TextExpandTabs;
  if (Format & dtNoClip) Flags |= Qt::TextDontClip;
  if (!(Format & dtNoPrefix)) Flags |= Qt::TextShowMnemonic;

  const QRect Area(QPoint(Rect.Left, Rect.Top), QPoint(Rect.Right - 1, Rect.Bottom - 1));
  const QRect Bounds = Metrics().boundingRect(Area, Flags, Drawn);
  if (Format & dtCalcRect) {
    Rect.Right = Rect.Left + Bounds.width();
    Rect.Bottom = Rect.Top + Bounds.height();
    return Bounds.height();
  }
  if (FSurface.isNull() || Drawn.isEmpty()) return Drawn.isEmpty() ? 0 : Bounds.height();
  QPainter Painter(&Surface());
  if (!(Format & dtNoClip)) Painter.setClipRect(Area);
  if (FBkMode == bkOpaque) Painter.fillRect(Bounds, ToQColor(FBkColor));
  Painter.setFont(FFont);
  Painter.setPen(ToQColor(FTextColor));
  Painter.drawText(Area, Flags, Drawn);
  return Bounds.height();
}

int TCamImage::TextWidth(const std::string& Text) const { return Advance(Text); }

int TCamImage::Advance(const std::string& Text, const QString* Drawn) const {
  TMeasuredText& Measured = FFontChoice ? FFontChoice->Measured : FDefaultMeasured;
  if (Measured.Width < 0 || Measured.Text != Text) {
    Measured.Width = Metrics().horizontalAdvance(Drawn ? *Drawn : AnsiToQString(Text));
    Measured.Text = Text;
  }
  return Measured.Width;
}

int TCamImage::TextHeight(const std::string&) const { return Metrics().height(); }

void TCamImage::Draw(QPainter& Target, int X, int Y) const {
  if (!FSurface.isNull()) Target.drawImage(QPoint(X, Y), FSurface);
}

namespace {

bool IsScreenFormat(QImage::Format Format) {
  return Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32 ||
         Format == QImage::Format_ARGB32_Premultiplied;
}

// Whether V is a whole device pixel coordinate, well inside what the raster engine takes.
bool IsWholePixel(qreal V) { return V == std::trunc(V) && std::abs(V) <= (1 << 28); }

// The 32-bit picture Painter draws into, when a picture may be written into
// its pixels directly with the same result as drawing it: the raster engine on
// an unshared image, no clip or opacity of the painter's own, and Rect landing
// on whole pixels of the image (moved, or also scaled, as a screen of more than
// one pixel a unit scales it). Covered is Rect in the image's pixels, Clip what
// the painter may touch there (the window system's dirty region; empty: all).
QImage* DirectScreen(QPainter& Painter, const QRect& Rect, QRect& Covered, QRegion& Clip) {
  QPaintEngine* Engine = Painter.paintEngine();
  if (Engine == nullptr || Engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* Device = Engine->paintDevice();
  if (Device == nullptr || Device->devType() != QInternal::Image) return nullptr;
  auto* Image = static_cast<QImage*>(Device);
  if (!IsScreenFormat(Image->format()) || !Image->isDetached()) return nullptr;
  const QTransform& Transform = Painter.deviceTransform();
  if (Transform.type() > QTransform::TxScale || Transform.m11() <= 0 || Transform.m22() <= 0) return nullptr;
  const QRectF Mapped = Transform.mapRect(QRectF(Rect));
  if (!IsWholePixel(Mapped.left()) || !IsWholePixel(Mapped.top()) || !IsWholePixel(Mapped.right()) ||
      !IsWholePixel(Mapped.bottom()))
    return nullptr;
  if (Painter.hasClipping() || Painter.opacity() != 1.0 ||
      (Painter.compositionMode() != QPainter::CompositionMode_SourceOver &&
       Painter.compositionMode() != QPainter::CompositionMode_Source))
    return nullptr;
  Covered = QRect(QPoint(static_cast<int>(Mapped.left()), static_cast<int>(Mapped.top())),
                  QPoint(static_cast<int>(Mapped.right()) - 1, static_cast<int>(Mapped.bottom()) - 1));
  Clip = Engine->systemClip();
  return Image;
}

}  // namespace

bool TCamImage::StretchToScreen(QImage& Target, const QRect& Rect, const QRegion& Clip) const {
  if (!IsScreenFormat(Target.format())) return false;
  const QRegion Area = (Clip.isEmpty() ? QRegion(Target.rect()) : Clip & Target.rect()) & Rect;
  if (Area.isEmpty() || FWidth == 0 || FHeight == 0) return true;
  // The rule of ResizeTo: 16.16 fixed point, the middle of each step, rows
  // counted from the bottom of the rectangle as stored rows are.
  const uint32_t StepX = (static_cast<uint32_t>(FWidth) << 16) / static_cast<uint32_t>(Rect.width());
  const uint32_t StepY = (static_cast<uint32_t>(FHeight) << 16) / static_cast<uint32_t>(Rect.height());
  const bool SameWidth = Rect.width() == FWidth;
  const QRect Span = Area.boundingRect();
  std::vector<uint32_t> Offsets;
  if (!SameWidth) {
    // Byte offsets in a source row of the columns the area spans.
    Offsets.resize(static_cast<size_t>(Span.width()));
    uint32_t X = StepX / 2 + static_cast<uint32_t>(Span.left() - Rect.left()) * StepX;
    for (uint32_t& Offset : Offsets) Offset = (X >> 16) * 3, X += StepX;
  }
  uint8_t* const Bits = Target.bits();  // detaches once, not once a row
  const qsizetype Stride = Target.bytesPerLine();
  for (const QRect& Part : Area) {
    const int Columns = Part.width();
    for (int y = Part.top(); y <= Part.bottom(); ++y) {
      const uint32_t Row = static_cast<uint32_t>(Rect.bottom() - y);
      const uint8_t* Source = FRows[(StepY / 2 + Row * StepY) >> 16];
      auto* Dest = reinterpret_cast<uint32_t*>(Bits + y * Stride) + Part.left();
      if (SameWidth) {
        ExpandBgrRow(Source + (Part.left() - Rect.left()) * 3, Dest, Columns);
      } else {
        // A pixel is read as a 4-byte word whose last byte is dropped; the word
        // of a row's last pixel takes one byte beyond it, inside the row's
        // padding, the next row or the store's slack.
        const uint32_t* Offset = Offsets.data() + (Part.left() - Span.left());
        for (int c = 0; c < Columns; ++c) {
          uint32_t Pixel;
          std::memcpy(&Pixel, Source + Offset[c], 4);
          Dest[c] = Pixel | 0xFF000000u;
        }
      }
    }
  }
  return true;
}

void TCamImage::StretchDraw(QPainter& Target, int X, int Y, int W, int H) const {
  // Plain scaling: whole source pixels repeated or dropped, never blended.
  Target.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (FSurface.isNull() || W <= 0 || H <= 0) return;
  const QRect Rect(X, Y, W, H);
  QRect Covered;
  QRegion Clip;
  if (QImage* Screen = DirectScreen(Target, Rect, Covered, Clip)) {
    // A window's paint: one pass from the picture into the window's pixels,
    // instead of Qt converting the 24-bit picture through its generic path.
    StretchToScreen(*Screen, Covered, Clip);
    return;
  }
  if (Target.paintEngine() != nullptr && Target.paintEngine()->type() == QPaintEngine::Raster) {
    // Another raster surface (a grabbed window, say) gets the very pixels a
    // window does, as many as the surface has in the rectangle (two a unit each
    // way on a screen of twice the density), as Qt's own drawing of the picture would.
    const qreal Ratio = std::max<qreal>(1, Target.device()->devicePixelRatio());
    QImage Scaled(qRound(W * Ratio), qRound(H * Ratio), QImage::Format_RGB32);
    if (Scaled.isNull()) return;
    StretchToScreen(Scaled, Scaled.rect());
    Target.drawImage(Rect, Scaled);
    return;
  }
  Target.drawImage(QRect(X, Y, W, H), FSurface);  // a printer scales at its own resolution
}

// ---------------------------------------------------------------------------
// Files and clipboard

bool TCamImage::SaveToJpegFile(const std::string& FileName, int Quality) const {
  const std::string Jpeg = EncodeJpegToMemory(*this, Quality);
  return !Jpeg.empty() && WriteWholeFile(FileName, Jpeg);
}

std::string TCamImage::DibBytes() const {
  std::string Bytes(static_cast<size_t>(kBitmapInfoHeaderSize + ImageSize()), '\0');
  auto* At = reinterpret_cast<uint8_t*>(Bytes.data());
  EncodeLittleEndian32(At, kBitmapInfoHeaderSize);
  EncodeLittleEndian32(At + 4, static_cast<uint32_t>(FWidth));
  EncodeLittleEndian32(At + 8, static_cast<uint32_t>(FHeight));
  EncodeLittleEndian16(At + 12, 1);   // planes
  EncodeLittleEndian16(At + 14, 24);  // bits per pixel; compression and the rest stay 0
  At += kBitmapInfoHeaderSize;
  for (int r = 0; r < FHeight; ++r, At += FRowSize) std::memcpy(At, ScanLine(r), static_cast<size_t>(FRowSize));
  return Bytes;
}

bool TCamImage::SaveToBmpFile(const std::string& FileName) const {
  std::string Bytes(kBitmapFileHeaderSize, '\0');
  auto* At = reinterpret_cast<uint8_t*>(Bytes.data());
  At[0] = 'B';
  At[1] = 'M';
  EncodeLittleEndian32(At + 2, static_cast<uint32_t>(kBitmapFileHeaderSize + kBitmapInfoHeaderSize + ImageSize()));
  EncodeLittleEndian32(At + 10, kBitmapFileHeaderSize + kBitmapInfoHeaderSize);
  Bytes += DibBytes();
  return WriteWholeFile(FileName, Bytes);
}

void TCamImage::CopyToClipboard() const {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  QGuiApplication::clipboard()->setImage(FSurface.copy());
}

// ---------------------------------------------------------------------------
// Pixel operations

void TCamImage::DarkenRect(const TRect& Rect) {
  constexpr int kDarken = 50;
  const int FirstColumn = std::max(Rect.Left + 1, 0);
  const int LastColumn = std::min(Rect.Right - 1, FWidth - 1);
  // Row n counted from 1 at the top is stored row Height - n.
  const int FirstRowNumber = std::max(Rect.Top + 1, 1);
  const int LastRowNumber = std::min(Rect.Bottom - 1, FHeight);
  if (FirstColumn > LastColumn) return;
  for (int n = FirstRowNumber; n <= LastRowNumber; ++n) {
    uint8_t* Byte = ScanLine(FHeight - n) + FirstColumn * 3;
    uint8_t* const End = ScanLine(FHeight - n) + (LastColumn + 1) * 3;
    // Sixteen bytes at a time (one vector subtraction and mask), the rest one by one.
    using TBytes16 = uint8_t __attribute__((vector_size(16)));
    for (; End - Byte >= 16; Byte += 16) {
      TBytes16 Bytes;
      std::memcpy(&Bytes, Byte, 16);
      Bytes = (Bytes - kDarken) & reinterpret_cast<TBytes16>(Bytes > kDarken);
      std::memcpy(Byte, &Bytes, 16);
    }
    for (; Byte < End; ++Byte) *Byte = static_cast<uint8_t>(*Byte > kDarken ? *Byte - kDarken : 0);
  }
}

void TCamImage::MirrorHorizontal() {
  for (int r = 0; r < FHeight; ++r) {
    uint8_t* Left = ScanLine(r);
    uint8_t* Right = Left + (FWidth - 1) * 3;
    for (; Left < Right; Left += 3, Right -= 3) {
      std::swap(Left[0], Right[0]);
      std::swap(Left[1], Right[1]);
      std::swap(Left[2], Right[2]);
    }
  }
}

void TCamImage::FlipVertical() {
  const size_t PixelBytes = static_cast<size_t>(FWidth) * 3;
  for (int i = 0; i < FHeight / 2; ++i) {
    uint8_t* A = ScanLine(i);
    std::swap_ranges(A, A + PixelBytes, ScanLine(FHeight - 1 - i));
  }
}

void TCamImage::Rotate(int CentreX, int CentreY, double Angle) {
  if (FWidth == 0 || FHeight == 0) return;
  TCamImage Result;
  if (!Result.SetSize(FWidth, FHeight)) return;
  const double Theta = Angle * std::numbers::pi / 180.0;
  const double Cos = std::cos(Theta), Sin = std::sin(Theta);
  // 16.16 fixed point; std::nearbyint rounds halves to even, as Round does.
  const int64_t StepX = static_cast<int64_t>(std::nearbyint(Cos * 65536.0));
  const int64_t StepY = static_cast<int64_t>(std::nearbyint(-Sin * 65536.0));
  const uint64_t Width = static_cast<uint64_t>(FWidth), Height = static_cast<uint64_t>(FHeight);
  for (int y = 0; y < FHeight; ++y) {
    // Source of the row's first pixel (x = 0).
    int64_t Xs = static_cast<int64_t>(std::nearbyint((CentreX - Cos * CentreX + Sin * (y - CentreY)) * 65536.0));
    int64_t Ys = static_cast<int64_t>(std::nearbyint((CentreY + Cos * (y - CentreY) + Sin * CentreX) * 65536.0));
    uint8_t* Dest = Result.ScanLine(y);
    for (int x = 0; x < FWidth; ++x, Xs += StepX, Ys += StepY, Dest += 3) {
      // Negative positions become huge when taken unsigned, so one compare tests both ends.
      const uint64_t Sx = static_cast<uint64_t>(Xs >> 16), Sy = static_cast<uint64_t>(Ys >> 16);
      if (Sx < Width && Sy < Height) {
        const uint8_t* Source = FRows[Sy] + Sx * 3;
        Dest[0] = Source[0];
        Dest[1] = Source[1];
        Dest[2] = Source[2];
      }
    }
  }
  Assign(Result);
}

// ---------------------------------------------------------------------------
// BMP reading. Every size in the file is checked against the file's real length
// before anything is read or allocated; a file that fails any check leaves the
// image as it was.

namespace {

// Bitmap header sizes: the old 12-byte core header, and 40 up to 124 (version 5).
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kLargestInfoHeaderSize = 124;
// Header, three colour masks and a full 256-entry colour table: all a reader needs
// ahead of the pixels.
constexpr size_t kBmpHeadBytes = kBitmapFileHeaderSize + kLargestInfoHeaderSize + 12 + 256 * 4;

enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3 };

struct TBmpLayout {
  int Width = 0;
  int Height = 0;  // absolute value
  bool TopDown = false;
  int BitCount = 0;
  uint32_t Compression = kBiRgb;
  uint32_t Masks[3] = {0, 0, 0};  // red, green, blue
  uint8_t Palette[256][3] = {};   // blue, green, red
  int Colours = 0;
  uint64_t PixelOffset = 0;
  uint64_t RowBytes = 0;
};

// Reads the headers from Head (the file's first bytes; FileSize is its length).
bool ParseBmpHeaders(const uint8_t* Head, size_t HeadSize, uint64_t FileSize, TBmpLayout& L) {
  if (HeadSize < kBitmapFileHeaderSize + kCoreHeaderSize || Head[0] != 'B' || Head[1] != 'M') return false;
  L.PixelOffset = DecodeLittleEndian32(Head + 10);
  const uint32_t HeaderSize = DecodeLittleEndian32(Head + 14);
  const bool Core = HeaderSize == kCoreHeaderSize;
  if (!Core && (HeaderSize < kBitmapInfoHeaderSize || HeaderSize > kLargestInfoHeaderSize)) return false;
  if (kBitmapFileHeaderSize + HeaderSize > HeadSize) return false;

  const uint8_t* Info = Head + kBitmapFileHeaderSize;
  int64_t Width, Height;
  uint32_t ColoursUsed = 0;
  if (Core) {
    Width = DecodeLittleEndian16(Info + 4);
    Height = DecodeLittleEndian16(Info + 6);
    L.BitCount = static_cast<int>(DecodeLittleEndian16(Info + 10));
  } else {
    Width = static_cast<int32_t>(DecodeLittleEndian32(Info + 4));
    Height = static_cast<int32_t>(DecodeLittleEndian32(Info + 8));
    L.BitCount = static_cast<int>(DecodeLittleEndian16(Info + 14));
    L.Compression = DecodeLittleEndian32(Info + 16);
    ColoursUsed = DecodeLittleEndian32(Info + 32);
  }
  L.TopDown = Height < 0;
  Height = std::abs(Height);
  if (Width < 1 || Height < 1 || !FitsImageLimits(Width, Height)) return false;
  L.Width = static_cast<int>(Width);
  L.Height = static_cast<int>(Height);

  switch (L.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  const bool CompressionFits =
      L.Compression == kBiRgb || (L.Compression == kBiRle8 && L.BitCount == 8) ||
      (L.Compression == kBiRle4 && L.BitCount == 4) ||
      (L.Compression == kBiBitFields && (L.BitCount == 16 || L.BitCount == 32));
  if (!CompressionFits) return false;
  if (L.TopDown && (L.Compression == kBiRle8 || L.Compression == kBiRle4)) return false;

  size_t TableStart = kBitmapFileHeaderSize + HeaderSize;
  if (L.Compression == kBiBitFields) {
    // The masks follow a 40-byte header and are part of the larger ones.
    const size_t MaskStart = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
    if (MaskStart + 12 > HeadSize) return false;
    for (int i = 0; i < 3; ++i) L.Masks[i] = DecodeLittleEndian32(Head + MaskStart + 4 * i);
    TableStart = std::max(TableStart, MaskStart + 12);
  } else if (L.BitCount == 16) {
    L.Masks[0] = 0x7C00; L.Masks[1] = 0x03E0; L.Masks[2] = 0x001F;
  } else if (L.BitCount == 32) {
    L.Masks[0] = 0xFF0000; L.Masks[1] = 0x00FF00; L.Masks[2] = 0x0000FF;
  }
  if (L.BitCount <= 8) {
    const uint32_t MaxColours = 1u << L.BitCount;
    L.Colours = static_cast<int>(ColoursUsed == 0 || ColoursUsed > MaxColours ? MaxColours : ColoursUsed);
    const size_t EntrySize = Core ? 3 : 4;
    if (TableStart + EntrySize * static_cast<size_t>(L.Colours) > HeadSize) return false;
    for (int i = 0; i < L.Colours; ++i) std::memcpy(L.Palette[i], Head + TableStart + EntrySize * i, 3);
  }
  L.RowBytes = ((static_cast<uint64_t>(L.BitCount) * static_cast<uint64_t>(L.Width) + 31) / 32) * 4;
  if (L.PixelOffset > FileSize) return false;
  if (L.Compression == kBiRgb || L.Compression == kBiBitFields) {
    if (L.RowBytes * static_cast<uint64_t>(L.Height) > FileSize - L.PixelOffset) return false;
  }
  return true;
}

// Turns a value under a colour mask into 0..255.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  explicit TChannel(uint32_t M) : Mask(M) {
    if (Mask == 0) return;
    while (((Mask >> Shift) & 1) == 0) ++Shift;
    Max = Mask >> Shift;
  }
  uint8_t operator()(uint32_t Value) const {
    if (Max == 0) return 0;
    return static_cast<uint8_t>((static_cast<uint64_t>((Value & Mask) >> Shift) * 255 + Max / 2) / Max);
  }
};

void PutPaletteColour(const TBmpLayout& L, uint32_t Index, uint8_t* Pixel) {
  // An index past the colour table shows black.
  if (Index < static_cast<uint32_t>(L.Colours)) std::memcpy(Pixel, L.Palette[Index], 3);
  else std::memset(Pixel, 0, 3);
}

// Converts uncompressed rows (already checked to lie within Pixels) into Image.
void ConvertBmpRows(const TBmpLayout& L, const uint8_t* Pixels, TCamImage& Image) {
  const TChannel Red(L.Masks[0]), Green(L.Masks[1]), Blue(L.Masks[2]);
  for (int i = 0; i < L.Height; ++i) {
    const uint8_t* Source = Pixels + L.RowBytes * static_cast<uint64_t>(i);
    uint8_t* Dest = Image.ScanLine(L.TopDown ? L.Height - 1 - i : i);
    if (L.BitCount == 24) {
      std::memcpy(Dest, Source, static_cast<size_t>(L.Width) * 3);
      continue;
    }
    for (int x = 0; x < L.Width; ++x, Dest += 3) {
      uint32_t Value;
      switch (L.BitCount) {
        case 1: PutPaletteColour(L, (Source[x >> 3] >> (7 - (x & 7))) & 1, Dest); continue;
        case 4: PutPaletteColour(L, (Source[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF, Dest); continue;
        case 8: PutPaletteColour(L, Source[x], Dest); continue;
        case 16: Value = DecodeLittleEndian16(Source + 2 * x); break;
        default: Value = DecodeLittleEndian32(Source + 4 * x); break;
      }
      Dest[0] = Blue(Value);
      Dest[1] = Green(Value);
      Dest[2] = Red(Value);
    }
  }
}

// Decodes run-length coded rows (8 or 4 bits an index). Pixels a run skips stay
// black; runs beyond the picture's edges are cut; the data ends where it ends.
void DecodeBmpRle(const TBmpLayout& L, const uint8_t* Data, size_t Size, TCamImage& Image) {
  const bool Four = L.Compression == kBiRle4;
  int X = 0, Y = 0;
  auto Put = [&](uint32_t Index) {
    if (X < L.Width && Y < L.Height) PutPaletteColour(L, Index, Image.ScanLine(Y) + X * 3);
    ++X;
  };
  size_t At = 0;
  while (At + 2 <= Size && Y < L.Height) {
    const uint32_t Count = Data[At], Value = Data[At + 1];
    At += 2;
    if (Count > 0) {
      for (uint32_t i = 0; i < Count && X < L.Width; ++i) {
        Put(Four ? ((i & 1) ? (Value & 0xF) : (Value >> 4)) : Value);
      }
    } else if (Value == 0) {  // end of line
      X = 0;
      ++Y;
    } else if (Value == 1) {  // end of picture
      break;
    } else if (Value == 2) {  // move right and up; a column past the edge stays just past it
      if (At + 2 > Size) break;
      X = std::min(X + Data[At], L.Width);
      Y += Data[At + 1];
      At += 2;
    } else {  // Value literal indices, padded to a whole 16-bit word
      const size_t Bytes = Four ? (Value + 1) / 2 : Value;
      if (At + Bytes > Size) break;
      for (uint32_t i = 0; i < Value && X < L.Width; ++i) {
        Put(Four ? ((i & 1) ? (Data[At + i / 2] & 0xF) : (Data[At + i / 2] >> 4)) : Data[At + i]);
      }
      At += (Bytes + 1) & ~static_cast<size_t>(1);
    }
  }
}

}  // namespace

bool TCamImage::LoadFromBmpFile(const std::string& FileName) {
  FILE* File = std::fopen(ToFsPath(FileName).c_str(), "rb");
  if (File == nullptr) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> Closer(File, std::fclose);
  if (std::fseek(File, 0, SEEK_END) != 0) return false;
  const long End = std::ftell(File);
  if (End < 0 || std::fseek(File, 0, SEEK_SET) != 0) return false;
  const uint64_t FileSize = static_cast<uint64_t>(End);

  std::vector<uint8_t> Head(static_cast<size_t>(std::min<uint64_t>(FileSize, kBmpHeadBytes)));
  if (std::fread(Head.data(), 1, Head.size(), File) != Head.size()) return false;
  auto Layout = std::make_unique<TBmpLayout>();
  if (!ParseBmpHeaders(Head.data(), Head.size(), FileSize, *Layout)) return false;

  const bool Rle = Layout->Compression == kBiRle8 || Layout->Compression == kBiRle4;
  const uint64_t PixelBytes =
      Rle ? FileSize - Layout->PixelOffset : Layout->RowBytes * static_cast<uint64_t>(Layout->Height);
  std::vector<uint8_t> Pixels(static_cast<size_t>(PixelBytes));
  if (std::fseek(File, static_cast<long>(Layout->PixelOffset), SEEK_SET) != 0 ||
      std::fread(Pixels.data(), 1, Pixels.size(), File) != Pixels.size()) {
    return false;
  }
  if (!SetSize(Layout->Width, Layout->Height)) return false;
  if (Rle) {
    std::memset(FBits.get(), 0, static_cast<size_t>(ImageSize()));  // pixels runs skip are black
    DecodeBmpRle(*Layout, Pixels.data(), Pixels.size(), *this);
  } else {
    ConvertBmpRows(*Layout, Pixels.data(), *this);
  }
  return true;
}
