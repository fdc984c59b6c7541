// Known passwords for the camera, its proxy and the titles server, with
// logging on: none of them may appear in a log file, in what the recorder and
// the tools print, or in a command line as other programs see it (ps, /proc).
#include "CamSim.h"
#include "TestSupport.h"
#include "TitleSim.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string kCameraPassword = "cam-Secret-5f2a";
const std::string kProxyPassword = "proxy-Secret-77c1";
const std::string kTitlesPassword = "titles-Secret-39d0";

class SecretLeak : public testing::Test {
 protected:
  QTemporaryDir Workspace;

  // Where a secret was found in Text (named by What), as a failure.
  static void ExpectNoSecret(const std::string& What, const std::string& Text) {
    for (const std::string& secret : {kCameraPassword, kProxyPassword, kTitlesPassword})
      EXPECT_EQ(Text.find(secret), std::string::npos) << What << " holds " << secret << ":\n" << Text;
  }
  static std::string CommandLine(const QProcess& Process) {
    std::string line = kxtest::ReadFileBytes("/proc/" + std::to_string(Process.processId()) + "/cmdline");
    for (char& c : line)
      if (c == '\0') c = ' ';
    return line;
  }
  // Starts Program and waits until its standard output holds Marker; the
  // output so far is appended to Output.
  static void StartAndWait(QProcess& Process, const QString& Program, const QStringList& Arguments,
                           const QString& Marker, std::string& Output) {
    Process.start(Program, Arguments);
    ASSERT_TRUE(Process.waitForStarted());
    ASSERT_TRUE(kxtest::WaitFor([&] {
      Output += Process.readAllStandardOutput().toStdString();
      return Output.find(Marker.toStdString()) != std::string::npos;
    })) << Output;
  }
};

TEST_F(SecretLeak, RecorderCameraAndToolsNeverShowAPassword) {
  ASSERT_TRUE(Workspace.isValid());
  // The camera behind an authorising proxy, and a titles server.
  camsim::TCamSimOptions cameraOptions;
  cameraOptions.Width = 64;
  cameraOptions.Height = 48;
  cameraOptions.Fps = 25;
  cameraOptions.UserName = "admin";
  cameraOptions.Password = kCameraPassword;
  cameraOptions.PicturesPerConnection = 10;  // reconnects, so that a changed password applies
  camsim::TCamSim camera(cameraOptions);
  camsim::TCamSimOptions proxyOptions;
  proxyOptions.Mode = camsim::TServeMode::Proxy;
  proxyOptions.ProxyUserName = "relay";
  proxyOptions.ProxyPassword = kProxyPassword;
  camsim::TCamSim proxy(proxyOptions);
  std::mutex lock;
  std::vector<std::string> titlesLog;
  titlesim::TTitleSimOptions titlesOptions;
  titlesOptions.Password = kTitlesPassword;
  titlesOptions.OnLog = [&](const std::string& Line) {
    std::lock_guard<std::mutex> guard(lock);
    titlesLog.push_back(Line);
  };
  titlesim::TTitleSim titles(titlesOptions);
  std::string error;
  ASSERT_TRUE(camera.Start(&error)) << error;
  ASSERT_TRUE(proxy.Start(&error)) << error;
  ASSERT_TRUE(titles.Start(&error)) << error;

  // The recorder with the camera component: every password in its camera file.
  const std::string text =
      "[General]\r\nAutostart=1\r\nLogging=1\r\n[Connection]\r\nHost=127.0.0.1\r\nPort=" +
      std::to_string(camera.Port()) + "\r\nBasicAuthorization=1\r\nUsername=admin\r\nPassword=" + kCameraPassword +
      "\r\nUseProxy=1\r\nProxyHost=127.0.0.1\r\nProxyPort=" + std::to_string(proxy.Port()) +
      "\r\nProxyBasicAuthorization=1\r\nProxyUsername=relay\r\nProxyPassword=" + kProxyPassword +
      "\r\n[Video]\r\nCaption={HOST} {USERNAME} {PASSWORD}\r\n[Recording]\r\nEnableRecording=1\r\n"
      "[Titles]\r\nShowTitles=1\r\nRecordTitles=1\r\nTitlesServerPort=" +
      std::to_string(titles.Port()) + "\r\nTitlesServerLogin=root\r\nTitlesServerPass=" + kTitlesPassword + "\r\n";
  QDir().mkpath(Workspace.path() + "/cfg/IPCams");
  ASSERT_TRUE(kxtest::WriteFileBytes(Workspace.path().toStdString() + "/cfg/IPCams/Gate.cam", text));
  QProcess recorder;
  std::string output;
  recorder.setProcessChannelMode(QProcess::MergedChannels);
  StartAndWait(recorder, KX_RECORDER_PATH, {"--workspace", Workspace.path(), "--status-seconds", "1"},
               "Gate: connected", output);
  // Logged in at the titles server, then a wrong password for the camera
  // too, so that refusals are logged as well.
  ASSERT_TRUE(kxtest::WaitFor([&] {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& line : titlesLog)
      if (line.find("accepted") != std::string::npos) return true;
    return false;
  }));
  ExpectNoSecret("the recorder's command line", CommandLine(recorder));
  camsim::TCamSimOptions changed = cameraOptions;
  changed.Password = "another";
  camera.SetOptions(changed);
  ASSERT_TRUE(kxtest::WaitFor([&] {
    output += recorder.readAllStandardOutput().toStdString();
    return output.find("last error 100") != std::string::npos;  // refused: status 401
  })) << output;
  recorder.terminate();
  ASSERT_TRUE(recorder.waitForFinished(60000));
  output += recorder.readAllStandardOutput().toStdString();
  ExpectNoSecret("the recorder's output", output);
  {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& line : titlesLog) ExpectNoSecret("the titles server's log", line);
  }
  // Every file the recorder wrote: logs, scenes, settings.
  int files = 0;
  QDirIterator it(Workspace.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(".cam")) continue;
    ++files;
    ExpectNoSecret(path.toStdString(), kxtest::ReadFileBytes(path.toStdString()));
  }
  EXPECT_GE(files, 3);  // a log, a scene's data and index at least
  camera.SetOptions(cameraOptions);

  // The tools, given the passwords on their command lines (as options, inside the address).
  QProcess sim;
  std::string simOutput;
  StartAndWait(sim, KX_CAMSIM_PATH,
               {"--user", "admin", "--password", QString::fromStdString(kCameraPassword), "--mode", "proxy",
                "--proxy-user", "relay", "--proxy-password", QString::fromStdString(kProxyPassword)},
               "listening", simOutput);
  ExpectNoSecret("camsim's command line", CommandLine(sim));
  QProcess probe;
  std::string probeOutput;
  probe.setProcessChannelMode(QProcess::MergedChannels);
  StartAndWait(probe, KX_CAMPROBE_PATH,
               {"--seconds", "30", QString::fromStdString("http://admin:" + kCameraPassword + "@127.0.0.1:" +
                                                          std::to_string(camera.Port()) + "/video.cgi")},
               "bytes", probeOutput);
  ExpectNoSecret("camprobe's command line", CommandLine(probe));
  probe.terminate();
  sim.terminate();
  ASSERT_TRUE(probe.waitForFinished(60000));
  ASSERT_TRUE(sim.waitForFinished(60000));
  ExpectNoSecret("camprobe's output", probeOutput + probe.readAll().toStdString());
  ExpectNoSecret("camsim's output", simOutput + sim.readAll().toStdString());
}

}  // namespace
