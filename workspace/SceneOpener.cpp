/*
 * Opens a recorded scene with the desktop's registered program, or else with the player beside
 * this one. Open asks for the default program, tries the URL, and only then looks for the player.
 * The outside calls are replaceable function members, which System fills with the real ones.
 */
#include "SceneOpener.h"

#include "ArchiveFormat.h"
#include "Encoding.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The desktop tool answers at once; a hung one must not hang the window.
constexpr int kQueryTimeoutMs = 5000;

// Gives an empty string for every failure: tool not found, timeout, crash or non-zero exit code.
// Open takes that as no program being registered.
QString QueryDefaultProgram(const QString& MimeType) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (tool.isEmpty()) return {};
  QProcess process;
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(tool, {QStringLiteral("query"), QStringLiteral("default"), MimeType});
  if (!process.waitForFinished(kQueryTimeoutMs)) {
    process.kill();
    // Waits for the killed process to end before the local QProcess is destroyed.
    process.waitForFinished();
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

}  // namespace

TSceneOpener TSceneOpener::System() {
  TSceneOpener opener;
  opener.DefaultProgram = QueryDefaultProgram;
  opener.OpenUrl = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
  opener.StartDetached = [](const QString& Program, const QStringList& Arguments) {
    return QProcess::startDetached(Program, Arguments);
  };
  opener.ProgramFolder = QCoreApplication::applicationDirPath();
  return opener;
}

QString TSceneOpener::PlayerProgram() const { return QDir(ProgramFolder).filePath(QStringLiteral("player")); }

TSceneOpener::TResult TSceneOpener::Open(const std::string& DataFile) const {
  // Absolute, so that no name can pass for an option of the program.
  const QString path = QFileInfo(QString::fromStdString(ToFsPath(DataFile))).absoluteFilePath();
  if (DefaultProgram && OpenUrl && !DefaultProgram(QLatin1String(kSceneMimeType)).isEmpty() &&
      OpenUrl(QUrl::fromLocalFile(path)))
    return TResult::Desktop;
  const QFileInfo player(PlayerProgram());
  // isFile is tested as well because a folder can carry the executable permission too. An unset
  // StartDetached skips this step.
  if (StartDetached && player.isFile() && player.isExecutable() && StartDetached(player.filePath(), {path}))
    return TResult::Player;
  return TResult::NotOpened;
}
