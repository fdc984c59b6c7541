// kestrix: the monitor's window over the workspace's configuration.
#include "Encoding.h"
#include "MainForm.h"
#include "SplashForm.h"
#include "Texts.h"
#include "Workspace.h"
#include "WorkspaceUi.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A variable that is set but empty counts as absent, so DISPLAY="" alone gives false.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;  // the user chose one (offscreen, vnc, ...)
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

void Usage(std::FILE* To) {
  std::fputs("usage: kestrix [--workspace DIR] [--no-splash]\n"
             "  --workspace DIR  the folder holding cfg/ and storage/ (default: beside the program)\n"
             "  --no-splash      start without the splash window\n",
             To);
}

}  // namespace

// Exit codes: 2 for a bad option, 1 for no display or an unusable workspace, 0 after the help,
// otherwise the event loop's result. Options are read before QApplication exists, so the help
// works without a display, and Qt's own switches such as -platform are refused as unknown.
int main(int argc, char** argv) {
  std::string workspace;
  bool splash = true;
  for (int i = 1; i < argc; ++i) {
    // As the last argument, without a folder after it, this falls through to the unknown option
    // branch.
    if (std::strcmp(argv[i], "--workspace") == 0 && i + 1 < argc) {
      workspace = argv[++i];
    } else if (std::strcmp(argv[i], "--no-splash") == 0) {
      splash = false;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "kestrix: unknown option \"%s\"\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  // Must come before QApplication, which aborts the process when it cannot connect to a display.
  if (!HasDisplay()) {
    std::fputs("kestrix: no display to show the window on (DISPLAY is not set); "
               "to record without a display, run kestrix-recorder\n",
               stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrix"));
  QApplication::setApplicationDisplayName(Utf8(kAppTitle));
  QApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
  if (!workspace.empty() && !SetWorkspaceFolder(FromFsPath(workspace))) {
    std::fprintf(stderr, "kestrix: the workspace folder \"%s\" cannot be used\n", workspace.c_str());
    return 1;
  }
  // The temporary splash is destroyed at the end of this statement, before the main window is
  // built.
  if (splash) TfrmSplash().ShowAndWait();
  TfrmMain window;
  window.showMaximized();
  return app.exec();
}
