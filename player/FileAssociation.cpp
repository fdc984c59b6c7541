#include "FileAssociation.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr int kToolTimeoutMs = 20000;

// A desktop entry's Exec argument: as it stands when it holds no character
// that the entry reserves (simple launchers split the line at blanks and take
// quotes literally), else quoted with the characters that the quoting keeps
// special escaped, so any path stays one argument.
QString QuoteExecArgument(const QString& Argument) {
  static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  const bool plain = std::none_of(Argument.begin(), Argument.end(), [](QChar c) { return kReserved.contains(c); });
  if (plain) return QString(Argument).replace(QLatin1String("%"), QLatin1String("%%"));
  QString quoted;
  for (const QChar c : Argument) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  // The entry's own escapes: a backslash is written twice in a string value,
  // and a field code's percent sign is doubled.
  quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  quoted.replace(QLatin1String("%"), QLatin1String("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Writes Text to Path unless it already holds exactly that; true when written.
bool WriteIfChanged(const QString& Path, const QString& Text, QStringList& Failures) {
  const QByteArray bytes = Text.toUtf8();
  QFile current(Path);
  if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes) return false;
  if (!QDir().mkpath(QFileInfo(Path).path())) {
    Failures << QStringLiteral("cannot create %1").arg(QFileInfo(Path).path());
    return false;
  }
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    Failures << QStringLiteral("cannot write %1").arg(Path);
    return false;
  }
  return true;
}

}  // namespace

QString SceneMimeTypesXml() {
  // A data file starts with a JPEG's start-of-image marker, the comment marker,
  // two length bytes and "<FrameData>": that, not the common extension, tells it.
  return QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"%1\">\n"
      "    <comment>Video surveillance archive</comment>\n"
      "    <comment xml:lang=\"ru\">Архив видеонаблюдения</comment>\n"
      "    <generic-icon name=\"video-x-generic\"/>\n"
      "    <magic priority=\"80\">\n"
      "      <match type=\"big32\" value=\"0xFFD8FFFE\" offset=\"0\">\n"
      "        <match type=\"string\" value=\"&lt;FrameData&gt;\" offset=\"6\"/>\n"
      "      </match>\n"
      "    </magic>\n"
      "  </mime-type>\n"
      "  <mime-type type=\"%2\">\n"
      "    <comment>Video surveillance archive index</comment>\n"
      "    <comment xml:lang=\"ru\">Индексный файл архива видеонаблюдения</comment>\n"
      "    <generic-icon name=\"video-x-generic\"/>\n"
      "    <glob pattern=\"*.idx\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n")
      .arg(QLatin1String(kSceneMimeType), QLatin1String(kSceneIndexMimeType));
}

QString PlayerDesktopEntry(const QString& ProgramPath) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Kestrix Player\n"
             "Name[ru]=Проигрыватель видеоархива\n"
             "Comment=Plays recorded video surveillance scenes\n"
             "Comment[ru]=Воспроизведение записей видеоархива\n"
             "Exec=%1 %f\n"
             "Icon=kestrix-player\n"
             "Terminal=false\n"
             "Categories=AudioVideo;Video;Player;\n"
             "MimeType=%2;%3;\n")
      .arg(QuoteExecArgument(ProgramPath), QLatin1String(kSceneMimeType), QLatin1String(kSceneIndexMimeType));
}

int RunProgram(const QString& Program, const QStringList& Arguments) {
  const QString path = QStandardPaths::findExecutable(Program);
  if (path.isEmpty()) return -1;
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(path, Arguments);
  if (!process.waitForFinished(kToolTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TFileAssociationResult RegisterFileTypes(const QString& ProgramPath, QString DataHome, const TRunProgram& Run) {
  TFileAssociationResult result;
  if (DataHome.isEmpty()) DataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QDir home(DataHome);
  const QString mimeFolder = home.filePath(QStringLiteral("mime"));
  const QString applications = home.filePath(QStringLiteral("applications"));
  const bool mimeChanged = WriteIfChanged(QDir(mimeFolder).filePath(QStringLiteral("packages/kestrix-player.xml")),
                                          SceneMimeTypesXml(), result.Failures);
  const bool entryChanged = WriteIfChanged(QDir(applications).filePath(QLatin1String(kPlayerDesktopFile)),
                                           PlayerDesktopEntry(ProgramPath), result.Failures);
  result.Changed = mimeChanged || entryChanged;
  auto run = [&](const QString& Program, const QStringList& Arguments) {
    if (Run(Program, Arguments) != 0) result.Failures << Program + QLatin1Char(' ') + Arguments.join(QLatin1Char(' '));
  };
  if (mimeChanged) run(QStringLiteral("update-mime-database"), {mimeFolder});
  if (entryChanged) {
    run(QStringLiteral("update-desktop-database"), {applications});
    // The default application is kept in the user's configuration; the tool
    // takes the data folder from the environment, which the caller set.
    run(QStringLiteral("xdg-mime"), {QStringLiteral("default"), QLatin1String(kPlayerDesktopFile),
                                     QLatin1String(kSceneMimeType), QLatin1String(kSceneIndexMimeType)});
  }
  return result;
}
