#pragma once
// TIPCamCore: one camera of the monitor without its window. It keeps every
// setting of a camera and its camera file (.cam), connects to the camera
// through a frame reader, turns the reader's messages into state, counters,
// events and a picture, detects motion, keeps its log, decides what is
// recorded into scenes, follows its weekly schedule and drives its scene
// remover. The widget TIPCam2 owns one and adds painting, focus and input;
// the headless recorder uses it as it is.
//
// Threads: create, use and destroy the object on one thread that runs a Qt
// event loop (the user-interface thread of the programs). Everything below,
// every event included, runs on that thread. The reader and the scene remover
// reach it only through their hand-offs, which run from that event loop.
// Not thread-safe otherwise.
//
// Texts are Windows-1251. Paths use "/"; a relative record folder counts from
// the workspace folder (Workspace.h).
#include "CamMessages.h"
#include "DateUtils.h"
#include "FontValue.h"
#include "IniFilesEx.h"
#include "SceneRemover.h"
#include "Worker.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class TCamCommand;
class TCamImage;
class TJoystick;
struct TJoystickState;
class THTTPInputThread;
class TMotionDetector;
class TPreRecordingBuffer;
class TScene;
class TServerEvent;
class TSCMPTitlesClient;
class TSheduler;

enum TCaptionPosition { cpTop, cpCenter, cpBottom };
enum TCaptionAlign { caLeft, caCenter, caRight };

// The pan, tilt and zoom command texts of a camera, in the order of their keys
// in the camera file.
enum TPTZCommand {
  pcMoveUp, pcMoveDown, pcMoveLeft, pcMoveRight,
  pcMoveUpStop, pcMoveDownStop, pcMoveLeftStop, pcMoveRightStop,
  pcMoveCenter, pcZoomIn, pcZoomOut, pcZoomInStop, pcZoomOutStop, pcRestart,
  pcEnableOut1, pcEnableOut2, pcDisableOut1, pcDisableOut2,
  pcPreset1, pcPreset2, pcPreset3, pcPreset4, pcPreset5,
  pcPreset6, pcPreset7, pcPreset8, pcPreset9, pcPreset10,
  pcMoveXY, pcFocusNear, pcFocusFar, pcIrisMore, pcIrisLess, pcAutoFocus, pcAutoIris,
  pcModeDay, pcModeNight, pcModeAuto,
  kPTZCommandCount
};
// The key of a command in section "Control" ("MoveUpCommand", ...).
std::string_view PTZCommandKey(TPTZCommand Command);

// What a camera takes from the system: the workers' system (its clock Now()
// and DiskFree are the camera's), the frame readers it starts, its remover's
// system and its timer. The base class is the real system; tests replace
// single members. Called on the camera's thread only (except the members the
// remover's thread uses through RemoverEnv).
class TCameraEnv : public TWorkerEnv {
 public:
  // A new, suspended frame reader.
  virtual std::unique_ptr<THTTPInputThread> CreateReader() const;
  // The scene remover's system; null means the real one.
  virtual std::shared_ptr<const TWorkerEnv> RemoverEnv() const { return nullptr; }
  // Whether the camera runs its own one-second timer. Without it the owner
  // (a test) calls DoTimer itself.
  virtual bool RunsTimer() const { return true; }
  // The command sender's system; null means the real one.
  virtual std::shared_ptr<const TWorkerEnv> CommandEnv() const { return nullptr; }
  // The joystick layer the tick reads; null for none. The system's by default.
  virtual TJoystick* Joystick() const;
};

// What a window adds to a camera. Called on the camera's thread.
class TCameraView {
 public:
  virtual ~TCameraView() = default;
  // Draw the camera now, before the next picture is handled.
  virtual void PaintNow() = 0;
  // Draw the camera when the window system next asks.
  virtual void Invalidate() = 0;
  // Whether the window has the keyboard focus.
  virtual bool Focused() const = 0;
  // The pan/tilt/zoom panel: whether it shows, and hide it.
  virtual bool ControlPanelShowing() const = 0;
  virtual void HideControlPanel() = 0;
  // Whether the mouse pointer is inside the window.
  virtual bool CursorInside() const { return true; }
};

class TIPCamCore : public TCamReaderOwner, public TSceneRemoverOwner {
 public:
  // Every setting at its value after construction; not connected; the scene
  // remover started on the default record folder. Env null means the real system.
  explicit TIPCamCore(std::shared_ptr<const TCameraEnv> Env = nullptr);
  // Unfreezes, disconnects, stops the remover, closes the scene.
  virtual ~TIPCamCore();
  TIPCamCore(const TIPCamCore&) = delete;
  TIPCamCore& operator=(const TIPCamCore&) = delete;

  // The window that shows this camera; null (the default) for none. The view
  // must outlive the camera or be replaced first.
  void SetView(TCameraView* View) { FView = View; }
  TCameraView* View() const { return FView; }

  // ---- Camera file ----

  // Applies the camera file's keys through the setters (disconnecting first,
  // not connecting again), then the motion detector's and the schedule's
  // sections. The camera takes the file's name without its extension.
  // False with *Error set when the file does not exist (nothing changes) or
  // when "MinDiskFreeSpace", "MaxCameraUsedDiskSpace" or "MaxSceneSize" is not
  // a whole number: the keys applied before it keep their new values and the
  // detector and schedule are not loaded.
  bool Load(const std::string& FileName, std::string* Error = nullptr);
  // Writes every key (creating the file's folders), then the detector's and
  // the schedule's sections. The passwords are stored scrambled with the
  // suite's key, and both "Crypt" properties become true. False with *Error set
  // when the file or its folder cannot be written; the keys written before stay.
  bool Save(const std::string& FileName, std::string* Error = nullptr);
  // The scrambling key of the passwords; the suite's (Workspace.h) unless set.
  const std::string& PasswordKey() const { return FPasswordKey; }
  void SetPasswordKey(std::string Key) { FPasswordKey = std::move(Key); }

  // ---- Connection settings. "Reconnect": a change while a reader runs stops
  // it and connects again. "Live": handed at once to the running reader.

  const std::string& Host() const { return FHost; }
  void SetHost(std::string_view Value);  // trimmed; empty gives "192.168.0.20"; reconnect
  int Port() const { return FPort; }
  void SetPort(int Value);  // 1..65535, else 80; reconnect
  const std::string& Path() const { return FPath; }
  void SetPath(std::string_view Value);  // trimmed; reconnect
  bool BasicAuthorization() const { return FBasicAuthorization; }
  void SetBasicAuthorization(bool Value);  // reconnect
  const std::string& UserName() const { return FUserName; }
  void SetUserName(std::string_view Value);  // trimmed; reconnect
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string_view Value);  // trimmed; reconnect
  bool UseProxy() const { return FUseProxy; }
  void SetUseProxy(bool Value);  // reconnect
  const std::string& ProxyHost() const { return FProxyHost; }
  void SetProxyHost(std::string_view Value);  // trimmed; empty gives "127.0.0.1"; reconnect
  int ProxyPort() const { return FProxyPort; }
  void SetProxyPort(int Value);  // 1..65535, else 3128; reconnect
  bool ProxyBasicAuthorization() const { return FProxyBasicAuthorization; }
  void SetProxyBasicAuthorization(bool Value);  // reconnect
  const std::string& ProxyUserName() const { return FProxyUserName; }
  void SetProxyUserName(std::string_view Value);  // trimmed; reconnect
  const std::string& ProxyPassword() const { return FProxyPassword; }
  void SetProxyPassword(std::string_view Value);  // trimmed; reconnect
  const std::string& HTTPVersion() const { return FHTTPVersion; }
  void SetHTTPVersion(std::string_view Value);  // "1.0" or "1.1" (trimmed), else "1.0"; reconnect
  int ResponseType() const { return FResponseType; }
  void SetResponseType(int Value);  // 1 or 2, else 1; reconnect
  // In which form the passwords were last read or written (true: scrambled).
  bool PasswordCrypt() const { return FPasswordCrypt; }
  void SetPasswordCrypt(bool Value) { FPasswordCrypt = Value; }
  bool ProxyPasswordCrypt() const { return FProxyPasswordCrypt; }
  void SetProxyPasswordCrypt(bool Value) { FProxyPasswordCrypt = Value; }
  int FramePause() const { return FFramePause; }
  void SetFramePause(int Value);  // ms, clamped to 5..10000; live
  bool DropFrames() const { return FDropFrames; }
  void SetDropFrames(bool Value);  // live
  int ImageTimeOut() const { return FImageTimeOut; }
  void SetImageTimeOut(int Value);  // ms, clamped to 1000..120000

  // ---- Identity and general settings.

  const std::string& CamName() const { return FCamName; }
  // Trimmed; empty gives "Camera"; the first of each of \ / : * . ? " < > |
  // becomes "_". Reconnect; the remover's root folder follows.
  void SetCamName(std::string_view Value);
  const std::string& CamDescription() const { return FCamDescription; }
  void SetCamDescription(std::string_view Value) { FCamDescription = Value; }
  bool Autostart() const { return FAutostart; }
  void SetAutostart(bool Value) { FAutostart = Value; }
  // Whether WriteLog writes the camera's log file.
  bool Logging() const { return FLogging; }
  void SetLogging(bool Value) { FLogging = Value; }

  // ---- Picture and caption settings.

  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view Value);  // trimmed; empty gives CamName
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool Value) { FShowCaption = Value; }
  bool ShowDateTime() const { return FShowDateTime; }
  void SetShowDateTime(bool Value) { FShowDateTime = Value; }
  bool ShowFPS() const { return FShowFPS; }
  void SetShowFPS(bool Value) { FShowFPS = Value; }
  const std::string& DateTimeFormatString() const { return FDateTimeFormatString; }
  void SetDateTimeFormatString(std::string_view Value);  // trimmed; empty gives "c"
  TCaptionPosition CaptionPosition() const { return FCaptionPosition; }
  void SetCaptionPosition(TCaptionPosition Value) { FCaptionPosition = Value; }
  TCaptionAlign CaptionAlign() const { return FCaptionAlign; }
  void SetCaptionAlign(TCaptionAlign Value) { FCaptionAlign = Value; }
  TColor CaptionBkColor() const { return FCaptionBkColor; }
  void SetCaptionBkColor(TColor Value) { FCaptionBkColor = Value; }
  bool CaptionTransparent() const { return FCaptionTransparent; }
  void SetCaptionTransparent(bool Value) { FCaptionTransparent = Value; }
  const TFontValue& CaptionFont() const { return FCaptionFont; }
  void SetCaptionFont(const TFontValue& Value) { FCaptionFont = Value; }
  // Show each picture; the reader decodes and scales for it. Live.
  bool LiveVideo() const { return FLiveVideo; }
  void SetLiveVideo(bool Value);
  int RotateAngle() const { return FRotateAngle; }
  void SetRotateAngle(int Value);  // 0, 90, 180 or 270, else 0
  bool ReflectHorizontal() const { return FReflectHorizontal; }
  void SetReflectHorizontal(bool Value) { FReflectHorizontal = Value; }
  bool ReflectVertical() const { return FReflectVertical; }
  void SetReflectVertical(bool Value) { FReflectVertical = Value; }

  // ---- Pan, tilt and zoom settings.

  bool UseJoystick() const { return FUseJoystick; }
  void SetUseJoystick(bool Value) { FUseJoystick = Value; }
  const std::string& CommandMethod() const { return FCommandMethod; }
  void SetCommandMethod(std::string_view Value);  // exactly "GET" or "POST", else "GET"
  bool EnableControlPanel() const { return FEnableControlPanel; }
  void SetEnableControlPanel(bool Value) { FEnableControlPanel = Value; }
  bool InvertPTZ() const { return FInvertPTZ; }
  void SetInvertPTZ(bool Value) { FInvertPTZ = Value; }
  // The stop commands are stored as given, the others trimmed.
  const std::string& Command(TPTZCommand Command) const { return FCommands[Command]; }
  void SetCommand(TPTZCommand Command, std::string_view Value);

  // ---- Pan, tilt and zoom. Commands go out only while connected, as GET
  // requests to "http://" UserName ":" Password "@" Host ":" Port followed by
  // the command's text; addresses carry credentials and are never logged.

  // Queues command Number (0..31, see TPTZNumber) and, for a move or zoom
  // whose stop text is not empty, its stop right after. Mirroring, InvertPTZ
  // and RotateAngle turn the directions; X and Y (control coordinates) fill
  // "{X}" and "{Y}" of command 21 as picture coordinates.
  void SendPTZCommand(int Number, int X = 0, int Y = 0);
  // The keyboard table: true when Key (a Qt::Key) with these modifiers is one
  // of its keys (whether or not it sent anything); such a key goes no further.
  // Repeat: the key's auto-repeat, which sends nothing while commands wait.
  bool PTZKeyDown(int Key, bool Ctrl, bool Alt, bool Keypad, bool Repeat = false);
  // A click into the picture at control coordinates.
  void PTZClick(int X, int Y);
  // A wheel turn: away from the user (Delta > 0) zooms out, toward zooms in.
  void PTZWheel(int Delta);
  // One tick's joystick step with the first joystick's state.
  void JoystickStep(const TJoystickState& State);

  // ---- Recording settings. The quota settings go to the scene remover at once.

  bool EnableRecording() const { return FEnableRecording; }
  void SetEnableRecording(bool Value);  // a change starts or stops recording
  // Trimmed, "\" becomes "/", a trailing "/" removed; empty gives the default
  // ("storage" in the workspace). Recording stops and starts again around it.
  const std::string& RecordDir() const { return FRecordDir; }
  void SetRecordDir(std::string_view Value);
  const std::string& RecordDirNameFormat() const { return FRecordDirNameFormat; }
  void SetRecordDirNameFormat(std::string_view Value);  // trimmed; empty gives "yyyy-mm-dd"
  int RecordEveryFrame() const { return FRecordEveryFrame; }
  void SetRecordEveryFrame(int Value);  // 0 or less gives 1
  bool UsePreAlarmRecordingTime() const { return FUsePreAlarmRecordingTime; }
  void SetUsePreAlarmRecordingTime(bool Value);  // a change empties the buffer
  bool UsePostAlarmRecordingTime() const { return FUsePostAlarmRecordingTime; }
  void SetUsePostAlarmRecordingTime(bool Value) { FUsePostAlarmRecordingTime = Value; }
  int PostAlarmRecordingTime() const { return FPostAlarmRecordingTime; }
  void SetPostAlarmRecordingTime(int Value);  // taken only in 1000..10000 ms
  bool UseNoMotionInterval() const { return FUseNoMotionInterval; }
  void SetUseNoMotionInterval(bool Value) { FUseNoMotionInterval = Value; }
  int NoMotionInterval() const { return FNoMotionInterval; }
  void SetNoMotionInterval(int Value) { FNoMotionInterval = Value; }
  bool UseMaxSceneSize() const { return FUseMaxSceneSize; }
  void SetUseMaxSceneSize(bool Value) { FUseMaxSceneSize = Value; }
  std::int64_t MaxSceneSize() const { return FMaxSceneSize; }
  void SetMaxSceneSize(std::int64_t Value);  // taken only in 1 MiB..2 GiB
  bool UseMaxSceneDuration() const { return FUseMaxSceneDuration; }
  void SetUseMaxSceneDuration(bool Value) { FUseMaxSceneDuration = Value; }
  int MaxSceneDuration() const { return FMaxSceneDuration; }
  void SetMaxSceneDuration(int Value) { FMaxSceneDuration = Value; }
  bool UseMinDiskFreeSpace() const { return FUseMinDiskFreeSpace; }
  void SetUseMinDiskFreeSpace(bool Value);
  std::int64_t MinDiskFreeSpace() const { return FMinDiskFreeSpace; }
  void SetMinDiskFreeSpace(std::int64_t Value);  // below 1 MiB gives 1 MiB
  bool UseMaxCameraUsedDiskSpace() const { return FUseMaxCameraUsedDiskSpace; }
  void SetUseMaxCameraUsedDiskSpace(bool Value);
  std::int64_t MaxCameraUsedDiskSpace() const { return FMaxCameraUsedDiskSpace; }
  void SetMaxCameraUsedDiskSpace(std::int64_t Value);  // below 1 MiB gives 1 MiB
  bool UseMaxSceneAge() const { return FUseMaxSceneAge; }
  void SetUseMaxSceneAge(bool Value);
  int MaxSceneAge() const { return FMaxSceneAge; }
  void SetMaxSceneAge(int Value);  // days; 0 or less gives 1
  bool CloseSceneIfTimeOut() const { return FCloseSceneIfTimeOut; }
  void SetCloseSceneIfTimeOut(bool Value) { FCloseSceneIfTimeOut = Value; }

  // ---- Motion settings.

  bool MotionDetection() const { return FMotionDetection; }
  void SetMotionDetection(bool Value);  // live (the reader decodes for it)
  bool ChangeFramePauseOnMotion() const { return FChangeFramePauseOnMotion; }
  // The running reader's pause becomes FramePauseOnMotion (on) or FramePause (off).
  void SetChangeFramePauseOnMotion(bool Value);
  int FramePauseOnMotion() const { return FFramePauseOnMotion; }
  void SetFramePauseOnMotion(int Value);  // clamped to 5..10000
  int ReturnFramePauseTime() const { return FReturnFramePauseTime; }
  void SetReturnFramePauseTime(int Value);  // s, clamped to 1..60

  // ---- Titles. The server settings, the channel and the font are read when
  // the titles client starts; changing them later has no effect until then.

  // Switching on creates and connects a titles client; switching off
  // disconnects and frees it. The present value changes nothing.
  bool ShowTitles() const { return FShowTitles; }
  void SetShowTitles(bool Value);
  // Also the open scene's record-titles flag.
  bool RecordTitles() const { return FRecordTitles; }
  void SetRecordTitles(bool Value);
  int TitlesChannelID() const { return FTitlesChannelID; }
  void SetTitlesChannelID(int Value) { FTitlesChannelID = Value; }
  const TFontValue& TitlesFont() const { return FTitlesFont; }
  void SetTitlesFont(const TFontValue& Value) { FTitlesFont = Value; }
  const TRect& TitlesRect() const { return FTitlesRect; }
  void SetTitlesRect(const TRect& Value) { FTitlesRect = Value; }
  const std::string& TitlesServerIP() const { return FTitlesServerIP; }
  void SetTitlesServerIP(std::string_view Value) { FTitlesServerIP = Value; }
  int TitlesServerPort() const { return FTitlesServerPort; }
  void SetTitlesServerPort(int Value) { FTitlesServerPort = Value; }
  const std::string& TitlesServerLogin() const { return FTitlesServerLogin; }
  void SetTitlesServerLogin(std::string_view Value) { FTitlesServerLogin = Value; }
  const std::string& TitlesServerPass() const { return FTitlesServerPass; }
  void SetTitlesServerPass(std::string_view Value) { FTitlesServerPass = Value; }
  bool TitlesServerSafePass() const { return FTitlesServerSafePass; }
  void SetTitlesServerSafePass(bool Value) { FTitlesServerSafePass = Value; }
  // The title lines shown and recorded (filled by the titles client).
  const std::vector<std::string>& TitleLines() const { return FTitleLines; }
  void SetTitleLines(std::vector<std::string> Lines) { FTitleLines = std::move(Lines); }
  // The title lines as one text, each followed by CR LF.
  std::string Titles() const;
  // Replaces the lines by those of Text (split at CR LF, CR or LF) and makes
  // Text the open scene's title text.
  void SetTitles(std::string_view Text);
  // Lines kept between two clear events of the titles channel; the oldest go first.
  static constexpr std::size_t kMaxTitleLines = 1000;
  // ... and bytes of Titles(); ordinary lines reach the line limit first.
  static constexpr std::size_t kMaxTitleBytes = 1024 * 1024;
  // The running titles client, or null (tests tune its timing).
  TSCMPTitlesClient* TitlesClient() const { return FTitlesClient.get(); }

  // ---- Position of the control. A new size (only while a reader runs)
  // resets the detector and becomes the reader's target size; while not
  // connected the offline picture is drawn.
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetBounds(int Left, int Top, int Width, int Height);

  // ---- Parts.
  TMotionDetector& MotionDetector() { return *FMotionDetector; }
  TSheduler& Sheduler() { return *FSheduler; }
  TPreRecordingBuffer& PreRecordingBuffer() { return *FPreRecordingBuffer; }
  TSceneRemover& SceneRemover() { return *FSceneRemover; }
  // The sender of the pan, tilt and zoom commands.
  TCamCommand& CommandSender() { return *FCommandSender; }
  // The picture shown; the control's size at first (320 x 240).
  TCamImage& Bitmap() { return *FBitmap; }
  // The current scene, or null.
  const TScene* Scene() const { return FScene.get(); }
  // The running reader, or null.
  THTTPInputThread* Thread() const { return FReader.get(); }

  // ---- Runtime values (read-only).
  bool IsConnecting() const { return FIsConnecting; }
  bool IsConnected() const { return FIsConnected; }
  TModes Mode() const { return FMode; }
  int LastError() const { return FLastError; }
  std::int64_t TrafCount() const { return FTrafCount; }
  std::int64_t ConnectionTrafCount() const { return FConnectionTrafCount; }
  int ConnectionSpeed() const { return FConnectionSpeed; }
  std::int64_t GlobalTime() const { return FGlobalTime; }
  std::int64_t ConnectionTime() const { return FConnectionTime; }
  std::int64_t FramesCount() const { return FFramesCount; }
  std::int64_t ConnectionFrameCount() const { return FConnectionFrameCount; }
  std::int64_t DropFramesCount() const { return FDropFramesCount; }
  std::int64_t ConnectionDropFramesCount() const { return FConnectionDropFramesCount; }
  std::int64_t BadFramesCount() const { return FBadFramesCount; }
  std::int64_t ConnectionBadFramesCount() const { return FConnectionBadFramesCount; }
  double Fps() const { return FFps; }
  std::int64_t ReconnectCount() const { return FReconnectCount; }
  std::int64_t RecordFramesCount() const { return FRecordFramesCount; }
  std::int64_t RecordConnectionFramesCount() const { return FRecordConnectionFramesCount; }
  TDateTime StartTime() const { return FStartTime; }
  TDateTime LastConnectionTime() const { return FLastConnectionTime; }
  int LastFrameSize() const { return FLastFrameSize; }
  // When the reader had the last picture's last byte (see TCamFrame::Arrival).
  std::chrono::steady_clock::time_point LastFrameArrival() const { return FLastFrameArrival; }
  int OriginalImageWidth() const { return FOriginalImageWidth; }
  int OriginalImageHeight() const { return FOriginalImageHeight; }
  std::int64_t UsedDiskSpace() const { return FUsedDiskSpace; }
  bool PreRecording() const { return FPreRecording; }
  bool Recording() const { return FRecording; }
  bool Motion() const { return FMotion; }
  bool Frozen() const { return FFrozenImage != nullptr; }
  // FrozenImage while frozen, else Bitmap.
  const TCamImage& ShownPicture() const;

  // ---- Operations.

  // Starts a connection (a reader to the camera). Nothing when connected; a
  // reader that has not delivered a picture yet is stopped and replaced.
  void Connect();
  // Stops the reader, resets the connection counters and closes the scene.
  // Safe at any time, also from inside an event of this camera: a picture in
  // flight is then finished, and none is delivered after it.
  void Disconnect();
  void StartMotionDetection();
  void StopMotionDetection();
  void ToggleFreeze();
  // The short text of an error code; "" for a code without one.
  static std::string ErrorText(int Code);
  // One line in the camera's log file, when Logging is on. Failures are silent.
  void WriteLog(std::string_view Text);
  void StartRecording();
  void StopRecording();
  // Opens the scene named after T in the record folder (creating it).
  void OpenScene(TDateTime T);
  void CloseScene();
  // The folder this camera records into: the record folder (absolute) and
  // the camera's name made safe as one path component, with a trailing "/".
  std::string CameraRecordFolder() const;
  // The camera's log file for the date of Moment.
  std::string LogFileName(TDateTime Moment) const;

  // ---- Rendering into Bitmap (no window needed).

  // The caption line before its variables are expanded.
  std::string CaptionText() const;
  // The caption variables ({HOST}, {FPS}, ...) replaced.
  std::string ExpandCaption(std::string_view Text) const;
  // Draws the overlays of the current state into Bitmap (caption, marks,
  // wrong-password notice, focus frame), or the offline picture.
  void DrawOverlays(bool Focused);
  // Resizes Bitmap to the control and draws the offline picture (or raises OnDrawOffline).
  void DrawOffline();
  // Draws the title lines into Picture when ShowTitles is on.
  void DrawTitles(TCamImage& Picture);

  // ---- Events (raised on the camera's thread, each through its Do step).
  std::function<void(TIPCamCore& Sender, TCamStatus Status)> OnStatus;
  std::function<void(TIPCamCore& Sender, TModes Mode)> OnMode;
  std::function<void(TIPCamCore& Sender, int ErrorCode)> OnError;
  // The JPEG bytes belong to the reader: copy what you keep.
  std::function<void(TIPCamCore& Sender, const std::uint8_t* ImageBuff, int ContLength)> OnNewFrame;
  std::function<void(TIPCamCore& Sender, TCamImage& Bitmap)> OnNewBitmap;
  std::function<void(TMotionDetector& Sender, double Intensity)> OnMotionDetected;
  std::function<void(TMotionDetector& Sender, double Intensity)> OnMotionNotDetected;
  std::function<void(TIPCamCore& Sender)> OnTimer;
  std::function<void(TIPCamCore& Sender)> OnConnect;
  std::function<void(TIPCamCore& Sender)> OnDisconnect;
  std::function<void(TIPCamCore& Sender)> OnConnecting;
  std::function<void(TIPCamCore& Sender)> OnChangeFrameSize;
  std::function<void(TIPCamCore& Sender, bool Status)> OnRecording;
  std::function<void(TIPCamCore& Sender, bool Status)> OnPreRecording;
  // Replaces the built-in offline picture; Bitmap is already the control's size.
  std::function<void(TIPCamCore& Sender, TCamImage& Bitmap)> OnDrawOffline;
  // Every log line as written (also while Logging is off), for hosts that
  // show or collect them.
  std::function<void(TIPCamCore& Sender, const std::string& Line)> OnLogLine;

  // ---- Steps (overridable; each raises its event).
  virtual void DoRecording(bool Status);
  virtual void DoPreRecording(bool Status);
  virtual void DoError(int Code);
  virtual void DoNewFrame(const TCamFrame& Frame);
  virtual void DoFrameDropped(const std::uint8_t* Bytes, int Length);
  virtual void DoNewBitmap(TCamImage& Image);
  virtual void DoDrawOffline(TCamImage& Image);
  virtual void DoConnect();
  virtual void DoDisconnect();
  virtual void DoConnecting();
  virtual void DoChangeFrameSize();
  virtual void DoMode(TModes Mode);
  virtual void DoStatus(TCamStatus Status);
  // The one-second tick: schedule, remover, counters, OnTimer, image time-out.
  virtual void DoTimer();

  const TCameraEnv& Env() const { return *FEnv; }

  // The messages of the reader (WM_CAM_FRAME, WM_CAM_FRAME_DROPPED, the posted
  // ones) and of the scene remover (WM_CAM_USED_SPACE, WM_CAM_SCENE_REMOVED),
  // as their hand-offs deliver them on the camera's thread.
  void CamFrame(const TCamFrame& Frame) override;
  void CamFrameDropped(const std::uint8_t* Data, std::int32_t Length) override;
  void CamPosted(unsigned Message, intptr_t WParam, intptr_t LParam) override;
  void CamUsedSpace(const std::int64_t& UsedSpace) override;
  void CamSceneRemoved(const TSceneRemoval& Removal) override;

 private:

  // Runs Change with the reader stopped when one runs, and connects again after.
  template <class TChange>
  void Reconnecting(TChange&& Change);
  void StopReader();
  void ReapRetiredReaders();
  void ResetConnectionValues();
  void UpdateRemoverRoot();
  void HandleMotion(TMotionDetector& Sender, double Intensity);
  void HandleNoMotion(TMotionDetector& Sender, double Intensity);
  void RecordPicture(const TCamFrame& Frame);
  void WritePicture(const TCamFrame& Frame, TDateTime Now);
  bool HasRoomFor(std::int64_t Bytes, std::optional<std::int64_t> Free) const;
  bool SceneMustClose(std::int64_t Bytes, std::optional<std::int64_t> Free, TDateTime Now) const;
  void ApplySchedule();
  void Repaint();
  std::string RecordRoot() const;
  void ApplyFileKeys(TIniFileEx& Ini);
  void StartTitlesClient();
  void StopTitlesClient();
  // A connection text of the titles client: replaces the lines, not the scene's title.
  void ShowTitlesStatus(const char* Utf8Text);
  void HandleTitlesEvent(TServerEvent& Event);
  void WriteFileKeys(TIniFileEx& Ini);

  std::shared_ptr<const TCameraEnv> FEnv;
  TCameraView* FView = nullptr;
  std::string FPasswordKey;

  // Connection settings.
  std::string FHost = "192.168.0.20";
  int FPort = 80;
  std::string FPath = "/video.cgi";
  bool FBasicAuthorization = true;
  std::string FUserName = "admin";
  std::string FPassword;
  bool FUseProxy = false;
  std::string FProxyHost = "127.0.0.1";
  int FProxyPort = 3128;
  bool FProxyBasicAuthorization = true;
  std::string FProxyUserName = "proxyuser";
  std::string FProxyPassword;
  std::string FHTTPVersion = "1.0";
  int FResponseType = 1;
  bool FPasswordCrypt = false;
  bool FProxyPasswordCrypt = false;
  int FFramePause = 5;
  bool FDropFrames = true;
  int FImageTimeOut = 10000;

  std::string FCamName = "Camera";
  std::string FCamDescription;
  bool FAutostart = true;
  bool FLogging = false;

  std::string FCaption;
  bool FShowCaption = true;
  bool FShowDateTime = true;
  bool FShowFPS = true;
  std::string FDateTimeFormatString = "c";
  TCaptionPosition FCaptionPosition = cpTop;
  TCaptionAlign FCaptionAlign = caLeft;
  TColor FCaptionBkColor = 0;
  bool FCaptionTransparent = false;
  TFontValue FCaptionFont;
  bool FLiveVideo = true;
  int FRotateAngle = 0;
  bool FReflectHorizontal = false;
  bool FReflectVertical = false;

  bool FUseJoystick = true;
  std::string FCommandMethod = "GET";
  bool FEnableControlPanel = true;
  bool FInvertPTZ = false;
  std::array<std::string, kPTZCommandCount> FCommands;

  bool FEnableRecording = false;
  std::string FRecordDir;
  std::string FRecordDirNameFormat = "yyyy-mm-dd";
  int FRecordEveryFrame = 1;
  bool FUsePreAlarmRecordingTime = true;
  bool FUsePostAlarmRecordingTime = true;
  int FPostAlarmRecordingTime = 2000;
  bool FUseNoMotionInterval = false;
  int FNoMotionInterval = 5;
  bool FUseMaxSceneSize = true;
  std::int64_t FMaxSceneSize = 1073741824;
  bool FUseMaxSceneDuration = true;
  int FMaxSceneDuration = 60;
  bool FUseMinDiskFreeSpace = false;
  std::int64_t FMinDiskFreeSpace = 524288000;
  bool FUseMaxCameraUsedDiskSpace = false;
  std::int64_t FMaxCameraUsedDiskSpace = 524288000;
  bool FUseMaxSceneAge = true;
  int FMaxSceneAge = 7;
  bool FCloseSceneIfTimeOut = true;

  bool FMotionDetection = false;
  bool FChangeFramePauseOnMotion = false;
  int FFramePauseOnMotion = 5;
  int FReturnFramePauseTime = 0;

  bool FShowTitles = false;
  bool FRecordTitles = false;
  int FTitlesChannelID = 0;
  TFontValue FTitlesFont;
  TRect FTitlesRect{0, 0, 400, 300};
  std::string FTitlesServerIP = "127.0.0.1";
  int FTitlesServerPort = 4005;
  std::string FTitlesServerLogin = "root";
  std::string FTitlesServerPass = "tovy";
  bool FTitlesServerSafePass = true;
  std::vector<std::string> FTitleLines;
  std::unique_ptr<TSCMPTitlesClient> FTitlesClient;

  int FLeft = 0, FTop = 0, FWidth = 320, FHeight = 240;

  // Parts.
  std::unique_ptr<TCamCommand> FCommandSender;
  std::unique_ptr<TCamImage> FBitmap;
  std::unique_ptr<TCamImage> FFrozenImage;
  std::unique_ptr<TMotionDetector> FMotionDetector;
  std::unique_ptr<TSheduler> FSheduler;
  std::unique_ptr<TPreRecordingBuffer> FPreRecordingBuffer;
  std::unique_ptr<TSceneRemover> FSceneRemover;
  std::unique_ptr<TScene> FScene;
  std::unique_ptr<THTTPInputThread> FReader;
  // Readers stopped from inside one of their own hand-offs, joined once it returned.
  std::vector<std::unique_ptr<THTTPInputThread>> FRetiredReaders;
  int FInReaderHandoff = 0;
  // Grows whenever the reader is stopped: a picture whose handling sees it
  // change is not used any further.
  std::uint64_t FReaderGeneration = 0;
  std::unique_ptr<QObject> FContext;  // the timer and queued calls live here

  // Runtime state.
  bool FIsConnecting = false;
  bool FIsConnected = false;
  TModes FMode = SINGLE_JPEG;
  int FLastError = 0;
  std::int64_t FTrafCount = 0, FConnectionTrafCount = 0;
  int FConnectionSpeed = 0;
  std::int64_t FBytesThisSecond = 0;
  std::int64_t FGlobalTime = 0, FConnectionTime = 0;
  std::int64_t FFramesCount = 0, FConnectionFrameCount = 0;
  std::int64_t FDropFramesCount = 0, FConnectionDropFramesCount = 0;
  std::int64_t FBadFramesCount = 0, FConnectionBadFramesCount = 0;
  double FFps = 0;
  TDateTime FFpsWindowStart = 0;
  int FFpsWindowCount = 0;
  std::int64_t FReconnectCount = 1;
  std::int64_t FRecordFramesCount = 0, FRecordConnectionFramesCount = 0;
  TDateTime FStartTime = 0, FLastConnectionTime = 0, FLastPictureTime = 0;
  int FLastFrameSize = 0;
  std::chrono::steady_clock::time_point FLastFrameArrival{};
  int FOriginalImageWidth = 320, FOriginalImageHeight = 240;
  std::int64_t FUsedDiskSpace = 0;
  bool FPreRecording = false, FRecording = false, FMotion = false;
  // Said once per scene: free space unknown, a frame that could not be written.
  bool FFreeSpaceUnknownLogged = false;
  bool FWriteFailureLogged = false;
};

// The folder the camera of the camera file CameraFile records into, ending
// with "/": CameraRecordFolder of that camera once loaded, read from the file's
// "RecordDir" and name alone (the camera is not created). Any thread.
std::string CameraFileRecordFolder(const std::string& CameraFile);
