// player: plays one recorded scene. One instance per user: a second start
// hands its file to the first and ends.
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include "FileAssociation.h"
#include "MainForm.h"
#include "SettingsManager.h"
#include "SingleRun.h"
#include "Texts.h"

namespace {

constexpr const char* kUsage =
    "Usage: player [FILE]\n"
    "Plays a recorded scene of the video surveillance archive: FILE is its data file (.dat)\n"
    "or its index file (.idx). When the player already runs for this user, the file opens there.\n"
    "\n"
    "  --help            show this text and end\n"
    "  --version         show the version and end\n"
    "  --mime-types      print the shared-mime-info package of the scene types and end\n"
    "  --desktop-entry   print the desktop entry of an installed player and end\n";

}  // namespace

// The options are taken in the order they stand and the first known one answers and ends the
// program, so "player a.dat --version" prints the version and opens nothing. An argument that
// matches none is passed over here.
int main(int argc, char** argv) {
  // These need no display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The packaging takes both files from here, so they match the registration.
    if (std::strcmp(argv[i], "--mime-types") == 0) {
      std::fputs(SceneMimeTypesXml().toUtf8().constData(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--desktop-entry") == 0) {
      std::fputs(PlayerDesktopEntry(QStringLiteral("player")).toUtf8().constData(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("player %s\n", KX_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("player"));
  QApplication::setApplicationVersion(QStringLiteral(KX_VERSION));
  QApplication::setApplicationDisplayName(QString::fromUtf8(kProductName));

  // Read from QApplication, which has taken the toolkit's own options out by now. Just the first
  // argument left counts as the file; later ones are ignored.
  const QStringList arguments = QApplication::arguments();
  // Absolute, since the running instance may have another working folder.
  const QString file = arguments.size() > 1 && !arguments.at(1).isEmpty()
                           ? QFileInfo(arguments.at(1)).absoluteFilePath()
                           : QString();

  TSingleRun singleRun;
  // Ends before the settings are loaded, so a second start neither builds a window nor saves
  // settings over those of the running instance.
  if (singleRun.ActivateRunning(file)) return 0;

  TSettingsManager settings;
  settings.Load();
  // The window works on settings, which is declared first and so outlives it.
  TfrmMainForm window(settings);
  singleRun.Publish();
  // Path is empty when the second start named no file; the window is then just raised and keeps
  // its scene.
  singleRun.OnHandOver = [&window](const QString& Path) {
    window.BringToFront();
    if (!Path.isEmpty()) window.OpenFile(Path);
  };
  RegisterFileTypes(QApplication::applicationFilePath());
  window.show();
  if (!file.isEmpty()) window.OpenFile(file);
  const int result = app.exec();
  // The handler above refers to window, which is destroyed before singleRun. Unpublishing comes
  // while both still exist.
  singleRun.Unpublish();
  settings.Save();
  return result;
}
