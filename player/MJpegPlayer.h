#pragma once
// TMJpegPlayer shows one recorded scene frame by frame: the picture of the
// current frame scaled to the control with its titles, turned, mirrored, with
// motion marks and a zoom dragged out with the left mouse button; single
// frames on request, and playback by a TPlayThread.
//
// Positions run from 1 to NumFrames (TPlayerScene counts them). Every frame,
// shown alone or delivered by playback, goes through ShowFrameData: its
// metadata gives the caption and orientation, it is decoded into Bitmap, the
// caption is drawn into Bitmap (so titles are part of the saved, copied and
// printed picture) and the control is painted at once.
//
// UI thread only. Events fire on the UI thread, sender first.
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ArchiveFormat.h"
#include "CamImage.h"
#include "FontValue.h"
#include "MotionDetector.h"
#include "PlayThread.h"
#include "PlayerScene.h"

inline constexpr char kDefaultTitlesFontName[] = "Courier New";
inline constexpr int kDefaultTitlesFontSize = 14;
inline constexpr TColor kDefaultTitlesFontColor = clYellow;

// The messages of playback, by their numbers in the protocol between the
// playback thread and the control.
inline constexpr unsigned WM_PLAYER_FRAME = WM_USER + 100;
inline constexpr unsigned WM_PLAYER_ERROR = WM_USER + 101;
inline constexpr unsigned WM_PLAYER_DONE = WM_USER + 102;

class TMJpegPlayer : public QWidget, private TPlayOwner {
  Q_OBJECT

 public:
  // 320 x 240 with the placeholder picture, no scene.
  explicit TMJpegPlayer(QWidget* Parent = nullptr);
  // Stops playback first.
  ~TMJpegPlayer() override;

  // Opens the scene of either file of a pair (Windows-1251 path; the other
  // file is found by the extension) and shows its first frame. False, leaving
  // no scene, when either file is missing or cannot be opened; a damaged index
  // or data file opens and shows whatever its first frame gives.
  bool OpenScene(const std::string& Path);
  // Stops playback, forgets the scene and shows the placeholder picture.
  void CloseScene();
  bool SceneOpen() const { return !FDataFileName.empty(); }
  const std::string& DataFileName() const { return FDataFileName; }
  const std::string& IndexFileName() const { return FIndexFileName; }

  // Starts playback from Position at Step with RepeatAfterPlay, unless it runs.
  void Play();
  // Ends playback; no frame is shown after this returns. Called from an
  // OnNewFrame or OnProgress handler it ends playback as soon as the frame is done.
  void Stop();
  bool Playing() const { return FThread != nullptr; }
  // Number of the latest playback started (0 before the first).
  std::uint64_t PlaybackNumber() const { return FPlayback; }

  // Reads and shows frame K without playback; false when it cannot be read
  // (the picture stays).
  bool ShowFrame(int K);
  // Index record K - 1, the record of position K; false, Record untouched, when absent.
  bool ReadIndexRecord(int K, TIndexRecord& Record);
  // Records in the open scene's index now (0 without a scene); the last one
  // may have no frame that can be shown.
  std::int64_t IndexRecordCount() const { return FScene.IsOpen() ? FScene.RecordCount() : 0; }
  // Shows the frame record Data[0..Size): metadata, decode, titles, paint, OnNewFrame.
  void ShowFrameData(const char* Data, std::uint32_t Size);

  // Writing a position outside 1..NumFrames, or the current one, changes
  // nothing. Otherwise playback continues from there, or the frame is shown;
  // then OnProgress.
  int Position() const { return FPosition; }
  void SetPosition(int Value);
  // Sign: direction; magnitude: speed factor.
  double Step() const { return FStep; }
  void SetStep(double Value);
  // Frames of the open scene; 1 before any scene.
  int NumFrames() const { return FNumFrames; }
  bool RepeatAfterPlay() const { return FRepeatAfterPlay; }
  void SetRepeatAfterPlay(bool Value);

  // The current frame at its own size with titles (and motion marks) drawn in.
  TCamImage& Bitmap() { return *FBitmap; }
  TDateTime LastFrameTime() const { return FLastFrameTime; }
  // The caption and orientation of the frame on show.
  const std::string& Caption() const { return FCaption; }
  int Orientation() const { return FOrientation; }

  // These only store the value: the caller repaints (update()) to show it now.
  bool ShowMotion() const { return FShowMotion; }
  void SetShowMotion(bool Value) { FShowMotion = Value; }
  TMotionDetector& MotionDetector() { return FMotionDetector; }
  bool FlipHorizontal() const { return FFlipHorizontal; }
  void SetFlipHorizontal(bool Value) { FFlipHorizontal = Value; }
  bool FlipVertical() const { return FFlipVertical; }
  void SetFlipVertical(bool Value) { FFlipVertical = Value; }
  int RotateAngle() const { return FRotateAngle; }
  void SetRotateAngle(int Value) { FRotateAngle = Value; }
  bool ShowTitles() const { return FShowTitles; }
  void SetShowTitles(bool Value) { FShowTitles = Value; }
  // Face, size and colour of the titles ("Courier New", 14, yellow at first);
  // they are always drawn bold.
  const TFontValue& TitlesFont() const { return FTitlesFont; }
  void SetTitlesFont(const TFontValue& Value) { FTitlesFont = Value; }
  // Where titles are drawn, in picture pixels; (0, 0, 400, 300) at first.
  const TRect& TitlesRect() const { return FTitlesRect; }
  void SetTitlesRect(const TRect& Value) { FTitlesRect = Value; }
  // The part of the control stretched over the whole of it; all of it normally.
  const TRect& ZoomRect() const { return FZoomRect; }
  bool Selecting() const { return FSelecting; }

  // The environment handed to each playback (tests make it sleep-free); null
  // means the real system.
  void SetPlayEnv(std::shared_ptr<const TWorkerEnv> Env) { FPlayEnv = std::move(Env); }
  // The running playback, or null.
  const TPlayThread* PlayThread() const { return FThread.get(); }

  std::function<void(TMJpegPlayer& Sender, const char* ImageBuff, int ImageSize)> OnNewFrame;
  std::function<void(TMJpegPlayer& Sender, int Progress, int FramesCount)> OnProgress;
  std::function<void(TMJpegPlayer& Sender, int ErrorCode)> OnError;
  // Declared for users of the control; playback never raises it.
  std::function<void(TMJpegPlayer& Sender)> OnStop;

 protected:
  virtual void DoNewFrame(const char* ImageBuff, int ImageSize);
  virtual void DoProgress(int Progress, int FramesCount);
  virtual void DoError(int ErrorCode);
  virtual void DoStop();

  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  // A frame delivered by the playback thread.
  void PlayFrame(const TFrameBlock& Block, int Position) override;
  // The end of playback number Playback, posted by its thread: stops it
  // when it is still the current one.
  void PlayDone(std::uint64_t Playback) override;

 private:
  void FillPlaceholder();
  void DrawTitles();
  // The rest of showing a frame whose picture is in Bitmap (unless it could
  // not be Decoded): titles, turn, paint (at once, or with the next event when
  // Now is false), OnNewFrame.
  void FinishFrame(const char* Data, std::uint32_t Size, bool Decoded, bool Now);
  TRect WholeControl() const { return {0, 0, width(), height()}; }
  bool Zoomed() const;

  TPlayerScene FScene;
  std::string FDataFileName;
  std::string FIndexFileName;
  std::string FFrameBuffer;

  int FPosition = 1;
  double FStep = 1.0;
  int FNumFrames = 1;
  bool FRepeatAfterPlay = false;
  std::unique_ptr<TCamImage> FBitmap = std::make_unique<TCamImage>();
  TCamImage FWork;  // the picture as painted when turned or mirrored, kept between paints
  QImage FScreen;   // the picture as painted otherwise
  // The titles as last drawn: their text's coverage, for the frames that follow.
  struct TTitlesMask {
    bool Valid = false;
    std::string Caption;
    TFontValue Font;
    TRect Rect;  // also places the mask: at the rectangle's corner within the picture
    TCamImage Image;
  } FTitlesMask;
  TDateTime FLastFrameTime = 0;
  std::string FCaption;
  int FOrientation = kOrientationNone;
  bool FShowMotion = false;
  TMotionDetector FMotionDetector{TMotionDetectorKind::Player};
  bool FFlipHorizontal = false;
  bool FFlipVertical = false;
  int FRotateAngle = 0;
  bool FShowTitles = true;
  TFontValue FTitlesFont;
  TRect FTitlesRect{0, 0, 400, 300};
  TRect FZoomRect{0, 0, 320, 240};
  bool FSelecting = false;

  std::shared_ptr<const TWorkerEnv> FPlayEnv;
  std::unique_ptr<TPlayThread> FThread;
  std::uint64_t FPlayback = 0;  // number of the latest playback
  bool FInFrame = false;        // a delivered frame is being shown
};
