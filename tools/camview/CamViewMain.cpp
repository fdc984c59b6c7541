// camview: shows one camera in a window, with its pan/tilt/zoom panel, keys,
// mouse, joystick and titles, until the window closes. It records nothing
// and writes no log, whatever the camera file says.
#include "Encoding.h"
#include "IPCam2.h"
#include "ToolOptions.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace {

// Loads one camera file into a TIPCam2, shows it as a window and hands control to the Qt event
// loop. The command line is checked first, and the camera is connected last, when its settings and
// its window are ready.
const char kUsage[] =
    "Usage: camview [options] CAMERA-FILE\n"
    "Shows the camera of a camera file (.cam) in a window and connects it. Move the pointer to the\n"
    "bottom edge for the pan/tilt/zoom panel; with the window focused, Ctrl and the arrows move, Ctrl\n"
    "and the numeric pad's + and - zoom, a click moves towards the point, the wheel zooms. Nothing is\n"
    "recorded and no log is written.\n"
    "\n"
    "  --scale N   the window N times the camera's size (default 1)\n"
    "  --help      this text\n";

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before the first widget. It also takes Qt's own options out of
  // argc and argv, so Read does not meet them.
  QApplication app(argc, argv);
  std::string file;
  int scale = 1;
  TToolOptions line("camview", kUsage);
  line.Integer("--scale", scale);
  line.Positional([&](const std::string& Argument) {
    // A file name already stored marks that one was given, so a second one ends Read with the
    // usage status.
    if (!file.empty()) return line.Complain("one camera file only");
    file = Argument;
    return true;
  });
  if (const auto exitCode = line.Read(argc, argv)) return *exitCode;
  if (file.empty() || scale < 1 || scale > 8) {
    line.Complain(file.empty() ? "a camera file is needed" : "the scale is 1..8");
    return kToolUsageExit;
  }

  TIPCam2 camera;
  std::string error;
  if (!camera.Load(FromFsPath(file), &error)) {
    std::fprintf(stderr, "camview: cannot load %s: %s\n", file.c_str(), AnsiToQString(error).toUtf8().constData());
    return 1;
  }
  // Set after Load, so that the camera file does not have the last word, and before Connect.
  camera.Core().SetEnableRecording(false);
  camera.Core().SetLogging(false);
  // Scales the size the widget has after Load: 320 x 240 with a scale of 2 becomes 640 x 480.
  camera.resize(camera.width() * scale, camera.height() * scale);
  camera.setWindowTitle(QString::fromUtf8("camview: ") + AnsiToQString(camera.Core().CamName()));
  camera.show();
  camera.setFocus();
  camera.Connect();
  return app.exec();
}
