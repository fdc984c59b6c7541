#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FileAssociation.h"
#include "PlayerFixture.h"
#include "ScopedEnv.h"

using namespace kxtest;

namespace {

// Standard output of a program run with Arguments, trimmed; empty when it cannot run.
QString Output(const QString& Program, const QStringList& Arguments) {
  QProcess process;
  process.start(Program, Arguments);
  if (!process.waitForFinished(60000)) return {};
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(FileAssociation, TheDesktopEntryKeepsAnyProgramPathOneArgument) {
  const QString entry = PlayerDesktopEntry("/opt/my \"kx\"/bin$/pl`ayer\\x%");
  EXPECT_TRUE(entry.contains("Exec=\"/opt/my \\\\\"kx\\\\\"/bin\\\\$/pl\\\\`ayer\\\\\\\\x%%\" %f\n"))
      << entry.toStdString();
  // A plain path stays as it is, for launchers that split at blanks.
  EXPECT_TRUE(PlayerDesktopEntry("/usr/bin/player").contains("Exec=/usr/bin/player %f\n"));
  EXPECT_TRUE(PlayerDesktopEntry("/opt/100%/player").contains("Exec=/opt/100%%/player %f\n"));
  EXPECT_TRUE(entry.contains("MimeType=application/x-kestrix-scene;application/x-kestrix-scene-index;\n"));
}

TEST(FileAssociation, RegistersForTheUserOnceAndScenesAreKnownByTheirContent) {
  for (const char* tool : {"xdg-mime", "update-mime-database", "update-desktop-database", "desktop-file-validate"})
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed (tools/setup.sh)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TScopedEnv data("XDG_DATA_HOME", dir.filePath("data"));
  TScopedEnv config("XDG_CONFIG_HOME", dir.filePath("config"));
  // The generic desktop: xdg-mime asks the shared-mime-info database.
  TScopedEnv desktop("XDG_CURRENT_DESKTOP", "X-Generic");
  // A stand-in for the player that notes what it was asked to open.
  const QString program = dir.filePath("bin/player");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
  ASSERT_TRUE(WriteFileBytes(QStringToAnsi(program),
                             "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n"));
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QStringList ran;
  auto run = [&](const QString& Program, const QStringList& Arguments) {
    ran << Program;
    return RunProgram(Program, Arguments);
  };
  const TFileAssociationResult first = RegisterFileTypes(program, dir.filePath("data"), run);
  EXPECT_TRUE(first.Changed);
  EXPECT_TRUE(first.Failures.isEmpty()) << first.Failures.join("; ").toStdString();
  EXPECT_EQ(ran, (QStringList{"update-mime-database", "update-desktop-database", "xdg-mime"}));
  const QString entry = dir.filePath("data/applications/kestrix-player.desktop");
  EXPECT_EQ(Output("desktop-file-validate", {entry}), "");
  // Again: nothing written, nothing run.
  ran.clear();
  const TFileAssociationResult second = RegisterFileTypes(program, dir.filePath("data"), run);
  EXPECT_FALSE(second.Changed);
  EXPECT_TRUE(ran.isEmpty());

  // A scene written by the recorder; a plain JPEG and a text named .dat are not scenes.
  QTemporaryDir scenes;
  const QString scene = AnsiToQString(WriteScene(scenes, "14-05-09 (042)", EvenFrames(2)));
  const QString jpeg = scenes.filePath("photo.dat");
  ASSERT_TRUE(WriteFileBytes(QStringToAnsi(jpeg), TestJpeg(1)));
  EXPECT_EQ(Output("xdg-mime", {"query", "filetype", scene}), kSceneMimeType);
  EXPECT_EQ(Output("xdg-mime", {"query", "filetype", scenes.filePath("14-05-09 (042).idx")}), kSceneIndexMimeType);
  EXPECT_NE(Output("xdg-mime", {"query", "filetype", jpeg}), kSceneMimeType);
  EXPECT_EQ(Output("xdg-mime", {"query", "default", kSceneMimeType}), kPlayerDesktopFile);
  EXPECT_EQ(Output("xdg-mime", {"query", "default", kSceneIndexMimeType}), kPlayerDesktopFile);

  // The desktop opens a scene with the player, the whole path as one argument.
  TScopedEnv display("DISPLAY", ":0");
  Output("xdg-open", {scene});
  EXPECT_EQ(AnsiToQString(ReadFileBytes(QStringToAnsi(dir.filePath("bin/opened")))), scene);
}

TEST(FileAssociation, FailuresAreReportedNotThrown) {
  QTemporaryDir dir;
  ASSERT_TRUE(WriteFileBytes(QStringToAnsi(dir.filePath("data")), "a file where a folder should be"));
  const TFileAssociationResult result =
      RegisterFileTypes("/usr/bin/player", dir.filePath("data"), [](const QString&, const QStringList&) { return -1; });
  EXPECT_FALSE(result.Changed);
  EXPECT_EQ(result.Failures.size(), 2);
}

}  // namespace
