// kestrix-recorder: records cameras without a desktop. It loads camera files,
// connects the cameras and runs their motion detection, recording, schedule,
// retention and logs exactly as the monitor's window does, and prints one
// status line per camera at a steady pace. SIGINT and SIGTERM close every open
// scene with a complete index before the program ends.
#include "CamMessages.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "HTTPInputThread.h"
#include "IPCamCore.h"
#include "RetentionForecast.h"
#include "Scene.h"
#include "Sheduler.h"
#include "ToolOptions.h"
#include "Utils.h"
#include "Workspace.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: kestrix-recorder [options] [CAMERA.cam ...]\n"
    "Records cameras without a desktop: loads the camera files, connects the cameras\n"
    "and runs their motion detection, recording, schedule and retention as the monitor\n"
    "does, writes their logs, and prints one status line per camera every N seconds.\n"
    "Without camera files, every camera file of the workspace's camera folders whose\n"
    "Autostart is on is recorded.\n"
    "\n"
    "  --workspace DIR      the workspace folder (cfg/IPCams, storage, Log, kestrix.ini);\n"
    "                       by default the program's folder when writable, else\n"
    "                       $XDG_DATA_HOME/kestrix\n"
    "  --status-seconds N   seconds between status lines (default 10; 0: none)\n"
    "  --run-seconds N      end after N seconds (default: until SIGINT or SIGTERM)\n"
    "  --help               this text\n"
    "\n"
    "SIGINT and SIGTERM close every open scene with a complete index and end with\n"
    "exit status 0. A camera file that cannot be read is reported and skipped.\n"
    "Exit status: 0 after a normal end, 2 on bad usage or when no camera can be run.\n";

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

std::string Utf8(const std::string& Ansi) { return AnsiToQString(Ansi).toUtf8().toStdString(); }

// The longest span a timer holds in milliseconds (about 24 days).
constexpr long kMaxSeconds = INT_MAX / 1000;

bool ParseSeconds(const char* Text, int& Value) {
  char* end = nullptr;
  const long value = std::strtol(Text, &end, 10);
  if (!end || *end != '\0' || end == Text || value < 0 || value > kMaxSeconds) return false;
  Value = int(value);
  return true;
}

// Every camera file under Folder and its groups, sorted by path; a linked
// group is walked where its link is, a link back up is left out (TFolderWalk).
void FindCameraFiles(const std::string& Folder, std::vector<std::string>& Files, TFolderWalk& Walk) {
  for (const std::string& name : ListFolder(Folder, TListFilter::Files, ".cam"))
    Files.push_back(Folder + name);
  for (const std::string& group : ListFolder(Folder, TListFilter::Folders)) {
    if (!Walk.Enter(Folder + group)) continue;
    FindCameraFiles(Folder + group + "/", Files, Walk);
    Walk.Leave();
  }
}

// One status line: name, state, rate, recording, scene, used space, the
// retention forecast when the camera has a limit, last error.
std::string StatusLine(TIPCamCore& Cam) {
  const char* state = Cam.IsConnected() ? "connected" : Cam.IsConnecting() ? "connecting" : "idle";
  char fps[32];
  std::snprintf(fps, sizeof fps, "%.2f", Cam.Fps());
  std::string recording = !Cam.EnableRecording() ? "off"
                          : Cam.Recording()      ? "recording"
                          : Cam.PreRecording()   ? "pre-recording"
                                                 : "armed";
  std::string line = Utf8(Cam.CamName()) + ": " + state + ", " + fps + " fps, " + recording;
  if (Cam.MotionDetection()) line += Cam.Motion() ? ", motion" : ", no motion";
  line += ", scene " + (Cam.Scene() ? Utf8(Cam.Scene()->DataFileName()) : std::string("-"));
  line += ", used " + Utf8(FormatSize(Cam.UsedDiskSpace()));
  if (const auto forecast = Cam.SceneRemover().Forecast(); forecast && forecast->Limited)
    line += ", " + RetentionForecastText(*forecast);
  const std::string error = TIPCamCore::ErrorText(Cam.LastError());
  line += ", last error " + (error.empty() ? std::string("-")
                                           : std::to_string(Cam.LastError()) + " " + Utf8(error));
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // The cameras draw their titles into the pictures, which takes the fonts of
  // a GUI application; without a desktop it runs on the offscreen platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int statusSeconds = 10;
  int runSeconds = 0;
  std::vector<std::string> files;
  std::string workspace;
  TToolOptions line("kestrix-recorder", kUsage);
  line.Text("--workspace", workspace, "a folder");
  auto seconds = [&line](int& Target) {
    return [&line, &Target](const std::string& Text) {
      return ParseSeconds(Text.c_str(), Target) ||
             line.Complain("\"" + Text + "\" is no whole number of seconds from 0 to " +
                           std::to_string(kMaxSeconds));
    };
  };
  line.Valued("--status-seconds", seconds(statusSeconds), "a number of seconds");
  line.Valued("--run-seconds", seconds(runSeconds), "a number of seconds");
  line.Positional([&files](const std::string& File) {
    files.push_back(FromFsPath(File));
    return true;
  });
  if (const auto exitCode = line.Read(argc, argv)) return *exitCode;
  if (!workspace.empty() && !SetWorkspaceFolder(FromFsPath(workspace))) {
    std::fprintf(stderr, "kestrix-recorder: the workspace folder %s cannot be used\n",
                 workspace.c_str());
    return 2;
  }
  const bool autostartOnly = files.empty();
  if (autostartOnly) {
    const std::string folder = CamerasFolder();
    TFolderWalk walk(folder);
    FindCameraFiles(folder, files, walk);
  }

  std::vector<std::unique_ptr<TIPCamCore>> cameras;
  for (const std::string& file : files) {
    auto cam = std::make_unique<TIPCamCore>();
    std::string error;
    if (!cam->Load(file, &error)) {
      std::fprintf(stderr, "kestrix-recorder: %s skipped: %s\n", Utf8(file).c_str(),
                   Utf8(error).c_str());
      continue;
    }
    if (autostartOnly && !cam->Autostart()) continue;
    // Nothing is shown here: a camera whose pictures no motion detector needs
    // is not decoded at all (not saved; a schedule that starts the detector
    // has the reader decode again).
    if (!cam->MotionDetection() && !cam->Sheduler().Active()) cam->SetLiveVideo(false);
    cameras.push_back(std::move(cam));
  }
  if (cameras.empty()) {
    std::fprintf(stderr, "kestrix-recorder: no camera to record (%s)\n",
                 autostartOnly ? ("none with Autostart in " + Utf8(CamerasFolder())).c_str()
                               : "none of the camera files could be read");
    return 2;
  }

  if (::pipe(gSignalPipe) == 0) {
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (runSeconds > 0) QTimer::singleShot(runSeconds * 1000, &app, [] { QCoreApplication::quit(); });
  if (statusSeconds > 0) {
    auto* status = new QTimer(&app);
    QObject::connect(status, &QTimer::timeout, &app, [&cameras] {
      for (const auto& cam : cameras) std::printf("%s\n", StatusLine(*cam).c_str());
      std::fflush(stdout);
    });
    status->start(statusSeconds * 1000);
  }

  std::printf("kestrix-recorder: workspace %s, %zu camera(s)\n", Utf8(WorkspaceFolder()).c_str(),
              cameras.size());
  std::fflush(stdout);
  for (const auto& cam : cameras) cam->Connect();
  app.exec();

  // Disconnecting closes each open scene: its last index record is written
  // before the files close.
  for (const auto& cam : cameras) {
    cam->Disconnect();
    std::printf("%s: stopped, %lld picture(s) recorded\n", Utf8(cam->CamName()).c_str(),
                static_cast<long long>(cam->RecordFramesCount()));
  }
  cameras.clear();
  std::fflush(stdout);
  return 0;
}
