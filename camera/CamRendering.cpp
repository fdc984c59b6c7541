// What a camera draws into its picture: the caption with its variables, the
// recording and motion marks, the wrong-password notice, the focus frame, the
// offline picture and the title lines. Everything is drawn into Bitmap
// itself, so a picture saved from it carries the overlays.
#include "IPCamCore.h"

#include "CamImage.h"
#include "CamText.h"
#include "MotionDetector.h"
#include "NumberFormat.h"
#include "StringUtils.h"
#include "Utils.h"

#include <cmath>

using camtext::Ansi;

namespace {

constexpr TColor kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kGrey = RGB(128, 128, 128),
                 kBlue = RGB(0, 0, 255), kBlack = RGB(0, 0, 0);
// DrawOffline paints one bar per entry and its loop runs to a literal 7, so the array's size and
// that loop must change together.
constexpr TColor kOfflineBars[7] = {RGB(0, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 0),
                                    RGB(0, 255, 0),   RGB(255, 128, 64), RGB(255, 0, 0),
                                    RGB(255, 0, 255)};

// A font size in points as the surface's negative pixel height.
int PointsToHeight(const TCamImage& Image, int Points) {
  // At 96 pixels per inch 15 points give 15 * 96 / 72 = 20, so -20; 8 points give 10.67, rounded
  // to -11.
  return -int(std::lround(Points * Image.PixelsPerInch() / 72.0));
}

// A font's colour as a plain RGB value (system colours resolved).
TColor PlainColor(TColor Color) { return QColorToColor(ColorToQColor(Color)); }

}  // namespace

// Joins the parts that are switched on, each ending in a space. Variables inside FCaption are
// still unexpanded here; DrawOverlays passes the result through ExpandCaption.
std::string TIPCamCore::CaptionText() const {
  std::string text;
  if (FShowCaption) text += FCaption + " ";
  if (FShowDateTime) text += FormatDateTime(FDateTimeFormatString, FEnv->Now()) + " ";
  if (FShowFPS) text += " (" + FloatToStrGeneral(FFps) + " fps) ";
  return text;
}

// Replaces the variables one after another in the order below, each on the text as the earlier
// ones left it. A value that itself holds a later variable, such as a path with "{MODE}" in it, is
// therefore expanded too.
std::string TIPCamCore::ExpandCaption(std::string_view Text) const {
  std::string text(Text);
  // Most captions hold no variable; each value is worked out only when its
  // variable is there, as this runs for every picture shown.
  if (text.find('{') == std::string::npos) return text;
  // One reading of the clock serves {DATE}, {TIME} and {NOW}, so they cannot disagree when
  // midnight falls between them.
  const TDateTime now = FEnv->Now();
  auto replace = [&](std::string_view Variable, auto&& Value) {
    if (text.find(Variable) != std::string::npos) text = StringReplaceAll(text, Variable, Value());
  };
  replace("{HOST}", [&] { return FHost; });
  replace("{PORT}", [&] { return std::to_string(FPort); });
  replace("{FPS}", [&] { return FloatToStrGeneral(FFps); });
  replace("{DATE}", [&] { return DateToStr(now); });
  replace("{TIME}", [&] { return TimeToStr(now); });
  replace("{NOW}", [&] { return FormatDateTime("c", now); });
  replace("{FRAMESIZE}", [&] {
    return std::to_string(FOriginalImageWidth) + "x" + std::to_string(FOriginalImageHeight);
  });
  // The micro sign is UTF-8 in the source while captions are Windows-1251, hence the conversion
  // through Ansi.
  replace("{MOTIONTIME}",
          [&] { return std::to_string(FMotionDetector->AnalysisTime()) + Ansi(" µS"); });
  replace("{LASTMOTIONTIME}", [&] { return TimeToStr(FMotionDetector->LastMotionTime()); });
  replace("{USERNAME}", [&] { return FUserName; });
  // One asterisk per byte of the password; its characters do not enter the caption.
  replace("{PASSWORD}", [&] { return std::string(FPassword.size(), '*'); });
  replace("{PATH}", [&] { return FPath; });
  replace("{FRAMELEN}", [&] { return FormatSize(FLastFrameSize); });
  replace("{MODE}", [&] { return std::string(FMode == MULTI_JPEG ? "MJPEG" : "JPEG"); });
  replace("{FRAMESCOUNT}", [&] { return std::to_string(FFramesCount); });
  replace("{TRAF}", [&] { return FormatSize(FTrafCount); });
  replace("{LASTERR}",
          [&] { return FLastError == 0 ? std::string() : ErrorText(FLastError); });
  return text;
}

// Draws in layers, later ones on top: frame and caption or the blue field, then the R and M marks,
// or the offline picture when there is no connection; after that the wrong-password notice and the
// focus frame.
void TIPCamCore::DrawOverlays(bool Focused) {
  if (!FBitmap) return;
  TCamImage& bitmap = *FBitmap;
  bitmap.SetFont("Arial", 15);
  if (FIsConnected) {
    const int w = bitmap.Width(), h = bitmap.Height();
    if (FLiveVideo) {
      bitmap.SetPen(psSolid, 1, kBlack);
      // The clear brush makes the rectangle an outline only, so the camera's picture under it
      // survives. The branch without live video uses a solid brush instead and covers the bitmap
      // in blue.
      bitmap.SetBrush(bsClear, 0, kBlack);
      bitmap.Rectangle(0, 0, w, h);
      const std::string caption = ExpandCaption(CaptionText());
      if (FCaptionTransparent) {
        bitmap.SetBkMode(bkTransparent);
      } else {
        bitmap.SetBkMode(bkOpaque);
        bitmap.SetBkColor(PlainColor(FCaptionBkColor));
      }
      bitmap.SetTextColor(PlainColor(FCaptionFont.Color()));
      const TFontStyles style = FCaptionFont.Style();
      // The font is chosen before the text is measured, since the position below depends on the
      // width and height in that very font.
      bitmap.SetFontEx(FCaptionFont.Name(), 0, PointsToHeight(bitmap, FCaptionFont.Size()),
                       (style & fsBold) ? 700 : 0, style & fsItalic, style & fsUnderline,
                       style & fsStrikeOut);
      const int textWidth = bitmap.TextWidth(caption), textHeight = bitmap.TextHeight(caption);
      const int y = FCaptionPosition == cpTop      ? 0
                    : FCaptionPosition == cpCenter ? (h - textHeight) / 2
                                                   : h - textHeight;
      // With w = 640 and a caption 200 wide, the centre gives 220 and the right edge 440. A
      // caption wider than the picture gets a negative x and loses its beginning.
      const int x = FCaptionAlign == caLeft     ? 0
                    : FCaptionAlign == caCenter ? (w - textWidth) / 2
                                                : w - textWidth;
      bitmap.TextOut(x, y, caption);
    } else {
      bitmap.SetPen(psSolid, 1, kBlack);
      bitmap.SetBrush(bsSolid, 0, kBlue);
      bitmap.Rectangle(0, 0, w, h);
    }
    bitmap.SetTextColor(kBlack);
    bitmap.SetBkMode(bkTransparent);
    bitmap.SetFontEx("Arial", 0, PointsToHeight(bitmap, 10), 700, false, false, false);
    if (FEnableRecording) {
      // Red while pictures are being written, green while they only go to the pre-alarm buffer,
      // grey when recording is enabled but idle. FRecording is tested first and wins over
      // FPreRecording.
      bitmap.SetTextColor(FRecording ? kRed : FPreRecording ? kGreen : kGrey);
      bitmap.TextOut(w - bitmap.TextWidth(" R "), 0, " R ");
    }
    if (FMotionDetection) {
      bitmap.SetTextColor(FMotion ? kRed : kGreen);
      // One text height down, which leaves the top row to the R mark even when that mark is not
      // drawn.
      bitmap.TextOut(w - bitmap.TextWidth(" M "), bitmap.TextHeight(" M "), " M ");
    }
  } else {
    DrawOffline();
  }
  // Measured afresh, because DrawOffline may have given the bitmap another size.
  const int w = bitmap.Width(), h = bitmap.Height();
  if (FLastError == CAM_ERR_UNAUTHORIZED) {
    const std::string notice = ErrorText(CAM_ERR_UNAUTHORIZED);
    const int textHeight = bitmap.TextHeight(notice);
    // Placed just below the middle so that it clears the centred offline text: with h = 240 and a
    // text 20 high, y is 110 + 20 + 5 = 135.
    bitmap.TextOut((w - bitmap.TextWidth(notice)) / 2, (h - textHeight) / 2 + textHeight + 5,
                   notice);
  }
  bitmap.SetPen(psSolid, 1, kGreen);
  bitmap.SetBrush(bsClear, 0, kGreen);
  if (Focused) bitmap.Rectangle(0, 0, w, h);
  bitmap.SetPen(psSolid, 1, kBlack);
}

// Resizes the bitmap to the camera's window and fills it. An OnDrawOffline handler replaces the
// bars and the text altogether, but still receives the bitmap at its new size.
void TIPCamCore::DrawOffline() {
  if (!FBitmap) return;
  TCamImage& bitmap = *FBitmap;
  bitmap.SetSize(FWidth, FHeight);
  if (OnDrawOffline) {
    DoDrawOffline(bitmap);
    return;
  }
  const int w = bitmap.Width(), h = bitmap.Height();
  for (int i = 0; i < 7; ++i) {
    bitmap.SetPen(psSolid, 1, kOfflineBars[i]);
    bitmap.SetBrush(bsSolid, 0, kOfflineBars[i]);
    // Multiplying before dividing spreads the remainder and lets neighbours share an edge: for w =
    // 100 the bars meet at 14, 28, 42, 57, 71 and 85, and the last ends at 100.
    bitmap.Rectangle(w * i / 7, 0, w * (i + 1) / 7, h);
  }
  bitmap.SetFont("Arial", 15);
  const std::string text = FCamName + " offline";
  bitmap.TextOut((w - bitmap.TextWidth(text)) / 2, (h - bitmap.TextHeight(text)) / 2, text);
}

void TIPCamCore::DrawTitles(TCamImage& Picture) {
  if (!FShowTitles || FTitleLines.empty()) return;
  std::string joined;
  for (size_t i = 0; i < FTitleLines.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += FTitleLines[i];
  }
  // A single empty line ends here; two or more empty lines still hold a line break and go on.
  if (joined.empty()) return;
  Picture.SetBkMode(bkTransparent);
  Picture.SetTextColor(PlainColor(FTitlesFont.Color()));
  Picture.SetFontEx(FTitlesFont.Name(), 0, PointsToHeight(Picture, FTitlesFont.Size()), 700, false,
                    false, false);
  Picture.DarkenRect(FTitlesRect);
  const int lineHeight = Picture.TextHeight(joined);
  // A font without height fits no line; the rectangle stays darkened only.
  if (lineHeight <= 0) return;
  // With a rectangle 100 high and lines of 20, fit is 5. Eight lines then start at index 8 - 5 + 1
  // = 4, so the last four are drawn. A fit of 0 leaves the text empty.
  const int fit = (FTitlesRect.Bottom - FTitlesRect.Top) / lineHeight;
  const int count = int(FTitleLines.size());
  std::string text;
  if (count > fit) {
    // The newest lines that fit, each followed by a line break.
    for (int i = std::max(count - fit + 1, 0); i < count; ++i) text += FTitleLines[i] + "\r\n";
  } else {
    text = joined;
  }
  // DrawText is given a copy, so the configured rectangle stays as it was set.
  TRect rect = FTitlesRect;
  Picture.DrawText(text, rect, 0);
}
