#pragma once
// How kestrix hands a recorded scene to the player. The desktop opens the
// scene's data file through the file type the player registers for itself;
// where no program is registered for that type (the player never ran, or runs
// from a build folder), the player beside this program is started with the
// file as its one argument. Programs are started detached with argument
// lists, never through a shell: the file name is outside input. UI thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QUrl;

struct TSceneOpener {
  // The desktop's default program for a file type ("" for none).
  std::function<QString(const QString& MimeType)> DefaultProgram;
  // Opens a URL with the desktop; false when that cannot even start.
  std::function<bool(const QUrl& Url)> OpenUrl;
  // Starts Program detached with Arguments; false when it cannot start.
  std::function<bool(const QString& Program, const QStringList& Arguments)> StartDetached;
  // The folder of the running program, where the player lies beside it.
  QString ProgramFolder;

  // The real desktop: `xdg-mime query default`, xdg-open, QProcess.
  static TSceneOpener System();

  enum class TResult { Desktop, Player, NotOpened };
  // Opens the data file DataFile (Windows-1251): with the desktop when a
  // program is registered for scenes, else (or when the desktop cannot be
  // asked) with the player beside this program; NotOpened when neither works.
  TResult Open(const std::string& DataFile) const;
  // The player beside this program.
  QString PlayerProgram() const;
};
