#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SingleRun.h"
#include "TestSupport.h"

using namespace kxtest;

namespace {

// Runs the real player with Arguments, in an environment whose runtime,
// configuration and data folders lie in Dir, while this process keeps its
// event loop running; its exit code, or -1 when it did not end in time.
int RunPlayer(const QTemporaryDir& Dir, const QStringList& Arguments) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", Dir.filePath("run"));
  env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
  env.insert("XDG_DATA_HOME", Dir.filePath("data"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(env);
  process.start(KX_PLAYER_PROGRAM, Arguments);
  if (!WaitFor([&] { return process.state() == QProcess::NotRunning; })) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class SingleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(QDir().mkpath(FDir.filePath("run")));
    QFile::setPermissions(FDir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FSavedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", FDir.filePath("run").toUtf8());
  }
  void TearDown() override {
    if (FSavedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", FSavedRuntime);
  }
  QTemporaryDir FDir;
  QByteArray FSavedRuntime;
};

TEST_F(SingleRun, ASecondStartHandsItsFileToTheFirstAndEnds) {
  TSingleRun first;
  EXPECT_TRUE(first.ServerName().startsWith(FDir.filePath("run")));
  ASSERT_TRUE(first.Publish());
  QStringList handed;
  first.OnHandOver = [&](const QString& Path) { handed << Path; };

  // A long path with Cyrillic letters, relative to the second start's folder.
  const QString name = QString(300, QChar(u'ж')) + ".dat";
  EXPECT_EQ(RunPlayer(FDir, {name}), 0);
  ASSERT_EQ(handed.size(), 1);
  EXPECT_EQ(handed[0], QDir::current().absoluteFilePath(name));
  // Without a file it only brings the first to the front.
  EXPECT_EQ(RunPlayer(FDir, {}), 0);
  ASSERT_EQ(handed.size(), 2);
  EXPECT_TRUE(handed[1].isEmpty());
}

TEST_F(SingleRun, AStaleSocketNeitherStopsAStartNorTakesAFile) {
  TSingleRun second;
  {
    // An instance that ended without removing its socket: the file is there, nobody listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = second.ServerName().toUtf8();
    ASSERT_LT(path.size(), int(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(second.ServerName()));
  }
  EXPECT_FALSE(second.ActivateRunning("scene.dat", 500));
  EXPECT_TRUE(second.Publish());
  // Now it is the running instance.
  TSingleRun third;
  QString handed = "none";
  second.OnHandOver = [&](const QString& Path) { handed = Path; };
  bool took = false;
  std::thread client([&] { took = third.ActivateRunning("/x/scene.dat"); });
  WaitFor([&] { return handed != "none"; });
  client.join();
  EXPECT_TRUE(took);
  EXPECT_EQ(handed, "/x/scene.dat");
}

}  // namespace
