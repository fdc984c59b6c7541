/*
 * Runs one camera: it starts a reader for the stream, takes over its pictures and errors, and
 * turns them into a shown bitmap, handler calls, counters and recorded scenes. A picture enters
 * through CamFrame and passes DoNewFrame, which feeds the motion detector, turns the bitmap, shows
 * it and finally lets RecordPicture decide whether it is written, buffered or skipped. DoTimer
 * adds the slow work: schedule, speed, image time-out and joystick. FReaderGeneration ties this
 * together: StopReader raises it, so code that has just called a handler can tell that its reader
 * is gone and must return. Settings that shape the request are changed through Reconnecting,
 * others reach the running reader directly.
 */
#include "IPCamCore.h"

#include "CamImage.h"
#include "CamText.h"
#include "CommandThread.h"
#include "Joystick.h"
#include "FilesUtils.h"
#include "HTTPInputThread.h"
#include "MotionDetector.h"
#include "ArchiveFormat.h"
#include "PreRecordingBuffer.h"
#include "SCMPTitles.h"
#include "Scene.h"
#include "Sheduler.h"
#include "Workspace.h"

#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>

using camtext::Ansi;
using camtext::Trim;

namespace {

constexpr std::int64_t kMiB = 1048576;

// The camera's name as one component of a path: no "/" (nor NUL byte) left in
// it, so that no camera name reaches outside the folder it is put in.
std::string SafePathComponent(std::string_view Name) {
  std::string safe(Name);
  for (char& c : safe)
    if (c == '/' || c == '\0') c = '_';
  return safe;
}

// Replaces the first occurrence of each character that cannot stand in a file
// name. Only the first: the camera files of existing installations were named so.
std::string ReplaceFirstOfEach(std::string Name) {
  // "a.b.c" becomes "a_b.c": the second dot stays.
  for (char c : std::string_view("\\/:*.?\"<>|")) {
    const auto at = Name.find(c);
    if (at != std::string::npos) Name[at] = '_';
  }
  return Name;
}

// The name and the record folder as the camera keeps them (SetCamName,
// SetRecordDir).
std::string KeptCamName(std::string_view Value) {
  // A name of blanks only falls back to "Camera". CameraFileRecordFolder uses this same function,
  // so both arrive at the same folder.
  std::string name = Trim(Value);
  return name.empty() ? std::string("Camera") : ReplaceFirstOfEach(std::move(name));
}

std::string KeptRecordDir(std::string_view Value) {
  std::string folder = Trim(Value);
  // Backslashes are turned first, so that a trailing one is also recognised as the "/" to drop:
  // "Rec\Day\" becomes "Rec/Day". The root "/" alone is kept by the size test.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? DefaultRecordFolder() : folder;
}

// The absolute record folder of a kept one: a relative one counts from the
// workspace.
std::string RecordRootOf(const std::string& RecordDir) {
  return !RecordDir.empty() && RecordDir[0] == '/' ? RecordDir : WorkspaceFolder() + RecordDir;
}

// The folder a camera of these kept values records into, ending with "/".
std::string RecordFolderOf(const std::string& RecordDir, const std::string& CamName) {
  // "/rec" and "Gate" give "/rec/Gate/". The name is made a single component here, so a slash in
  // it cannot add a folder level.
  return IncludeTrailingPathDelimiter(RecordRootOf(RecordDir)) + SafePathComponent(CamName) + "/";
}

int ClampInt(int Value, int Low, int High) { return std::min(std::max(Value, Low), High); }

// Keeps a scope marked as running inside one of the reader's hand-offs.
class THandoffScope {
 public:
  // A depth rather than a flag, because hand-offs may nest. The destructor lowers it on every way
  // out, including the early returns in CamFrame; StopReader and ReapRetiredReaders read it to
  // know whether joining a reader is possible.
  explicit THandoffScope(int& Depth) : FDepth(Depth) { ++FDepth; }
  ~THandoffScope() { --FDepth; }

 private:
  int& FDepth;
};

}  // namespace

// The table is indexed by the command's value, so its order must follow TPTZCommand exactly. A
// value outside the range gives an empty key.
std::string_view PTZCommandKey(TPTZCommand Command) {
  static constexpr std::string_view kKeys[kPTZCommandCount] = {
      "MoveUpCommand",      "MoveDownCommand",      "MoveLeftCommand",      "MoveRightCommand",
      "MoveUpStopCommand",  "MoveDownStopCommand",  "MoveLeftStopCommand",  "MoveRightStopCommand",
      "MoveCenterCommand",  "ZoomInCommand",        "ZoomOutCommand",       "ZoomInStopCommand",
      "ZoomOutStopCommand", "RestartCommand",       "EnableOut1Command",    "EnableOut2Command",
      "DisableOut1Command", "DisableOut2Command",   "Preset1Command",       "Preset2Command",
      "Preset3Command",     "Preset4Command",       "Preset5Command",       "Preset6Command",
      "Preset7Command",     "Preset8Command",       "Preset9Command",       "Preset10Command",
      "MoveXYCommand",      "FocusNearCommand",     "FocusFarCommand",      "IrisMoreCommand",
      "IrisLessCommand",    "AutoFocusCommand",     "AutoIrisCommand",      "ModeDayCommand",
      "ModeNightCommand",   "ModeAutoCommand"};
  return Command >= 0 && Command < kPTZCommandCount ? kKeys[Command] : std::string_view();
}

namespace {
// The first test is a range, so it relies on the four move-stop commands being neighbours in
// TPTZCommand. Stop commands differ in two ways: they start out empty instead of "/", and
// SetCommand stores them untrimmed.
bool IsStopCommand(TPTZCommand Command) {
  return (Command >= pcMoveUpStop && Command <= pcMoveRightStop) || Command == pcZoomInStop ||
         Command == pcZoomOutStop;
}
}  // namespace

// ---- Environment ----

std::unique_ptr<THTTPInputThread> TCameraEnv::CreateReader() const {
  return std::make_unique<THTTPInputThread>(true);
}

TJoystick* TCameraEnv::Joystick() const { return &SystemJoystick(); }

// ---- Construction and destruction ----

TIPCamCore::TIPCamCore(std::shared_ptr<const TCameraEnv> Env)
    : FEnv(Env ? std::move(Env) : std::make_shared<const TCameraEnv>()),
      FPasswordKey(PasswordScramblingKey()) {
  FCaptionFont.SetSize(8);
  FCaptionFont.SetColor(clWhite);
  FTitlesFont.SetName("Courier New");
  FTitlesFont.SetSize(14);
  FTitlesFont.SetColor(clYellow);
  for (int c = 0; c < kPTZCommandCount; ++c)
    FCommands[c] = IsStopCommand(TPTZCommand(c)) ? "" : "/";
  FRecordDir = DefaultRecordFolder();

  const TDateTime now = FEnv->Now();
  // All marks start at the present moment, so the image time-out first counts from the camera's
  // creation and cannot fire on the first tick.
  FStartTime = FLastConnectionTime = FLastPictureTime = FFpsWindowStart = now;

  const TCameraEnv* env = FEnv.get();  // FEnv outlives every part below
  auto clock = [env] { return env->Now(); };
  // Receiver of the timer and of the queued calls. Deleting it cancels both, which the destructor
  // relies on.
  FContext = std::make_unique<QObject>();
  FCommandSender = std::make_unique<TCamCommand>(FEnv->CommandEnv());
  FBitmap = std::make_unique<TCamImage>();
  // The bitmap exists from here on, as ShownPicture and ToggleFreeze dereference it without a
  // test.
  FBitmap->SetSize(FWidth, FHeight);
  FPreRecordingBuffer = std::make_unique<TPreRecordingBuffer>(clock);
  FMotionDetector = std::make_unique<TMotionDetector>(TMotionDetectorKind::Camera, clock);
  FMotionDetector->OnMotion = [this](TMotionDetector& Sender, double Intensity) {
    HandleMotion(Sender, Intensity);
  };
  FMotionDetector->OnNoMotion = [this](TMotionDetector& Sender, double Intensity) {
    HandleNoMotion(Sender, Intensity);
  };
  FSheduler = std::make_unique<TSheduler>(clock);

  // The remover enforces the limits this camera shows from the start, not
  // only after the first change of a setting.
  FSceneRemover = std::make_unique<TSceneRemover>(FEnv->RemoverEnv());
  FSceneRemover->SetRootFolder(CameraRecordFolder());
  FSceneRemover->SetUseMinDiskFreeSpace(FUseMinDiskFreeSpace);
  FSceneRemover->SetMinDiskFreeSpace(FMinDiskFreeSpace);
  FSceneRemover->SetUseMaxCameraUsedDiskSpace(FUseMaxCameraUsedDiskSpace);
  FSceneRemover->SetMaxCameraUsedDiskSpace(FMaxCameraUsedDiskSpace);
  FSceneRemover->SetUseMaxSceneAge(FUseMaxSceneAge);
  FSceneRemover->SetMaxSceneAge(FMaxSceneAge);
  FSceneRemover->SetWindow(this);
  FSceneRemover->SetActive(true);
  // Started last, once the folder, the limits and the window are in place.
  FSceneRemover->Start();

  if (FEnv->RunsTimer()) {
    auto* timer = new QTimer(FContext.get());
    // DoTimer counts seconds by its ticks, so another interval would falsify the speed,
    // FGlobalTime and FConnectionTime.
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, FContext.get(), [this] { DoTimer(); });
    timer->start();
  }
}

// The order matters. FView is dropped first, so the Repaint inside Disconnect reaches no window;
// Disconnect still raises the camera's handlers, and the parts it uses, such as the log and the
// scene, are alive at that point. The remover and the detector's callbacks go only afterwards.
TIPCamCore::~TIPCamCore() {
  FCommandSender.reset();
  FView = nullptr;
  StopTitlesClient();
  FFrozenImage.reset();
  Disconnect();
  FSceneRemover->Stop();
  FSceneRemover.reset();
  FMotionDetector->OnMotion = nullptr;
  FMotionDetector->OnNoMotion = nullptr;
  CloseScene();
  FContext.reset();  // no timer tick or queued call after this
  // Deleting FContext also drops a queued ReapRetiredReaders, so readers retired during a hand-off
  // are joined here instead.
  for (auto& reader : FRetiredReaders) reader->WaitFor();
  FRetiredReaders.clear();
}

// ---- Settings ----

template <class TChange>
void TIPCamCore::Reconnecting(TChange&& Change) {
  // A reader that has not delivered a picture yet is restarted as well: a
  // camera never keeps a reader with old settings.
  const bool running = FIsConnecting || FReader;
  // Disconnect clears FIsConnecting and FReader, which is why the state was read before it. It
  // also closes the scene while the old settings still hold, and clears FIsConnected, without
  // which Connect would return at once.
  if (running) Disconnect();
  Change();
  if (running) Connect();
}

void TIPCamCore::SetHost(std::string_view Value) {
  Reconnecting([&] {
    FHost = Trim(Value);
    if (FHost.empty()) FHost = "192.168.0.20";
  });
}

void TIPCamCore::SetPort(int Value) {
  // A port out of range is replaced, not clamped: 70000 gives 80.
  Reconnecting([&] { FPort = Value >= 1 && Value <= 65535 ? Value : 80; });
}

void TIPCamCore::SetPath(std::string_view Value) {
  Reconnecting([&] { FPath = Trim(Value); });
}

void TIPCamCore::SetBasicAuthorization(bool Value) {
  Reconnecting([&] { FBasicAuthorization = Value; });
}

void TIPCamCore::SetUserName(std::string_view Value) {
  Reconnecting([&] { FUserName = Trim(Value); });
}

void TIPCamCore::SetPassword(std::string_view Value) {
  Reconnecting([&] { FPassword = Trim(Value); });
}

void TIPCamCore::SetUseProxy(bool Value) {
  Reconnecting([&] { FUseProxy = Value; });
}

void TIPCamCore::SetProxyHost(std::string_view Value) {
  Reconnecting([&] {
    FProxyHost = Trim(Value);
    if (FProxyHost.empty()) FProxyHost = "127.0.0.1";
  });
}

void TIPCamCore::SetProxyPort(int Value) {
  // Same rule as SetPort, with 3128 as the fallback.
  Reconnecting([&] { FProxyPort = Value >= 1 && Value <= 65535 ? Value : 3128; });
}

void TIPCamCore::SetProxyBasicAuthorization(bool Value) {
  Reconnecting([&] { FProxyBasicAuthorization = Value; });
}

void TIPCamCore::SetProxyUserName(std::string_view Value) {
  Reconnecting([&] { FProxyUserName = Trim(Value); });
}

void TIPCamCore::SetProxyPassword(std::string_view Value) {
  Reconnecting([&] { FProxyPassword = Trim(Value); });
}

void TIPCamCore::SetHTTPVersion(std::string_view Value) {
  Reconnecting([&] {
    const std::string version = Trim(Value);
    // Anything but exactly "1.1" counts as "1.0".
    FHTTPVersion = version == "1.1" ? version : "1.0";
  });
}

void TIPCamCore::SetResponseType(int Value) {
  Reconnecting([&] { FResponseType = Value == 2 ? 2 : 1; });
}

void TIPCamCore::SetFramePause(int Value) {
  // Clamped, so 3 becomes 5. The running reader takes the new pause without a reconnection.
  FFramePause = ClampInt(Value, 5, 10000);
  if (FReader) FReader->SetFramePause(FFramePause);
}

void TIPCamCore::SetDropFrames(bool Value) {
  FDropFrames = Value;
  if (FReader) FReader->SetDropFrames(Value);
}

// Needs no reader call, as DoTimer compares against the current value on each tick.
void TIPCamCore::SetImageTimeOut(int Value) { FImageTimeOut = ClampInt(Value, 1000, 120000); }

void TIPCamCore::SetCamName(std::string_view Value) {
  // The name is part of the record folder, so a running camera closes its scene under the old name
  // before the new one applies; the remover is pointed to the new folder afterwards.
  Reconnecting([&] { FCamName = KeptCamName(Value); });
  UpdateRemoverRoot();
}

void TIPCamCore::SetCaption(std::string_view Value) {
  FCaption = Trim(Value);
  // Takes the camera's name of this moment; a later SetCamName does not change the caption.
  if (FCaption.empty()) FCaption = FCamName;
}

void TIPCamCore::SetDateTimeFormatString(std::string_view Value) {
  FDateTimeFormatString = Trim(Value);
  if (FDateTimeFormatString.empty()) FDateTimeFormatString = "c";
}

void TIPCamCore::SetLiveVideo(bool Value) {
  FLiveVideo = Value;
  if (FReader) {
    // Decoding is needed for showing and for motion detection alike, so switching off one must not
    // stop it for the other.
    FReader->SetDecodeFrames(FLiveVideo || FMotionDetection);
    FReader->SetFitToWindow(FLiveVideo);
  }
}

void TIPCamCore::SetRotateAngle(int Value) {
  // Only quarter turns are kept; 45 or -90 becomes 0.
  FRotateAngle = Value == 90 || Value == 180 || Value == 270 ? Value : 0;
}

void TIPCamCore::SetCommandMethod(std::string_view Value) {
  FCommandMethod = Value == "POST" ? "POST" : "GET";
}

void TIPCamCore::SetCommand(TPTZCommand Command, std::string_view Value) {
  if (Command < 0 || Command >= kPTZCommandCount) return;
  FCommands[Command] = IsStopCommand(Command) ? std::string(Value) : Trim(Value);
}

void TIPCamCore::SetEnableRecording(bool Value) {
  // Setting the same value again must not close the open scene or repeat the log line.
  if (Value == FEnableRecording) return;
  if (Value)
    StartRecording();
  else
    StopRecording();
}

void TIPCamCore::SetRecordDir(std::string_view Value) {
  // Remembered first, because StopRecording clears FEnableRecording. Stopping around the change
  // ends the open scene in the old folder, and the next picture to be recorded opens one in the
  // new folder.
  const bool wasRecording = FEnableRecording;
  if (wasRecording) StopRecording();
  FRecordDir = KeptRecordDir(Value);
  UpdateRemoverRoot();
  if (wasRecording) StartRecording();
}

void TIPCamCore::SetRecordDirNameFormat(std::string_view Value) {
  const bool wasRecording = FEnableRecording;
  if (wasRecording) StopRecording();
  FRecordDirNameFormat = Trim(Value);
  if (FRecordDirNameFormat.empty()) FRecordDirNameFormat = "yyyy-mm-dd";
  if (wasRecording) StartRecording();
}

// RecordPicture divides by this value, so it must not be zero.
void TIPCamCore::SetRecordEveryFrame(int Value) { FRecordEveryFrame = Value <= 0 ? 1 : Value; }

void TIPCamCore::SetUsePreAlarmRecordingTime(bool Value) {
  if (Value == FUsePreAlarmRecordingTime) return;
  FUsePreAlarmRecordingTime = Value;
  // Pictures buffered under the earlier setting would otherwise be written ahead of the next
  // alarm.
  FPreRecordingBuffer->Clear();
  DoPreRecording(Value);
}

void TIPCamCore::SetPostAlarmRecordingTime(int Value) {
  // A value outside the range is ignored and the former one stays, unlike the clamping setters.
  // SetMaxSceneSize works the same way.
  if (Value >= 1000 && Value <= 10000) FPostAlarmRecordingTime = Value;
}

void TIPCamCore::SetMaxSceneSize(std::int64_t Value) {
  if (Value >= kMiB && Value <= 2147483648LL) FMaxSceneSize = Value;
}

void TIPCamCore::SetUseMinDiskFreeSpace(bool Value) {
  FUseMinDiskFreeSpace = Value;
  FSceneRemover->SetUseMinDiskFreeSpace(Value);
}

void TIPCamCore::SetMinDiskFreeSpace(std::int64_t Value) {
  // Never below 1 MiB; the remover gets the corrected value, not the one passed in, so both apply
  // the same limit.
  FMinDiskFreeSpace = std::max(Value, kMiB);
  FSceneRemover->SetMinDiskFreeSpace(FMinDiskFreeSpace);
}

void TIPCamCore::SetUseMaxCameraUsedDiskSpace(bool Value) {
  FUseMaxCameraUsedDiskSpace = Value;
  FSceneRemover->SetUseMaxCameraUsedDiskSpace(Value);
}

void TIPCamCore::SetMaxCameraUsedDiskSpace(std::int64_t Value) {
  FMaxCameraUsedDiskSpace = std::max(Value, kMiB);
  FSceneRemover->SetMaxCameraUsedDiskSpace(FMaxCameraUsedDiskSpace);
}

void TIPCamCore::SetUseMaxSceneAge(bool Value) {
  FUseMaxSceneAge = Value;
  FSceneRemover->SetUseMaxSceneAge(Value);
}

void TIPCamCore::SetMaxSceneAge(int Value) {
  // Counted in whole days. Zero would make SceneMustClose end each scene at its next picture.
  FMaxSceneAge = Value <= 0 ? 1 : Value;
  FSceneRemover->SetMaxSceneAge(FMaxSceneAge);
}

void TIPCamCore::SetMotionDetection(bool Value) {
  FMotionDetection = Value;
  if (FReader) FReader->SetDecodeFrames(FLiveVideo || FMotionDetection);
}

void TIPCamCore::SetChangeFramePauseOnMotion(bool Value) {
  FChangeFramePauseOnMotion = Value;
  // Applies at once, without waiting for motion. Later HandleMotion sets the short-term pause and
  // HandleNoMotion brings back the normal one.
  if (FReader) FReader->SetFramePause(Value ? FFramePauseOnMotion : FFramePause);
}

void TIPCamCore::SetFramePauseOnMotion(int Value) {
  FFramePauseOnMotion = ClampInt(Value, 5, 10000);
}

void TIPCamCore::SetReturnFramePauseTime(int Value) {
  FReturnFramePauseTime = ClampInt(Value, 1, 60);
}

void TIPCamCore::SetBounds(int Left, int Top, int Width, int Height) {
  FLeft = Left;
  FTop = Top;
  const bool resized = Width != FWidth || Height != FHeight;
  FWidth = std::max(Width, 0);
  FHeight = std::max(Height, 0);
  // Without a reader only the numbers are kept, and Connect hands them to the next one.
  if (!resized || !FReader) return;
  FMotionDetector->Reset();
  FReader->SetTargetWidth(FWidth);
  FReader->SetTargetHeight(FHeight);
  // A connected camera gets a bitmap of its own with the next picture; an offline one has to be
  // redrawn at the new size here.
  if (!FIsConnected) DrawOffline();
}

const TCamImage& TIPCamCore::ShownPicture() const {
  // While frozen, new pictures still go to FBitmap and are recorded; only what is shown stands
  // still.
  return FFrozenImage ? *FFrozenImage : *FBitmap;
}

// ---- Paths ----

std::string TIPCamCore::RecordRoot() const { return RecordRootOf(FRecordDir); }

std::string TIPCamCore::CameraRecordFolder() const { return RecordFolderOf(FRecordDir, FCamName); }

// Works out a camera's record folder from its settings file alone, without creating the camera. It
// must go through the same Kept functions as the setters, or the two would name different folders.
// The camera's name is the file's name without folder and extension.
std::string CameraFileRecordFolder(const std::string& CameraFile) {
  TIniFileEx ini(CameraFile);
  return RecordFolderOf(KeptRecordDir(ini.ReadString("Recording", "RecordDir", "")),
                        KeptCamName(ExtractNameOnly(CameraFile)));
}

// One file per camera and day. The caller passes the moment, so a line's time and the file it
// lands in come from the same clock reading.
std::string TIPCamCore::LogFileName(TDateTime Moment) const {
  return IncludeTrailingPathDelimiter(WorkspaceFolder()) + "Log/" + SafePathComponent(FCamName) +
         "/" + FormatDateTime("yyyy-mm-dd", Moment) + ".log";
}

void TIPCamCore::UpdateRemoverRoot() {
  if (FSceneRemover) FSceneRemover->SetRootFolder(CameraRecordFolder());
}

// ---- Connection ----

void TIPCamCore::Connect() {
  // Does nothing once a picture has arrived. A reader that is still waiting for its first picture
  // is stopped and replaced.
  if (FIsConnected) return;
  StopReader();
  WriteLog(Ansi("Соединение..."));
  // Stays set after the first picture too, until Disconnect clears it; ApplySchedule and
  // Reconnecting take it to mean that the camera is meant to run.
  FIsConnecting = true;

  // The reader is configured completely before it is stored and started. A new setting needs a
  // line here as well as in its setter, or it is lost at the next connection.
  std::unique_ptr<THTTPInputThread> reader = FEnv->CreateReader();
  reader->SetHost(FHost);
  reader->SetPort(FPort);
  reader->SetPath(FPath);
  reader->SetBasicAuthorization(FBasicAuthorization);
  reader->SetUserName(FUserName);
  reader->SetPassword(FPassword);
  reader->SetUseProxy(FUseProxy);
  reader->SetProxyHost(FProxyHost);
  reader->SetProxyPort(FProxyPort);
  reader->SetProxyBasicAuthorization(FProxyBasicAuthorization);
  reader->SetProxyUserName(FProxyUserName);
  reader->SetProxyPassword(FProxyPassword);
  reader->SetHTTPVersion(FHTTPVersion);
  reader->SetDecodeFrames(FLiveVideo || FMotionDetection);
  reader->SetTargetWidth(FWidth);
  reader->SetTargetHeight(FHeight);
  reader->SetOwnerWindow(this);
  reader->SetFramePause(FFramePause);
  reader->SetDropFrames(FDropFrames);
  reader->SetResponseType(FResponseType);
  reader->SetFitToWindow(FLiveVideo);
  FReader = std::move(reader);
  FReader->Start();
}

void TIPCamCore::StopReader() {
  if (!FReader) return;
  // Raised before anything else, so that a DoNewFrame further up the call stack sees the change
  // and returns.
  ++FReaderGeneration;
  // Taken out of FReader at once: CamFrame and CamFrameDropped test that member and ignore
  // whatever still comes in.
  std::unique_ptr<THTTPInputThread> reader = std::move(FReader);
  if (FInReaderHandoff == 0) {
    reader->Stop();
    return;
  }
  // Stopped from inside a hand-off: its reader waits for this very call to
  // return, so it cannot be joined here. Cut it off now (no further picture
  // is handed over) and join it once the hand-off has returned.
  reader->ShutdownSocket();
  reader->Terminate();
  FRetiredReaders.push_back(std::move(reader));
  // Queued, so it runs from the event loop and not inside this hand-off. Should it still find a
  // hand-off active, it returns and DoTimer tries again.
  QMetaObject::invokeMethod(FContext.get(), [this] { ReapRetiredReaders(); },
                            Qt::QueuedConnection);
}

void TIPCamCore::ReapRetiredReaders() {
  if (FInReaderHandoff > 0) return;
  for (auto& reader : FRetiredReaders) reader->WaitFor();
  FRetiredReaders.clear();
}

// Clears only the figures of the current connection; totals such as FTrafCount and FFramesCount go
// on counting.
void TIPCamCore::ResetConnectionValues() {
  FConnectionTrafCount = 0;
  FConnectionTime = 0;
  FConnectionFrameCount = 0;
  FConnectionDropFramesCount = 0;
  FConnectionBadFramesCount = 0;
  FRecordConnectionFramesCount = 0;
  FFps = 0;
  FConnectionSpeed = 0;
}

// The reader goes first, so no picture arrives while the state is cleared. The flags are down
// before DoDisconnect calls the handlers, which therefore see a disconnected camera. It also runs
// in full, log line included, when nothing was connected.
void TIPCamCore::Disconnect() {
  StopReader();
  ResetConnectionValues();
  FIsConnected = false;
  FIsConnecting = false;
  FRecording = false;
  FPreRecording = false;
  DoDisconnect();
  CloseScene();
  Repaint();
  WriteLog(Ansi("Соединение разорвано"));
}

void TIPCamCore::Repaint() {
  if (FView) FView->PaintNow();
}

// ---- Messages of the reader and the remover ----

void TIPCamCore::CamFrame(const TCamFrame& Frame) {
  if (!FReader) return;
  // Must stand before DoConnect: its handler may call Disconnect, and StopReader has to know that
  // the reader is waiting for this call.
  THandoffScope scope(FInReaderHandoff);
  // Testing FReader afterwards would not be enough, since a handler may disconnect and connect
  // again; only the number tells the new reader from the old one.
  const std::uint64_t generation = FReaderGeneration;
  // A connection counts as established with its first picture, not when the reader starts.
  if (!FIsConnected) {
    DoConnect();
    if (generation != FReaderGeneration) return;
    DoChangeFrameSize();
    if (generation != FReaderGeneration) return;
  }
  DoNewFrame(Frame);
}

void TIPCamCore::CamFrameDropped(const std::uint8_t* Data, std::int32_t Length) {
  if (!FReader) return;
  THandoffScope scope(FInReaderHandoff);
  FIsConnected = true;
  DoFrameDropped(Data, Length);
}

void TIPCamCore::CamPosted(unsigned Message, intptr_t WParam, intptr_t /*LParam*/) {
  if (Message == WM_CAM_ERROR)
    DoError(static_cast<int>(WParam));
  else if (Message == WM_CAM_MODE)
    DoMode(static_cast<TModes>(WParam & 0xFF));
}

// The last reported figure; HasRoomFor and SceneMustClose add the size of the coming picture to
// it.
void TIPCamCore::CamUsedSpace(const std::int64_t& UsedSpace) { FUsedDiskSpace = UsedSpace; }

void TIPCamCore::CamSceneRemoved(const TSceneRemoval& Removal) {
  if (!Removal.Path) return;
  std::string reason;
  switch (Removal.Reason) {
    case srMaxCameraUsedDiskSpace:
      reason = Ansi("Лимит использованного дискового пространства исчерпан.");
      break;
    case srMinDiskFreeSpace:
      reason = Ansi("На диске не осталось свободного места.");
      break;
    case srMaxSceneAge:
      reason = Ansi("Файл устарел.");
      break;
  }
  // A Result of 0 inserts the word for "not", so the line says that the scene was not removed.
  WriteLog(Ansi("Сцена ") + Removal.Path + " " + (Removal.Result == 0 ? Ansi("не ") : "") +
           Ansi("удалена. Причина удаления: ") + reason);
}

// ---- Steps ----

void TIPCamCore::DoRecording(bool Status) {
  if (OnRecording) OnRecording(*this, Status);
}

void TIPCamCore::DoPreRecording(bool Status) {
  if (OnPreRecording) OnPreRecording(*this, Status);
}

void TIPCamCore::DoConnect() {
  // Set before the handler runs, so a Connect called from OnConnect returns at once.
  FIsConnected = true;
  FLastConnectionTime = FEnv->Now();
  WriteLog(Ansi("Соединение установлено"));
  if (OnConnect) OnConnect(*this);
}

void TIPCamCore::DoDisconnect() {
  DoPreRecording(false);
  DoRecording(false);
  FMotion = false;
  if (OnDisconnect) OnDisconnect(*this);
}

void TIPCamCore::DoConnecting() {
  if (OnConnecting) OnConnecting(*this);
}

void TIPCamCore::DoChangeFrameSize() {
  FMotionDetector->Reset();
  if (OnChangeFrameSize) OnChangeFrameSize(*this);
}

void TIPCamCore::DoMode(TModes Mode) {
  FMode = Mode;
  if (OnMode) OnMode(*this, Mode);
}

void TIPCamCore::DoStatus(TCamStatus Status) {
  if (OnStatus) OnStatus(*this, Status);
}

// Takes one picture through its stages: status and counters, the raw bytes for OnNewFrame, the
// frame rate, a change of size, the bitmap, the recording. Handlers may run in several stages, and
// after those the generation is compared again.
void TIPCamCore::DoNewFrame(const TCamFrame& Frame) {
  // A handler below may disconnect; the picture is then not used any further.
  const std::uint64_t generation = FReaderGeneration;
  // Announces both marks as off for each picture; RecordPicture announces the right one again if
  // the picture is written or buffered. FRecording and FPreRecording themselves are untouched
  // here.
  DoRecording(false);
  DoPreRecording(false);
  if (generation != FReaderGeneration) return;
  FLastFrameSize = Frame.Length;
  FLastFrameArrival = Frame.Arrival;
  DoStatus(stConnected);
  if (generation != FReaderGeneration) return;
  // The same bytes count three times: in total, for this connection, and for the current second,
  // which DoTimer turns into FConnectionSpeed.
  FTrafCount += Frame.Length;
  FConnectionTrafCount += Frame.Length;
  FBytesThisSecond += Frame.Length;
  ++FFramesCount;
  ++FConnectionFrameCount;
  if (OnNewFrame) OnNewFrame(*this, Frame.Data, Frame.Length);
  if (generation != FReaderGeneration) return;

  // Frames per second over a window of (at least) five seconds; the divisor
  // stays 5 whatever the window's real length.
  const TDateTime now = FEnv->Now();
  ++FFpsWindowCount;
  if (MilliSecondsBetween(FFpsWindowStart, now) >= 5000) {
    // 62 pictures in the window give 62 / 5 = 12.4; the factor 100 rounds to two decimals.
    FFps = std::round(FFpsWindowCount / 5.0 * 100.0) / 100.0;
    FFpsWindowStart = now;
    FFpsWindowCount = 0;
  }
  // Restarts the image time-out that DoTimer watches.
  FLastPictureTime = now;

  if (Frame.Width != FOriginalImageWidth || Frame.Height != FOriginalImageHeight) {
    FOriginalImageWidth = Frame.Width;
    FOriginalImageHeight = Frame.Height;
    DoChangeFrameSize();
    if (generation != FReaderGeneration) return;
  }

  // With neither live video nor motion detection the bitmap is left alone and OnNewBitmap is not
  // raised. Recording goes on all the same, as it writes Frame.Data.
  if ((FLiveVideo || FMotionDetection) && Frame.Image) {
    // The reader's picture is taken without copying when it is offered.
    if (Frame.Handover)
      FBitmap->Swap(*Frame.Handover);
    else
      FBitmap->Assign(*Frame.Image);
    // Motion is judged on the picture as the camera sent it, before turning.
    if (FMotionDetection) FMotion = FMotionDetector->Analyze(FBitmap.get());
    // Analyze may have raised the motion handlers, and one of them may have disconnected.
    if (generation != FReaderGeneration) return;
    if (FRotateAngle != 0)
      FBitmap->Rotate(FBitmap->Width() / 2, FBitmap->Height() / 2, double(FRotateAngle));
    // Mirroring follows the turn, so it applies to the axes of the picture as shown. After a 90
    // degree turn the other order would give a different result.
    if (FReflectHorizontal) FBitmap->MirrorHorizontal();
    if (FReflectVertical) FBitmap->FlipVertical();
    DoNewBitmap(*FBitmap);
    if (generation != FReaderGeneration) return;
  }

  // The received bytes are recorded, not the bitmap, so titles and turning are not in them;
  // OpenScene notes a half turn and the title text separately.
  RecordPicture(Frame);
  FLastError = 0;
}

// Titles are drawn before the view and OnNewBitmap get the picture, so both see them.
void TIPCamCore::DoNewBitmap(TCamImage& Image) {
  DrawTitles(Image);
  if (FLiveVideo && FView) FView->PaintNow();
  if (OnNewBitmap) OnNewBitmap(*this, Image);
}

// A dropped picture counts as traffic and as a frame. FFramesCount also decides in RecordPicture
// which pictures are recorded, so dropped ones shift that rhythm.
void TIPCamCore::DoFrameDropped(const std::uint8_t* /*Bytes*/, int Length) {
  FTrafCount += Length;
  FConnectionTrafCount += Length;
  FBytesThisSecond += Length;
  ++FFramesCount;
  ++FDropFramesCount;
  ++FConnectionDropFramesCount;
  ++FConnectionFrameCount;
  FLastError = 0;
}

void TIPCamCore::DoError(int Code) {
  // The handler runs before any state changes and still finds the connection's counters and flags
  // as they were.
  if (OnError) OnError(*this, Code);
  if (Code >= CAM_ERR_UNAUTHORIZED && Code <= CAM_ERR_DAMAGED_JPEG) WriteLog(CamErrorLogText(Code));
  // A range test, so it depends on the codes for bad pictures being numbered in a row.
  if (Code >= CAM_ERR_NOT_JPEG && Code <= CAM_ERR_DAMAGED_JPEG) {
    ++FBadFramesCount;
    ++FConnectionBadFramesCount;
  }
  // The reader is not stopped here and FIsConnecting stays as it is. If pictures resume, CamFrame
  // finds FIsConnected false and goes through DoConnect again.
  if (Code == CAM_ERR_IMAGE_TIMEOUT) {
    ResetConnectionValues();
    ++FReconnectCount;
    if (FCloseSceneIfTimeOut) {
      // Armed again, as after any other closing.
      FRecording = false;
      FPreRecording = false;
      CloseScene();
    }
    WriteLog(CamErrorLogText(CAM_ERR_IMAGE_TIMEOUT));
    // Only the first time-out after a connection raises the disconnect handlers; those that follow
    // while the camera is silent do not.
    if (FIsConnected) {
      FIsConnected = false;
      DoDisconnect();
    }
    if (FView) FView->HideControlPanel();
    DoStatus(stDisconnected);
  }
  // Set before the bitmap is shown again, since DrawOverlays reads it for the wrong-password
  // notice.
  FLastError = Code;
  if (FLiveVideo || FEnableRecording) DoNewBitmap(*FBitmap);
}

void TIPCamCore::DoDrawOffline(TCamImage& Image) {
  if (OnDrawOffline) OnDrawOffline(*this, Image);
}

// Expects to be called once a second. The schedule comes first, so the steps after it work with
// the connection state it has chosen.
void TIPCamCore::DoTimer() {
  if (FSheduler->Active()) ApplySchedule();
  FSceneRemover->SetWindow(this);
  if (FView && FView->ControlPanelShowing() && !FView->CursorInside()) FView->HideControlPanel();
  ++FGlobalTime;
  // Whatever arrived since the last tick is the speed in bytes per second, capped at INT_MAX
  // because the field is an int. The sum then starts anew.
  FConnectionSpeed = int(std::min<std::int64_t>(FBytesThisSecond, INT_MAX));
  FBytesThisSecond = 0;
  if (FIsConnected) ++FConnectionTime;
  if (OnTimer) OnTimer(*this);
  // The image time-out runs in every state, also before any connection.
  const TDateTime now = FEnv->Now();
  if (MilliSecondsBetween(FLastPictureTime, now) >= FImageTimeOut) {
    DoError(CAM_ERR_IMAGE_TIMEOUT);
    // Starts a new wait, so a silent camera reports the error once per FImageTimeOut and not on
    // every tick.
    FLastPictureTime = now;
  }
  // The joystick steers only the camera whose view has the focus, so one device can serve several
  // cameras.
  if (FIsConnected && FUseJoystick && FView && FView->Focused()) {
    TJoystickState joystick;
    if (TJoystick* device = FEnv->Joystick(); device && device->Read(joystick)) JoystickStep(joystick);
  }
  ReapRetiredReaders();
}

// ---- Motion ----

void TIPCamCore::HandleMotion(TMotionDetector& Sender, double Intensity) {
  if (FChangeFramePauseOnMotion && FReader) FReader->SetFramePause(FFramePauseOnMotion);
  if (OnMotionDetected) OnMotionDetected(Sender, Intensity);
}

// The normal pause returns only when the last motion is at least FReturnFramePauseTime seconds
// old, so short gaps in the motion do not switch the reader back and forth.
void TIPCamCore::HandleNoMotion(TMotionDetector& Sender, double Intensity) {
  if (FReader && SecondsBetween(Sender.LastMotionTime(), FEnv->Now()) >= FReturnFramePauseTime)
    FReader->SetFramePause(FFramePause);
  if (OnMotionNotDetected) OnMotionNotDetected(Sender, Intensity);
}

void TIPCamCore::StartMotionDetection() {
  WriteLog(Ansi("Запуск детектора движения..."));
  // Reset before detection is switched on, so it does not begin with the state of an earlier run.
  FMotionDetector->Reset();
  FMotionDetection = true;
  // The reader must decode for the detector even when nothing is shown.
  if (FReader) FReader->SetDecodeFrames(true);
}

void TIPCamCore::StopMotionDetection() {
  WriteLog(Ansi("Остановка детектора движения"));
  FMotionDetector->Reset();
  FMotionDetection = false;
}

void TIPCamCore::ToggleFreeze() {
  if (FFrozenImage) {
    FFrozenImage.reset();
    return;
  }
  // A separate copy, so later pictures in FBitmap leave the frozen one alone. A second call drops
  // it and the live picture shows again.
  FFrozenImage = std::make_unique<TCamImage>();
  FFrozenImage->Assign(*FBitmap);
}

std::string TIPCamCore::ErrorText(int Code) { return CamErrorShortText(Code); }

// ---- Log ----

void TIPCamCore::WriteLog(std::string_view Text) {
  // Nothing is formatted when neither the file nor a handler wants the line. The handler gets it
  // even with file logging off.
  if (!FLogging && !OnLogLine) return;
  const TDateTime now = FEnv->Now();
  const std::string line = TimeToStr(now) + " - " + std::string(Text) + "\r\n";
  if (OnLogLine) OnLogLine(*this, line);
  if (!FLogging) return;
  const std::string fileName = LogFileName(now);
  if (!ForceFolder(ExtractFilePath(fileName))) return;
  // Opened in append mode and closed for each line, so no descriptor is held between lines and the
  // file can change with the day. If the folder, the opening or the write fails, the line is lost
  // and the camera carries on.
  const int fd = ::open(ToFsPath(fileName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// ---- Recording ----

void TIPCamCore::StartRecording() {
  // Only arms recording. The scene is opened with the first picture that is actually to be stored.
  FEnableRecording = true;
  WriteLog(Ansi("Запись запущена"));
}

void TIPCamCore::StopRecording() {
  CloseScene();
  FEnableRecording = false;
  // Pictures buffered before the stop must not open the next recording.
  FPreRecordingBuffer->Clear();
  WriteLog(Ansi("Запись остановлена"));
}

// T names the scene's files; for an alarm it is the time of the oldest buffered picture and lies
// before the present.
void TIPCamCore::OpenScene(TDateTime T) {
  const std::string dataFileName =
      SceneDataFileName(RecordRoot(), SafePathComponent(FCamName), FRecordDirNameFormat, T);
  // TScene makes the day folder, and makes it again should the scene remover
  // take it away (empty) before the files are open.
  const TCameraEnv* env = FEnv.get();
  FScene = std::make_unique<TScene>(dataFileName, SceneIndexFileName(dataFileName),
                                    [env] { return env->Now(); });
  // A scene begins with the titles showing at this moment; later ones reach it through
  // HandleTitlesEvent and SetTitles.
  FScene->SetTitlesText(Titles());
  FScene->SetRecordTitles(FRecordTitles);
  // Pictures are stored as received, so the half turn is noted in the scene instead. Other angles
  // are stored as normal.
  FScene->SetOrientation(FRotateAngle == 180 ? kOrientationTurned : kOrientationNormal);
  FWriteFailureLogged = false;
  WriteLog(Ansi("Создана новая сцена ") + FScene->DataFileName());
  Repaint();
}

void TIPCamCore::CloseScene() {
  if (!FScene) return;
  // Logged before the scene is released, as the file name comes from it.
  WriteLog(Ansi("Сцена закрыта ") + FScene->IndexFileName());
  FScene.reset();
  // The next scene may report unreadable free space once more.
  FFreeSpaceUnknownLogged = false;
}

bool TIPCamCore::HasRoomFor(std::int64_t Bytes, std::optional<std::int64_t> Free) const {
  // Free space that cannot be read blocks nothing; the camera's quota still applies.
  if (FUseMinDiskFreeSpace) return !Free || *Free - Bytes >= FMinDiskFreeSpace;
  // Without a configured minimum, 1 MiB must still remain: with 5 MiB free a block of 4 MiB passes
  // and a larger one does not.
  if (Free && *Free - Bytes < kMiB) return false;
  return !FUseMaxCameraUsedDiskSpace || Bytes + FUsedDiskSpace <= FMaxCameraUsedDiskSpace;
}

// Needs an open scene, as FScene is used without a test. Each limit has its own switch, and one
// that is reached is enough.
bool TIPCamCore::SceneMustClose(std::int64_t Bytes, std::optional<std::int64_t> Free,
                                TDateTime Now) const {
  // Looks at what is already written, so a scene may pass the limit by its last picture before the
  // next one closes it.
  if (FUseMaxSceneSize && FScene->DataSize() >= FMaxSceneSize) return true;
  if (FUseMaxSceneDuration && MinutesBetween(FScene->StartTime(), Now) >= FMaxSceneDuration)
    return true;
  if (FUseMaxSceneAge && DaysBetween(FScene->StartTime(), Now) >= FMaxSceneAge) return true;
  // Counts only with detection on: DoNewFrame feeds the detector in that case alone, and
  // LastMotionTime would otherwise grow old by itself.
  if (FUseNoMotionInterval && FMotionDetection &&
      SecondsBetween(FMotionDetector->LastMotionTime(), Now) >= FNoMotionInterval)
    return true;
  if (FUseMinDiskFreeSpace && Free && *Free - Bytes <= FMinDiskFreeSpace) return true;
  if (FUseMaxCameraUsedDiskSpace && Bytes + FUsedDiskSpace > FMaxCameraUsedDiskSpace) return true;
  if (!FUseMinDiskFreeSpace && Free && *Free - Bytes <= kMiB) return true;
  return false;
}

// Opens a scene if there is none; callers have checked the room beforehand. The marks and counters
// change only after a successful write.
void TIPCamCore::WritePicture(const TCamFrame& Frame, TDateTime Now) {
  if (!FScene) OpenScene(Now);
  // A negative length is taken as 0, since the conversion to size_t would make it huge.
  if (FScene->WriteFrame(Frame.Data, size_t(std::max(Frame.Length, 0)), Now)) {
    FRecording = true;
    FPreRecording = false;
    DoRecording(true);
    ++FRecordConnectionFramesCount;
    ++FRecordFramesCount;
    return;
  }
  // Not recorded: no mark, no count, and one log line per scene.
  FRecording = false;
  if (!FWriteFailureLogged) {
    FWriteFailureLogged = true;
    WriteLog(Ansi("Не удалось записать кадр в сцену ") + FScene->DataFileName());
  }
}

// First closes a scene that has reached a limit, then decides about the picture. Without detection
// each counted picture is written. With it, a picture is written during motion, or shortly after
// if post-alarm recording is on, and otherwise goes to the pre-alarm buffer if that is in use.
void TIPCamCore::RecordPicture(const TCamFrame& Frame) {
  if (!FEnableRecording) {
    FRecording = false;
    return;
  }
  const TDateTime now = FEnv->Now();
  std::optional<std::int64_t> free;
  // The free space is unsigned and is capped at INT64_MAX so that the conversion cannot turn it
  // negative. If it cannot be read, free stays empty, which the tests below allow for.
  if (const auto disk = FEnv->DiskFree(RecordRoot()))
    free = std::int64_t(std::min<std::uint64_t>(*disk, INT64_MAX));
  else if (!FFreeSpaceUnknownLogged) {
    FFreeSpaceUnknownLogged = true;
    WriteLog(Ansi("Не удалось определить свободное место на диске ") + RecordRoot());
  }
  const std::int64_t bytes = std::int64_t(Frame.Length) + 16;

  // The picture is not lost with the closing: WritePicture opens the next scene with it if there
  // is room.
  if (FScene && SceneMustClose(bytes, free, now)) {
    FRecording = false;
    FPreRecording = false;
    CloseScene();
  }

  // DoNewFrame has already counted this picture, so with a value of 3 the 3rd, 6th and 9th are
  // taken.
  const bool counted = FFramesCount % FRecordEveryFrame == 0;
  if (!FMotionDetection) {
    if (counted && HasRoomFor(bytes, free)) WritePicture(Frame, now);
    return;
  }
  // With detection on, a skipped picture neither reaches the scene nor the pre-alarm buffer.
  if (!counted) {
    FRecording = false;
    return;
  }
  if (FMotion) {
    if (FUsePreAlarmRecordingTime && FPreRecordingBuffer->Count() > 0 &&
        HasRoomFor(FPreRecordingBuffer->Size(), free)) {
      // The scene starts with the buffered seconds before the alarm and is
      // named after the oldest of them.
      if (!FScene) OpenScene(FPreRecordingBuffer->FirstEntryTime());
      const std::int64_t before = FScene->IndexSize();
      FPreRecordingBuffer->FlushTo(FScene.get());
      // FlushTo's success is measured by the growth of the index: five more records mean five
      // pictures written, zero means failure.
      const std::int64_t written = (FScene->IndexSize() - before) / std::int64_t(kIndexRecordSize);
      FRecordFramesCount += written;
      FRecordConnectionFramesCount += written;
      if (written > 0) {
        FRecording = true;
        FPreRecording = false;
        DoRecording(true);
      } else if (!FWriteFailureLogged) {
        FWriteFailureLogged = true;
        WriteLog(Ansi("Не удалось записать кадр в сцену ") + FScene->DataFileName());
      }
    }
    // The picture that shows the motion follows the buffered ones, which keeps the scene in order
    // of time. It is checked by itself, so it may still be stored when the whole buffer had no
    // room.
    if (HasRoomFor(bytes, free)) WritePicture(Frame, now);
    return;
  }
  // The end of the period counts as inside it: with 3000, a picture 3000 ms after the last motion
  // is still written, while one at 3001 ms goes on to the pre-alarm branch.
  if (FUsePostAlarmRecordingTime &&
      MilliSecondsBetween(FMotionDetector->LastMotionTime(), now) <= FPostAlarmRecordingTime) {
    if (HasRoomFor(bytes, free)) WritePicture(Frame, now);
    return;
  }
  if (FUsePreAlarmRecordingTime) {
    FRecording = false;
    // The picture waits in memory only; it is written if motion follows and is discarded if
    // recording is stopped.
    FPreRecording = true;
    DoPreRecording(true);
    FPreRecordingBuffer->Add(Frame.Data, size_t(std::max(Frame.Length, 0)));
  }
}

// ---- Schedule ----

void TIPCamCore::ApplySchedule() {
  // A camera that is still connecting counts as running; otherwise each tick would start its
  // connection over.
  const bool running = FIsConnected || FIsConnecting;
  switch (FSheduler->CurrentMode()) {
    case 0:
      if (running) {
        Disconnect();
        StopRecording();
        StopMotionDetection();
      }
      break;
    case 1:
      if (!running) {
        Connect();
        StopRecording();
        StopMotionDetection();
      }
      break;
    case 2:
      // Modes 2 and 3 compare connection, recording and detection one by one and change only what
      // differs. Going from 3 to 2 thus just stops detection and leaves connection and scene
      // alone, and further ticks in the same mode do nothing.
      if (!running) Connect();
      if (!FEnableRecording) StartRecording();
      if (FMotionDetection) StopMotionDetection();
      break;
    case 3:
      if (!running) Connect();
      if (!FEnableRecording) StartRecording();
      if (!FMotionDetection) StartMotionDetection();
      break;
    default:
      break;
  }
}
