#pragma once
// TCamImage: the one picture type of the suite. One frame of 24-bit pixels
// together with a drawing surface that draws straight into the same pixels.
//
// Pixel layout, which every pixel algorithm relies on:
//  - 3 bytes a pixel in the order blue, green, red;
//  - each row padded to a multiple of 4 bytes (RowSize), PadBytes at its end;
//  - rows counted bottom-up: ScanLine(0) is the bottom row of the picture,
//    ScanLine(Height() - 1) the top row. Use ScanLine (or the row table) to reach
//    a row; never compute a row address from Bits().
//  - drawing coordinates are top-down (y = 0 is the top row, stored row Height() - 1).
//
// In memory the rows lie top-down (the top row first), so the store is exactly
// a QImage of Format_BGR888 and QPainter draws into it without any transform;
// the row table points bottom-up. The bottom-up byte sequence of a device-
// independent bitmap (header + rows from the bottom) is produced by DibBytes(),
// which the BMP writer and the clipboard use.
//
// Colours are TColor values 0x00BBGGRR (see RGB() in GraphicsTypes.h). The surface
// counts 96 dots per inch.
//
// Not thread-safe: an image is used by one thread at a time. The drawing
// operations use QPainter on a QImage, which Qt allows on any thread.
#include "GraphicsTypes.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

// Pen styles of the system (SetPen).
enum TPenStyle { psSolid = 0, psDash = 1, psDot = 2, psDashDot = 3, psDashDotDot = 4, psClear = 5,
                 psInsideFrame = 6 };
// Brush styles and hatches of the system (SetBrush).
enum TBrushStyle { bsSolid = 0, bsClear = 1, bsHatched = 2 };
enum THatchStyle { hsHorizontal = 0, hsVertical = 1, hsFDiagonal = 2, hsBDiagonal = 3, hsCross = 4,
                   hsDiagCross = 5 };
// Text background modes of the surface (SetBkMode).
enum TBkMode { bkTransparent = 1, bkOpaque = 2 };
// Text format flags of DrawText (0 = left, top, no word wrap, '&' marks a mnemonic).
enum TDrawTextFlags : unsigned {
  dtLeft = 0x0, dtCenter = 0x1, dtRight = 0x2, dtVCenter = 0x4, dtBottom = 0x8, dtWordBreak = 0x10,
  dtSingleLine = 0x20, dtExpandTabs = 0x40, dtNoClip = 0x100, dtCalcRect = 0x400, dtNoPrefix = 0x800
};

// Size of the Windows bitmap info header and of the BMP file header.
constexpr int kBitmapInfoHeaderSize = 40;
constexpr int kBitmapFileHeaderSize = 14;
// Largest width and height an image takes (so that ImageSize stays far below
// 2^31); larger pictures are refused by SetSize and by the loaders.
constexpr int kMaxImageSide = 16384;
// Largest area an image takes: 64 megapixels (8192 x 8192, or 16384 x 4096).
// Cameras today reach about 33 megapixels. A few bytes of JPEG or BMP header can
// claim 16384 x 16384, which would cost gigabytes and seconds to decode, so the
// loaders refuse a larger header as a bad one before anything is allocated.
constexpr int64_t kMaxImageArea = int64_t{1} << 26;

// True when an image may be Width x Height: sides within kMaxImageSide and area
// within kMaxImageArea (sides below 1 count as an empty picture, which fits).
constexpr bool FitsImageLimits(int64_t Width, int64_t Height) {
  if (Width <= 0 || Height <= 0) return true;
  return Width <= kMaxImageSide && Height <= kMaxImageSide && Width * Height <= kMaxImageArea;
}

class TCamImage {
 public:
  // A new image: size 0 x 0, no pixels; black 1-pixel solid pen, white solid
  // brush, default font, black text on a white opaque background.
  TCamImage();
  ~TCamImage();
  TCamImage(const TCamImage&) = delete;
  TCamImage& operator=(const TCamImage&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Bytes per stored row: 3 bytes a pixel rounded up to a multiple of 4.
  int RowSize() const { return FRowSize; }
  int PadBytes() const { return FRowSize - FWidth * 3; }
  // RowSize() x Height(): the bytes of the pixel store.
  int ImageSize() const { return FRowSize * FHeight; }
  // Start of the pixel store (nullptr while it is empty); ImageSize() bytes.
  // Rows lie top-down in memory: address rows only through ScanLine.
  uint8_t* Bits() { return FBits.get(); }
  const uint8_t* Bits() const { return FBits.get(); }

  // Gives the picture Width x Height pixels. The same size keeps the pixels and
  // allocates nothing; any other size makes an all-black picture. Negative sizes
  // count as 0. Returns false and changes nothing when the size does not pass
  // FitsImageLimits (or the store cannot be allocated).
  bool SetSize(int Width, int Height);

  // Start of stored row Row (0 = bottom row). REQUIRES: 0 <= Row < Height().
  uint8_t* ScanLine(int Row) { return FRows[static_cast<size_t>(Row)]; }
  const uint8_t* ScanLine(int Row) const { return FRows[static_cast<size_t>(Row)]; }
  // The row table: Height() pointers, entry r = ScanLine(r). Valid until the size changes.
  uint8_t* const* RowTable() const { return FRows.data(); }

  // Decodes a JPEG held in memory. When its header cannot be read (or the picture
  // does not pass FitsImageLimits, or the codec cannot give it as 24-bit colour)
  // the image keeps its size and pixels and the result is false. Otherwise the
  // image takes the JPEG's size (keeping its store when the size is the same),
  // the picture is decoded straight into the store and the result is true, also
  // when the body was damaged: then the rows the codec could not write stay as they were.
  bool LoadFromJpeg(const void* Data, size_t Size);
  // The same at 1/ScaleDenominator of the picture's size (1, 2, 4 or 8, see
  // JpegScaleToCover): the image takes the scaled size.
  bool LoadFromJpeg(const void* Data, size_t Size, int ScaleDenominator);

  // Scales this picture into Target's current size, nearest neighbour.
  // REQUIRES: Target has its size and is not this image. Nothing happens when
  // either picture is empty.
  void ResizeTo(TCamImage& Target) const;

  // Makes this picture a copy of Source (size and pixels).
  void Assign(const TCamImage& Source);
  // Exchanges the pictures (size and pixels, without copying them) of this
  // image and Other; each keeps its own pen, brush, font and text settings.
  void Swap(TCamImage& Other);

  // --- Drawing surface. Every call draws straight into the pixels, in top-down
  // coordinates; nothing is drawn while the picture is empty.

  // The surface itself, for drawing beyond the calls below (QPainter on it).
  // Valid until the size changes; null while the picture is empty. A QImage
  // copied from it shares the pixels only until the size changes; draw through
  // Surface() itself, never through such a copy.
  QImage& Surface();
  const QImage& Surface() const { return FSurface; }
  // Pixels per inch of the surface, for sizing fonts given in points.
  int PixelsPerInch() const { return 96; }

  // Selects a pen: Style from TPenStyle (unknown styles draw solid), Width in
  // pixels (0 or 1 = thinnest line; wide pens are solid), Color.
  void SetPen(int Style, int Width, TColor Color);
  // Selects a brush: Style from TBrushStyle, Hatch from THatchStyle (hatched brushes only).
  void SetBrush(int Style, int Hatch, TColor Color);
  // Selects a font of FaceName (Windows-1251). Height < 0: character height in
  // pixels; Height > 0: cell height (ascent + descent) in pixels; 0: default size.
  // Default width, weight and character set, no italic, underline or strike-out.
  void SetFont(const std::string& FaceName, int Height);
  // Selects a font from these values. FaceName is cut to 31 characters; Width is
  // the average character width in pixels (0 = natural); Weight 0 is the default
  // (400), 700 bold; Height as for SetFont.
  void SetFontEx(const std::string& FaceName, int Width, int Height, int Weight, bool Italic,
                 bool Underline, bool StrikeOut);
  // Text colour, text background colour and text background mode (TBkMode);
  // each returns the previous value.
  TColor SetTextColor(TColor Color);
  TColor SetBkColor(TColor Color);
  int SetBkMode(int Mode);

  // Outlines the rectangle with the pen and fills it with the brush. Right and
  // bottom lie outside: a 1-pixel pen draws columns Left..Right-1 and rows
  // Top..Bottom-1; without a pen the fill is one pixel smaller each way.
  void Rectangle(int Left, int Top, int Right, int Bottom);
  // Draws Text (Windows-1251) with its top-left corner at (X, Y) in the current
  // font and text colour; an opaque background mode fills the text's box first.
  void TextOut(int X, int Y, const std::string& Text);
  // Lays Text out in Rect by Format (TDrawTextFlags) and draws it, or with
  // dtCalcRect only widens or heightens Rect to fit. Line breaks (CR LF, LF, CR)
  // start new lines unless dtSingleLine. Returns the height of the text.
  int DrawText(const std::string& Text, TRect& Rect, unsigned Format);
  // Width and height in pixels of Text on one line in the current font.
  int TextWidth(const std::string& Text) const;
  int TextHeight(const std::string& Text) const;

  // Copies the picture 1:1 to (X, Y) of Target.
  void Draw(QPainter& Target, int X, int Y) const;
  // Switches Target to plain (non-smoothing) scaling, which it keeps, and copies
  // the whole picture scaled into the W x H rectangle at (X, Y): whole pixels
  // repeated or dropped as ResizeTo picks them for the pixels the rectangle
  // covers on a window or any raster surface (more than W x H on a screen of
  // more than one pixel a unit; a printer scales by its own rule). Nothing when
  // W or H is below 1.
  void StretchDraw(QPainter& Target, int X, int Y, int W, int H) const;
  // Writes the picture scaled into Rect of Target, a 32-bit picture
  // (QImage::Format_RGB32, Format_ARGB32 or Format_ARGB32_Premultiplied), as
  // opaque pixels, whole pixels picked as ResizeTo picks them; only the pixels
  // inside Clip (Target's coordinates; empty: all of Target) change. False, with
  // nothing written, for any other format.
  bool StretchToScreen(QImage& Target, const QRect& Rect, const QRegion& Clip = QRegion()) const;

  // --- Files and clipboard. File names are Windows-1251 text.

  // Writes the picture as a JPEG file at Quality. False when the picture is
  // empty or the file cannot be written.
  bool SaveToJpegFile(const std::string& FileName, int Quality) const;
  // Reads a BMP file of any common depth (1, 4, 8, 16, 24, 32 bits; uncompressed,
  // bit fields or run-length coded; bottom-up or top-down) into a picture of the
  // file's size. False, with the image unchanged, when the file cannot be read,
  // is not a BMP, is damaged or does not pass FitsImageLimits.
  bool LoadFromBmpFile(const std::string& FileName);
  // Writes a 24-bit BMP file: 14-byte file header, the 40-byte bitmap header and
  // the stored rows bottom-up with their padding. False when it cannot be written.
  bool SaveToBmpFile(const std::string& FileName) const;
  // The picture as a device-independent bitmap: the 40-byte header (size 40,
  // Width, Height, 1 plane, 24 bits, no compression, the rest 0) followed by
  // ImageSize() bytes of stored rows, bottom row first.
  std::string DibBytes() const;
  // Puts a copy of the picture on the clipboard as an image. GUI thread only;
  // does nothing without a QGuiApplication.
  void CopyToClipboard() const;

  // --- Pixel operations.

  // Lowers each byte by 50 (stopping at 0) of every pixel whose column lies
  // strictly between Rect.Left and Rect.Right and whose row, counted from 1 at
  // the top, lies strictly between Rect.Top and Rect.Bottom.
  void DarkenRect(const TRect& Rect);
  // Swaps left and right.
  void MirrorHorizontal();
  // Swaps top and bottom (padding bytes stay where they are).
  void FlipVertical();
  // Turns the picture by Angle degrees about (CentreX, CentreY), given in column
  // and stored row; on the screen a positive angle turns counterclockwise.
  // Pixels turned in from outside the picture are black; corners turned out are lost.
  void Rotate(int CentreX, int CentreY, double Angle);

 private:
  void FreeStore();
  // Points FSurface at the current store.
  void WrapStore();
  void SelectFont(const std::string& FaceName, int Width, int Height, int Weight, bool Italic,
                  bool Underline, bool StrikeOut);
  // Paints the top-down area [Left, Right) x [Top, Bottom), clipped, in Color.
  void FillSolid(int Left, int Top, int Right, int Bottom, TColor Color);

  int FWidth = 0;
  int FHeight = 0;
  int FRowSize = 0;
  std::unique_ptr<uint8_t[], void (*)(void*)> FBits;
  std::vector<uint8_t*> FRows;  // bottom-up: FRows[r] is stored row r
  QImage FSurface;              // wraps FBits; null while the store is empty
  // The selected drawing objects and text settings of the surface.
  int FPenStyle = psSolid;
  int FPenWidth = 1;
  TColor FPenColor = 0;
  int FBrushStyle = bsSolid;
  int FBrushHatch = hsHorizontal;
  TColor FBrushColor = 0xFFFFFF;
  // The width of the text last measured in a font: a caption measured and
  // drawn with every picture is laid out for it once while it stays the same.
  struct TMeasuredText {
    std::string Text;
    int Width = -1;  // -1: nothing measured yet
  };
  // A selected font with its metrics, kept per set of font values: a picture
  // redrawn with the same fonts every frame builds none of them again.
  struct TFontChoice {
    std::string FaceName;
    int Width, Height, Weight;
    bool Italic, Underline, StrikeOut;
    QFont Font;
    QFontMetrics Metrics;
    mutable TMeasuredText Measured;
  };
  std::vector<std::unique_ptr<TFontChoice>> FFontChoices;  // most recently built last
  const TFontChoice* FFontChoice = nullptr;                // selected; null = default font
  QFont FFont;
  std::unique_ptr<QFontMetrics> FDefaultMetrics;
  mutable TMeasuredText FDefaultMeasured;  // of the default font
  const QFontMetrics& Metrics() const { return FFontChoice ? FFontChoice->Metrics : *FDefaultMetrics; }
  // Width in pixels of Text in the selected font; Drawn is Text as Qt text when the caller has it.
  int Advance(const std::string& Text, const QString* Drawn = nullptr) const;
  TColor FTextColor = 0;
  TColor FBkColor = 0xFFFFFF;
  int FBkMode = bkOpaque;
};

// True when Data starts with the start-of-image marker FF D8 and holds an
// end-of-image marker FF D9 after which no byte D9 follows. Data shorter than
// 4 bytes gives false without being read.
bool IsCompleteJpeg(const void* Data, size_t Size);

// Reads a JPEG's width and height from its header. False, with Width and Height
// untouched, when Data is null, Size is below 4 (the codec is not called) or the
// header cannot be read. Thread-safe.
bool GetJpegSize(const void* Data, size_t Size, int& Width, int& Height);

// The largest decoding scale denominator (8, 4 or 2) at which a Width x Height
// JPEG still covers TargetWidth x TargetHeight on both sides, each side rounded
// up as the codec rounds; 1 when even half the size is too small.
int JpegScaleToCover(int Width, int Height, int TargetWidth, int TargetHeight);

// Encodes the picture as a baseline colour JPEG at Quality (0..100, clamped).
// Returns the JPEG bytes, or "" for an empty picture. Thread-safe for distinct images.
std::string EncodeJpegToMemory(const TCamImage& Image, int Quality);
