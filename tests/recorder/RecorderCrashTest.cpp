// kestrix-recorder killed outright (SIGKILL) while it records: every scene on
// disk still passes "scenetool verify", except that its very last frame may be
// lost, and the next start goes on recording without damaging anything.
#include "CamSim.h"
#include "Encoding.h"
#include "SceneReader.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class RecorderCrash : public testing::Test {
 protected:
  QTemporaryDir Workspace;
  std::unique_ptr<camsim::TCamSim> Sim;
  std::map<std::string, std::int64_t> Verified;  // data file -> its size when last verified

  void SetUp() override {
    ASSERT_TRUE(Workspace.isValid());
    camsim::TCamSimOptions options;
    options.Width = 64;
    options.Height = 48;
    options.Fps = 100;
    Sim = std::make_unique<camsim::TCamSim>(options);
    std::string error;
    ASSERT_TRUE(Sim->Start(&error)) << error;
    // Records every picture; each run of the program starts a scene of its own.
    const std::string text = "[General]\r\nAutostart=1\r\nLogging=1\r\n[Connection]\r\nHost=127.0.0.1\r\nPort=" +
                             std::to_string(Sim->Port()) +
                             "\r\n[Recording]\r\nEnableRecording=1\r\n";
    QDir().mkpath(Workspace.path() + "/cfg/IPCams");
    ASSERT_TRUE(kxtest::WriteFileBytes(Path("cfg/IPCams/Gate.cam"), text));
  }
  void TearDown() override { Sim->Stop(); }
  std::string Path(const QString& Relative) const { return (Workspace.path() + "/" + Relative).toStdString(); }

  std::vector<std::string> SceneDataFiles() const {
    std::vector<std::string> files;
    QDirIterator it(Workspace.path() + "/storage", {"*.dat"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next().toStdString());
    return files;
  }
  std::int64_t FramesRecorded() const {
    std::int64_t frames = 0;
    for (const std::string& file : SceneDataFiles()) {
      TSceneReader reader;
      if (reader.Open(FromFsPath(file)) == TSceneOpenResult::Ok) frames += reader.FrameCount();
    }
    return frames;
  }
  // The log files of the workspace, concatenated.
  std::string Logs() const {
    std::string text;
    QDirIterator it(Workspace.path() + "/Log", {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) text += kxtest::ReadFileBytes(it.next().toStdString());
    return text;
  }
  void StartRecorder(QProcess& Process) {
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.setStandardOutputFile(QProcess::nullDevice());
    Process.start(KX_RECORDER_PATH, {"--workspace", Workspace.path(), "--status-seconds", "0"});
    ASSERT_TRUE(Process.waitForStarted());
  }
  // Runs "scenetool verify" on every scene that changed since it was last
  // verified. Allowed is only damage to a scene's very last frame: one that
  // was being written (bytes behind the last frame that no record reaches) or
  // whose record was not written yet (a first frame without its record).
  void VerifyChangedScenes(bool WholeOnly = false) {
    for (const std::string& file : SceneDataFiles()) {
      const std::int64_t size = QFileInfo(QString::fromStdString(file)).size();
      const auto known = Verified.find(file);
      if (known != Verified.end() && known->second == size) continue;
      Verified[file] = size;
      QProcess tool;
      tool.start(KX_SCENETOOL_PATH, {"verify", QString::fromStdString(file)});
      ASSERT_TRUE(tool.waitForFinished(60000));
      const QString output = QString::fromUtf8(tool.readAllStandardOutput());
      if (tool.exitCode() == 0) continue;
      ASSERT_EQ(tool.exitCode(), 1) << output.toStdString();
      ASSERT_FALSE(WholeOnly) << output.toStdString();
      static const QRegularExpression lastFrameOnly(
          "^(\\d+ bytes after the last frame are not indexed \\(an unfinished frame\\?\\)"
          "|the data file is empty: the scene has no frames"
          "|the index holds no records, though the data file holds \\d+ bytes)$");
      const QStringList lines = output.split('\n');
      const int problems = lines.indexOf(QRegularExpression("^Problems:.*"));
      ASSERT_GE(problems, 0) << output.toStdString();
      for (int i = problems + 1; i < lines.size(); ++i) {
        const QString problem = lines[i].trimmed();
        if (problem.isEmpty()) continue;
        EXPECT_TRUE(lastFrameOnly.match(problem).hasMatch()) << file << ":\n" << output.toStdString();
      }
    }
  }
};

TEST_F(RecorderCrash, FiftyKillsAtRandomMomentsLoseAtMostEachScenesLastFrame) {
  std::mt19937 random(21);
  for (int kill = 1; kill <= 50; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::int64_t before = FramesRecorded();
    // The moment: after a random number of frames (0: while the program
    // starts and opens its camera).
    const int frames = std::uniform_int_distribution<int>(0, 12)(random);
    QProcess recorder;
    StartRecorder(recorder);
    if (frames > 0)
      ASSERT_TRUE(kxtest::WaitFor([&] { return FramesRecorded() >= before + frames; }));
    ::kill(pid_t(recorder.processId()), SIGKILL);
    ASSERT_TRUE(recorder.waitForFinished(60000));
    ASSERT_NO_FATAL_FAILURE(VerifyChangedScenes());
  }
  // A last run that ends normally records on and leaves its scenes whole.
  const std::int64_t before = FramesRecorded();
  Verified.clear();
  ASSERT_NO_FATAL_FAILURE(VerifyChangedScenes());
  QProcess recorder;
  StartRecorder(recorder);
  ASSERT_TRUE(kxtest::WaitFor([&] { return FramesRecorded() >= before + 20; }));
  recorder.terminate();
  ASSERT_TRUE(recorder.waitForFinished(60000));
  EXPECT_EQ(recorder.exitCode(), 0);
  ASSERT_NO_FATAL_FAILURE(VerifyChangedScenes(/*WholeOnly=*/true));
}

// A file-size limit makes every write past it fail part-way, as a disk that
// fills up does, without needing a file system of its own.
TEST_F(RecorderCrash, WritesFailingPartWayThenAKillLeaveScenesThatVerifyAndRecordingGoesOn) {
  constexpr rlim_t kLimit = 64 * 1024;
  QProcess recorder;
  recorder.setChildProcessModifier([] {
    ::signal(SIGXFSZ, SIG_IGN);  // kept across exec: a write past the limit fails instead of killing
    rlimit limit{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  StartRecorder(recorder);
  const std::string failed = QString::fromUtf8("Не удалось записать кадр в сцену").toStdString();
  ASSERT_TRUE(kxtest::WaitFor([&] { return AnsiToQString(Logs()).toStdString().find(failed) != std::string::npos; }))
      << AnsiToQString(Logs()).toStdString();
  // Writes go on failing for a while; then the kill.
  const std::int64_t frames = FramesRecorded();
  const int sent = Sim->PicturesSent();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Sim->PicturesSent() >= sent + 20; }));
  ::kill(pid_t(recorder.processId()), SIGKILL);
  ASSERT_TRUE(recorder.waitForFinished(60000));
  EXPECT_EQ(FramesRecorded(), frames) << "no frame was counted past the limit";
  ASSERT_NO_FATAL_FAILURE(VerifyChangedScenes());

  // With room again, recording goes on into a new scene, and it is whole.
  QProcess again;
  StartRecorder(again);
  ASSERT_TRUE(kxtest::WaitFor([&] { return FramesRecorded() >= frames + 20; }));
  again.terminate();
  ASSERT_TRUE(again.waitForFinished(60000));
  EXPECT_EQ(again.exitCode(), 0);
  ASSERT_NO_FATAL_FAILURE(VerifyChangedScenes(/*WholeOnly=*/true));
}

}  // namespace
