// kestrix-recorder as a real process against a simulated camera on loopback.
#include "CamSim.h"
#include "Encoding.h"
#include "SCMP.h"
#include "SceneReader.h"
#include "TestSupport.h"
#include "TitleSim.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the recorder as a child process in a temporary workspace while a simulated camera serves it
// pictures, and judges it by its exit code, its messages and the files it leaves. A test first
// writes camera files, then calls Run to wait for the program to end by itself, or Start to poll
// it while it works. Standard output gathers in Output over all runs of a test; standard error
// stays in Process. Scenes are looked up under the workspace's storage folder and read through
// TSceneReader.
class Recorder : public testing::Test {
 protected:
  QTemporaryDir Workspace;
  std::unique_ptr<camsim::TCamSim> Sim;
  QProcess Process;
  QString Output;

  void SetUp() override {
    ASSERT_TRUE(Workspace.isValid());
    camsim::TCamSimOptions options;
    options.Width = 160;
    options.Height = 120;
    options.Fps = 25;
    Sim = std::make_unique<camsim::TCamSim>(options);
    std::string error;
    ASSERT_TRUE(Sim->Start(&error)) << error;
    QObject::connect(&Process, &QProcess::readyReadStandardOutput, &Process,
                     [this] { Output += QString::fromUtf8(Process.readAllStandardOutput()); });
  }
  void TearDown() override {
    // A test may end with the program still running, after a failed assertion or on purpose.
    // Output is declared after Process and so destroyed before it: the process must be gone by
    // then, or the handler could append to a dead string.
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished();
    }
    Sim->Stop();
  }
  std::string Path(const QString& Relative) const {
    return (Workspace.path() + "/" + Relative).toStdString();
  }
  // A camera file that records every picture of the simulated camera.
  // More sections may follow in Extra.
  void WriteCamera(const QString& Relative, bool Autostart = true, const std::string& Extra = "") {
    // The port is known only once the simulator has started, which SetUp sees to. The text ends
    // inside [Recording], so keys in Extra belong there until it opens a section of its own.
    const std::string text = "[General]\r\nAutostart=" + std::string(Autostart ? "1" : "0") +
                             "\r\nLogging=1\r\n[Connection]\r\nHost=127.0.0.1\r\nPort=" +
                             std::to_string(Sim->Port()) +
                             "\r\nBasicAuthorization=0\r\n[Recording]\r\nEnableRecording=1\r\n" + Extra;
    QDir().mkpath(QFileInfo(QString::fromStdString(Path(Relative))).path());
    ASSERT_TRUE(kxtest::WriteFileBytes(Path(Relative), text));
  }
  void Start(QStringList Arguments) {
    // The second prepend lands in front of the first: {"--run-seconds", "1"} becomes --workspace,
    // the path, --run-seconds, 1.
    Arguments.prepend(Workspace.path());
    Arguments.prepend("--workspace");
    Process.start(KX_RECORDER_PATH, Arguments);
    ASSERT_TRUE(Process.waitForStarted());
  }
  // Runs the program to its end (it must end by itself) and gives its exit code.
  int Run(QStringList Arguments) {
    Start(std::move(Arguments));
    // EXPECT, because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(Process.waitForFinished(60000));
    Output += QString::fromUtf8(Process.readAllStandardOutput());
    return Process.exitCode();
  }
  std::vector<std::string> SceneDataFiles() const {
    std::vector<std::string> files;
    QDirIterator it(Workspace.path() + "/storage", {"*.dat"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(FromFsPath(it.next().toStdString()));
    return files;
  }
  // A scene that does not open counts as no frames, so this can be polled while the recorder is
  // still creating files.
  std::int64_t FramesRecorded() const {
    std::int64_t frames = 0;
    for (const std::string& file : SceneDataFiles()) {
      TSceneReader reader;
      if (reader.Open(file) == TSceneOpenResult::Ok) frames += reader.FrameCount();
    }
    return frames;
  }
};

TEST_F(Recorder, RecordsTheWorkspaceCamerasAndSigtermLeavesEveryIndexComplete) {
  WriteCamera("cfg/IPCams/Yard/Gate.cam");
  WriteCamera("cfg/IPCams/Spare.cam", /*Autostart=*/false);
  Start({"--status-seconds", "1"});
  ASSERT_TRUE(kxtest::WaitFor([&] { return FramesRecorded() >= 10; })) << Output.toStdString();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Output.contains("Gate: connected"); }))
      << Output.toStdString();
  // A camera file's default age limit (7 days) bounds the forecast whatever the rate.
  EXPECT_TRUE(kxtest::WaitFor([&] { return Output.contains("oldest footage kept: about 7 days at this rate"); }))
      << Output.toStdString();
  EXPECT_FALSE(Output.contains("Spare:"));
  Process.terminate();  // SIGTERM
  ASSERT_TRUE(Process.waitForFinished(60000));
  // A process killed by an unhandled SIGTERM is reported as CrashExit, so this shows that the
  // program caught the signal and ended by itself.
  EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Process.exitCode(), 0);
  Output += QString::fromUtf8(Process.readAllStandardOutput());
  EXPECT_TRUE(Output.contains("Gate: stopped")) << Output.toStdString();

  const std::vector<std::string> scenes = SceneDataFiles();
  ASSERT_FALSE(scenes.empty());
  for (const std::string& file : scenes) {
    SCOPED_TRACE(file);
    // The group folder Yard is not part of the storage path; the camera's own name is.
    EXPECT_NE(file.find("/storage/Gate/"), std::string::npos);
    TSceneReader reader;
    ASSERT_EQ(reader.Open(file), TSceneOpenResult::Ok);
    const std::int64_t frames = reader.FrameCount();
    ASSERT_GT(frames, 0);
    // Every frame has its index record, and nothing lies behind the last frame.
    EXPECT_EQ(reader.RecordCount(), frames);
    TFrameSpan last;
    // Frames are numbered from 1, so the count is also the number of the last frame.
    ASSERT_TRUE(reader.FindFrame(frames, last));
    EXPECT_EQ(last.Offset + last.Length, reader.DataFileSize());
  }
  QDirIterator logs(Workspace.path() + "/Log/Gate", {"*.log"}, QDir::Files);
  ASSERT_TRUE(logs.hasNext());
  const std::string log = kxtest::ReadFileBytes(logs.next().toStdString());
  // The log is searched as bytes, so the UTF-8 literal is first converted to the ANSI encoding.
  EXPECT_NE(log.find(QStringToAnsi(QString::fromUtf8("Сцена закрыта "))), std::string::npos);
}

TEST_F(Recorder, UnreadableCameraFilesAreNamedAndSkipped) {
  WriteCamera("Gate.cam");
  ASSERT_TRUE(kxtest::WriteFileBytes(Path("Bad.cam"), "[Recording]\r\nMaxSceneSize=lots\r\n"));
  const QString gate = QString::fromStdString(Path("Gate.cam"));
  const QString bad = QString::fromStdString(Path("Bad.cam"));
  const QString missing = QString::fromStdString(Path("Missing.cam"));
  // The two unusable files come first, so Gate is reached only if the program carries on after
  // them.
  EXPECT_EQ(Run({"--run-seconds", "1", "--status-seconds", "0", bad, missing, gate}), 0);
  // Run collects standard output only; the error messages are still waiting in Process.
  const QString errors = QString::fromUtf8(Process.readAllStandardError());
  EXPECT_TRUE(errors.contains("Bad.cam skipped")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("MaxSceneSize")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("Missing.cam skipped")) << errors.toStdString();
  EXPECT_TRUE(Output.contains("Gate: stopped")) << Output.toStdString();

  EXPECT_EQ(Run({"--run-seconds", "1", bad}), 2);
  EXPECT_EQ(Run({"--run-seconds", "1"}), 2);  // an empty workspace has no camera
  EXPECT_EQ(Run({"--status-seconds", "x"}), 2);
  // Longer than a timer holds (it would end after a second): refused.
  EXPECT_EQ(Run({"--run-seconds", "4294968", gate}), 2);
  EXPECT_EQ(Run({"--status-seconds", "4294968", gate}), 2);
}

TEST_F(Recorder, AGroupLinkedBackUpIsNotWalkedAgain) {
  WriteCamera("cfg/IPCams/Hall/Gate.cam");
  // Up points to the folder that contains Hall, so following it would find the same Gate.cam again
  // as Hall/Up/Hall/Gate.cam, and so on.
  ASSERT_TRUE(QFile::link(Workspace.path() + "/cfg/IPCams", Workspace.path() + "/cfg/IPCams/Hall/Up"));
  EXPECT_EQ(Run({"--run-seconds", "1", "--status-seconds", "0"}), 0);
  // The leading comma and space keep a count such as 11 from matching.
  EXPECT_TRUE(Output.contains(", 1 camera(s)")) << Output.toStdString();
}

// A camera that shows and records titles, detecting motion (so its pictures
// are decoded): the titles reach the scenes, and nothing is drawn headless.
TEST_F(Recorder, RecordsTheTitlesOfACameraThatShowsThem) {
  titlesim::TTitleSimOptions options;
  // The camera file below sets no titles password, so the recorder has to log in with the default
  // one.
  options.Password = kSCMPDefaultPassword;
  titlesim::TTitleSim titles(options);
  ASSERT_TRUE(titles.Start());
  WriteCamera("cfg/IPCams/Gate.cam", true,
              "[MotionDetector]\r\nMotionDetection=1\r\n[Titles]\r\nShowTitles=1\r\nRecordTitles=1\r\n"
              "TitlesServerPort=" + std::to_string(titles.Port()) + "\r\n");
  Start({});
  // The title is pushed after the login, when there is a connection to carry it.
  ASSERT_TRUE(kxtest::WaitFor([&] { return titles.LoginsAccepted() == 1; })) << Output.toStdString();
  titles.PushTitles(1, "Gate 3 open");
  ASSERT_TRUE(kxtest::WaitFor([&] {
    for (const std::string& file : SceneDataFiles()) {
      TSceneReader reader;
      TFrameMetadata metadata;
      // Only the last frame of each scene is read, since earlier ones may have been recorded
      // before the title arrived.
      if (reader.Open(file) == TSceneOpenResult::Ok && reader.FrameCount() > 0 &&
          reader.ReadMetadata(reader.FrameCount(), metadata) && metadata.Caption.find("Gate 3 open") != std::string::npos)
        return true;
    }
    return false;
  })) << Output.toStdString();
  EXPECT_EQ(Process.state(), QProcess::Running);
}

}  // namespace
