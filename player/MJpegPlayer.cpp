#include "MJpegPlayer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FilesUtils.h"

namespace {

// The placeholder's seven bars, left to right (red, green, blue).
constexpr TColor kPlaceholderBars[7] = {RGB(0, 0, 255),   RGB(0, 255, 255), RGB(255, 255, 0),
                                        RGB(0, 255, 0),   RGB(255, 128, 64), RGB(255, 0, 0),
                                        RGB(255, 0, 255)};
// A dragged zoom must be wider and higher than this, in pixels.
constexpr int kMinZoomSide = 7;
constexpr int kPointsPerInch = 72;

// The caption's lines, split at CR LF (or a lone LF or CR).
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Scales Source into Target's size as TCamImage::ResizeTo does, writing
// 32-bit screen pixels; black for an empty picture.
void ScaleToScreen(const TCamImage& Source, QImage& Target) {
  if (Source.Width() == 0 || Source.Height() == 0)
    Target.fill(Qt::black);
  else
    Source.StretchToScreen(Target, Target.rect());
}

}  // namespace

TMJpegPlayer::TMJpegPlayer(QWidget* Parent) : QWidget(Parent) {
  FTitlesFont.SetName(kDefaultTitlesFontName);
  FTitlesFont.SetSize(kDefaultTitlesFontSize);
  FTitlesFont.SetColor(kDefaultTitlesFontColor);
  FMotionDetector.SetRows(96);
  FMotionDetector.SetColumns(128);
  resize(320, 240);
  // Every paint covers the whole control.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FZoomRect = WholeControl();
  FillPlaceholder();
}

TMJpegPlayer::~TMJpegPlayer() {
  if (FThread) FThread->Stop();
}

void TMJpegPlayer::FillPlaceholder() {
  const int w = std::max(width(), 1), h = std::max(height(), 1);
  FBitmap->SetSize(w, h);
  for (int i = 0; i < 7; ++i) {
    FBitmap->SetPen(psSolid, 1, kPlaceholderBars[i]);
    FBitmap->SetBrush(bsSolid, 0, kPlaceholderBars[i]);
    FBitmap->Rectangle(w * i / 7, 0, w * (i + 1) / 7, h);
  }
}

bool TMJpegPlayer::OpenScene(const std::string& Path) {
  CloseScene();
  const std::string base = ExtractFilePath(Path) + ExtractNameOnly(Path);
  FIndexFileName = base + kSceneIndexExt;
  FDataFileName = base + kSceneDataExt;
  if (!FileExists(FIndexFileName) || !FileExists(FDataFileName) ||
      FScene.Open(FDataFileName) != TSceneOpenResult::Ok) {
    FScene.Close();
    FDataFileName.clear();
    FIndexFileName.clear();
    return false;
  }
  FPosition = 1;
  // The new scene's count, also when its index is empty.
  FNumFrames = static_cast<int>(std::min<std::int64_t>(FScene.FrameCount(), INT32_MAX / 2));
  FLastFrameTime = 0;
  FCaption.clear();
  FOrientation = kOrientationNone;
  update();
  FMotionDetector.Reset();
  ShowFrame(1);
  DoProgress(FPosition, FNumFrames);
  FZoomRect = WholeControl();
  update();
  return true;
}

void TMJpegPlayer::CloseScene() {
  Stop();
  FZoomRect = WholeControl();
  FScene.Close();
  FDataFileName.clear();
  FIndexFileName.clear();
  DoProgress(FPosition, 1);
  FillPlaceholder();
  update();
}

void TMJpegPlayer::Play() {
  if (FThread || !SceneOpen()) return;
  const std::uint64_t playback = ++FPlayback;
  FThread = std::make_unique<TPlayThread>(FDataFileName, static_cast<TPlayOwner*>(this), playback, FPlayEnv);
  FThread->SetStep(FStep);
  FThread->SetPosition(FPosition);
  FThread->SetRepeat(FRepeatAfterPlay);
  FThread->Start();
}

void TMJpegPlayer::Stop() {
  if (!FThread) return;
  if (FInFrame) {
    // The thread waits for this very frame: end it now, join once the frame is
    // done, unless a newer playback has taken its place by then.
    FThread->Terminate();
    QMetaObject::invokeMethod(this, [this, Playback = FThread->Playback()] { PlayDone(Playback); },
                              Qt::QueuedConnection);
    return;
  }
  FThread->Stop();
  FThread.reset();
}

void TMJpegPlayer::PlayFrame(const TFrameBlock& Block, int Position) {
  FInFrame = true;
  FLastFrameTime = Block.DateTime;
  FPosition = Position;
  // A scene being recorded grows while it plays.
  if (Block.FrameCount > FNumFrames)
    FNumFrames = static_cast<int>(std::min<std::int64_t>(Block.FrameCount, INT32_MAX / 2));
  const TFrameMetadata metadata = ParseFrameMetadata(std::string_view(Block.Data, Block.Size));
  FCaption = metadata.Caption;
  FOrientation = metadata.Orientation;
  // The thread decoded the picture; a frame it could not decode leaves the picture as it was.
  const bool decoded = Block.Picture && *Block.Picture;
  if (decoded) std::swap(FBitmap, *Block.Picture);
  // Painted as soon as the thread is released, so that it reads and decodes
  // the next frame while this one is painted; no frame comes before the paint.
  FinishFrame(Block.Data, Block.Size, decoded, false);
  DoProgress(FPosition, FNumFrames);
  FInFrame = false;
}

void TMJpegPlayer::PlayDone(std::uint64_t Playback) {
  // The end of an earlier playback never stops a newer one.
  if (FThread && FThread->Playback() == Playback) Stop();
}

bool TMJpegPlayer::ShowFrame(int K) {
  TDateTime time = 0;
  if (!FScene.IsOpen() || !FScene.ReadFrame(K, FFrameBuffer, time)) return false;
  FLastFrameTime = time;
  ShowFrameData(FFrameBuffer.data(), static_cast<std::uint32_t>(FFrameBuffer.size()));
  return true;
}

bool TMJpegPlayer::ReadIndexRecord(int K, TIndexRecord& Record) {
  return K >= 1 && FScene.IsOpen() && FScene.ReadRecord(K - 1, Record);
}

void TMJpegPlayer::ShowFrameData(const char* Data, std::uint32_t Size) {
  const TFrameMetadata metadata = ParseFrameMetadata(std::string_view(Data, Size));
  FCaption = metadata.Caption;
  FOrientation = metadata.Orientation;
  const bool decoded = FBitmap->LoadFromJpeg(Data, Size);
  FinishFrame(Data, Size, decoded, true);
}

void TMJpegPlayer::FinishFrame(const char* Data, std::uint32_t Size, bool Decoded, bool Now) {
  // A frame that could not be decoded leaves the picture as it was, titles and all.
  if (Decoded) DrawTitles();
  if (FOrientation == kOrientationTurned) FRotateAngle = 180;
  if (Now)
    repaint();
  else
    update();
  DoNewFrame(Data, static_cast<int>(Size));
}

void TMJpegPlayer::DrawTitles() {
  if (!FShowTitles || FCaption.empty() || FBitmap->Width() == 0) return;
  TCamImage& picture = *FBitmap;
  const TRect& r = FTitlesRect;
  picture.DarkenRect(r);
  // Where the text may land: the rectangle (right and bottom outside) within the picture.
  const int x0 = std::max(r.Left, 0), y0 = std::max(r.Top, 0);
  const int x1 = std::min(r.Right, picture.Width()), y1 = std::min(r.Bottom, picture.Height());
  if (x1 <= x0 || y1 <= y0) return;

  // The text is laid out and drawn once, white on black, into a mask that
  // holds each pixel's coverage; the frames that follow with the same caption
  // only blend it in. Titles change seldom, frames many times a second.
  TTitlesMask& mask = FTitlesMask;
  if (!mask.Valid || mask.Caption != FCaption || !(mask.Font == FTitlesFont) || !(mask.Rect == r) ||
      mask.Image.Width() != x1 - x0 || mask.Image.Height() != y1 - y0) {
    mask.Valid = mask.Image.SetSize(x1 - x0, y1 - y0);
    if (!mask.Valid) return;
    std::memset(mask.Image.Bits(), 0, static_cast<std::size_t>(mask.Image.ImageSize()));
    mask.Image.SetBkMode(bkTransparent);
    mask.Image.SetTextColor(RGB(255, 255, 255));
    const int height = -(FTitlesFont.Size() * mask.Image.PixelsPerInch() + kPointsPerInch / 2) / kPointsPerInch;
    mask.Image.SetFontEx(FTitlesFont.Name(), 0, height, 700, false, false, false);
    const int lineHeight = mask.Image.TextHeight(FCaption);
    const int fit = lineHeight > 0 ? (r.Bottom - r.Top) / lineHeight : 0;
    const std::vector<std::string> lines = SplitLines(FCaption);
    std::string text = FCaption;
    if (static_cast<int>(lines.size()) > fit) {
      // The lines after index (count - fit): one fewer than fit, so the newest
      // lines never touch the rectangle's bottom edge.
      text.clear();
      for (int i = static_cast<int>(lines.size()) - fit + 1; i < static_cast<int>(lines.size()); ++i)
        if (i >= 0) text += lines[static_cast<std::size_t>(i)] + "\r\n";
    }
    TRect area{r.Left - x0, r.Top - y0, r.Right - x0, r.Bottom - y0};
    mask.Image.DrawText(text, area, 0);
    mask.Caption = FCaption;
    mask.Font = FTitlesFont;
    mask.Rect = r;
  }

  // Each channel's coverage blends the titles' colour over the darkened picture.
  const QColor colour = FTitlesFont.ToQColor();
  const int ink[3] = {colour.blue(), colour.green(), colour.red()};
  const int maskHeight = mask.Image.Height();
  for (int y = 0; y < maskHeight; ++y) {
    const std::uint8_t* m = mask.Image.ScanLine(maskHeight - 1 - y);
    std::uint8_t* d = picture.ScanLine(picture.Height() - 1 - (y0 + y)) + 3 * x0;
    for (const std::uint8_t* end = m + 3 * mask.Image.Width(); m < end; m += 3, d += 3) {
      if ((m[0] | m[1] | m[2]) == 0) continue;  // most of the rectangle holds no text
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<std::uint8_t>((d[k] * (255 - m[k]) + ink[k] * m[k] + 127) / 255);
    }
  }
}

void TMJpegPlayer::SetPosition(int Value) {
  // A scene still being recorded may have grown since it was counted.
  if (Value > FNumFrames && FScene.IsOpen())
    FNumFrames = static_cast<int>(std::min<std::int64_t>(FScene.FrameCount(), INT32_MAX / 2));
  if (Value == FPosition || Value > FNumFrames || Value < 1) return;
  FPosition = Value;
  if (FThread)
    FThread->SetPosition(Value);
  else
    ShowFrame(Value);
  DoProgress(FPosition, FNumFrames);
}

void TMJpegPlayer::SetStep(double Value) {
  if (Value == FStep) return;
  FStep = Value;
  if (FThread) FThread->SetStep(Value);
}

void TMJpegPlayer::SetRepeatAfterPlay(bool Value) {
  if (Value == FRepeatAfterPlay) return;
  FRepeatAfterPlay = Value;
  if (FThread) FThread->SetRepeat(Value);
}

void TMJpegPlayer::DoNewFrame(const char* ImageBuff, int ImageSize) {
  if (OnNewFrame) OnNewFrame(*this, ImageBuff, ImageSize);
}
void TMJpegPlayer::DoProgress(int Progress, int FramesCount) {
  if (OnProgress) OnProgress(*this, Progress, FramesCount);
}
void TMJpegPlayer::DoError(int ErrorCode) {
  if (OnError) OnError(*this, ErrorCode);
}
void TMJpegPlayer::DoStop() {
  if (OnStop) OnStop(*this);
}

bool TMJpegPlayer::Zoomed() const {
  const TRect whole = WholeControl();
  return FZoomRect.Left != whole.Left || FZoomRect.Top != whole.Top || FZoomRect.Right != whole.Right ||
         FZoomRect.Bottom != whole.Bottom;
}

void TMJpegPlayer::paintEvent(QPaintEvent*) {
  if (!SceneOpen())
    FillPlaceholder();
  else if (FShowMotion)
    FMotionDetector.Analyze(FBitmap.get());
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  if (FRotateAngle == 0 && !FFlipHorizontal && !FFlipVertical && !FSelecting) {
    // The usual case: scaled once, straight into the screen's pixel format.
    if (FScreen.size() != QSize(w, h)) FScreen = QImage(w, h, QImage::Format_RGB32);
    ScaleToScreen(*FBitmap, FScreen);
    QPainter painter(this);
    if (!Zoomed()) {
      painter.drawImage(0, 0, FScreen);
      return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, w, h), FScreen,
                      QRect(FZoomRect.Left, FZoomRect.Top, FZoomRect.Right - FZoomRect.Left,
                            FZoomRect.Bottom - FZoomRect.Top));
    return;
  }
  TCamImage& work = FWork;
  if (!work.SetSize(w, h)) return;
  FBitmap->ResizeTo(work);
  if (FRotateAngle != 0) work.Rotate(w / 2, h / 2, FRotateAngle);
  if (FFlipHorizontal) work.MirrorHorizontal();
  if (FFlipVertical) work.FlipVertical();
  work.SetPen(psSolid, 1, RGB(255, 0, 0));
  work.SetBrush(bsClear, 0, 0);
  QPainter painter(this);
  if (FSelecting) {
    work.Rectangle(FZoomRect.Left, FZoomRect.Top, FZoomRect.Right, FZoomRect.Bottom);
    work.StretchDraw(painter, 0, 0, w, h);
    return;
  }
  if (!Zoomed()) {
    painter.drawImage(0, 0, work.Surface());
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect source(FZoomRect.Left, FZoomRect.Top, FZoomRect.Right - FZoomRect.Left,
                     FZoomRect.Bottom - FZoomRect.Top);
  painter.drawImage(QRect(0, 0, w, h), work.Surface(), source);
}

void TMJpegPlayer::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FZoomRect = WholeControl();
}

void TMJpegPlayer::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
  if (Zoomed() || !SceneOpen()) {
    FZoomRect = WholeControl();
    repaint();
    return;
  }
  FSelecting = true;
  const QPoint at = Event->position().toPoint();
  FZoomRect = {at.x(), at.y(), at.x(), at.y()};
}

void TMJpegPlayer::mouseMoveEvent(QMouseEvent* Event) {
  repaint();
  if (!FSelecting) return;
  const QPoint at = Event->position().toPoint();
  FZoomRect.Right = at.x();
  FZoomRect.Bottom = at.y();
}

void TMJpegPlayer::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || !FSelecting) return QWidget::mouseReleaseEvent(Event);
  FSelecting = false;
  TRect& r = FZoomRect;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  if (r.Right - r.Left <= kMinZoomSide || r.Bottom - r.Top <= kMinZoomSide) r = WholeControl();
  update();
}
