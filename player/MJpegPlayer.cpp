#include "MJpegPlayer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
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

}  // namespace

TMJpegPlayer::TMJpegPlayer(QWidget* Parent) : QWidget(Parent) {
  FTitlesFont.SetName(kDefaultTitlesFontName);
  FTitlesFont.SetSize(kDefaultTitlesFontSize);
  FTitlesFont.SetColor(kDefaultTitlesFontColor);
  FMotionDetector.SetRows(96);
  FMotionDetector.SetColumns(128);
  resize(320, 240);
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
    // The thread waits for this very frame: end it now, join once the frame is done.
    FThread->Terminate();
    QMetaObject::invokeMethod(this, [this] { Stop(); }, Qt::QueuedConnection);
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
  if (Block.Picture && *Block.Picture) std::swap(FBitmap, *Block.Picture);
  // Painted as soon as the thread is released, so that it reads and decodes
  // the next frame while this one is painted; no frame comes before the paint.
  FinishFrame(Block.Data, Block.Size, false);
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
  FBitmap->LoadFromJpeg(Data, Size);
  FinishFrame(Data, Size, true);
}

void TMJpegPlayer::FinishFrame(const char* Data, std::uint32_t Size, bool Now) {
  DrawTitles();
  if (FOrientation == kOrientationTurned) FRotateAngle = 180;
  if (Now)
    repaint();
  else
    update();
  DoNewFrame(Data, static_cast<int>(Size));
}

void TMJpegPlayer::DrawTitles() {
  if (!FShowTitles || FCaption.empty() || FBitmap->Width() == 0) return;
  FBitmap->SetBkMode(bkTransparent);
  FBitmap->SetTextColor(QColorToColor(FTitlesFont.ToQColor()));
  const int height = -(FTitlesFont.Size() * FBitmap->PixelsPerInch() + kPointsPerInch / 2) / kPointsPerInch;
  FBitmap->SetFontEx(FTitlesFont.Name(), 0, height, 700, false, false, false);
  FBitmap->DarkenRect(FTitlesRect);
  const int lineHeight = FBitmap->TextHeight(FCaption);
  const int fit = lineHeight > 0 ? (FTitlesRect.Bottom - FTitlesRect.Top) / lineHeight : 0;
  const std::vector<std::string> lines = SplitLines(FCaption);
  std::string text = FCaption;
  if (static_cast<int>(lines.size()) > fit) {
    // The lines after index (count - fit): one fewer than fit, so the newest
    // lines never touch the rectangle's bottom edge.
    text.clear();
    for (int i = static_cast<int>(lines.size()) - fit + 1; i < static_cast<int>(lines.size()); ++i)
      if (i >= 0) text += lines[static_cast<std::size_t>(i)] + "\r\n";
  }
  TRect rect = FTitlesRect;
  FBitmap->DrawText(text, rect, 0);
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
