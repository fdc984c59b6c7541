#include "CamSim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

// camprobe is built beside the tests: <build>/tools/camprobe/camprobe.
QString CamProbePath() {
  return QCoreApplication::applicationDirPath() + "/../tools/camprobe/camprobe";
}

struct TRun {
  int ExitCode = -1;
  QString Output;
};

TRun RunProbe(const QStringList& Arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(CamProbePath(), Arguments);
  TRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.ExitCode = process.exitCode();
  run.Output = QString::fromUtf8(process.readAll());
  return run;
}

class CamProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(CamProbePath()).isExecutable()) GTEST_SKIP() << "camprobe is not built";
  }
};

TEST_F(CamProbe, ReportsModePicturesAndSummaryWithoutShowingCredentials) {
  camsim::TCamSimOptions options;
  options.UserName = "operator";
  options.Password = "s3cret-pw";
  options.Fps = 50;
  camsim::TCamSim sim(options);
  ASSERT_TRUE(sim.Start());
  const QString url = QString("http://operator:s3cret-pw@127.0.0.1:%1/video.cgi").arg(sim.Port());
  const TRun run = RunProbe({"--pictures", "3", "--decode", "--fit", "160x120", url});
  EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains("mode: multipart")) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains(QRegularExpression("picture 3: \\d+ bytes, 320x240, decoded 160x120")));
  EXPECT_TRUE(run.Output.contains(QRegularExpression("summary: 3 pictures, 0 dropped, 0 bad, 0 errors, ")));
  EXPECT_FALSE(run.Output.contains("s3cret-pw"));
  EXPECT_FALSE(run.Output.contains("operator"));
  ASSERT_FALSE(sim.Requests().empty());
  EXPECT_NE(sim.Requests()[0].find("Authorization: Basic "), std::string::npos);
}

TEST_F(CamProbe, PrintsErrorsWithTheirCodeAndText) {
  camsim::TCamSimOptions options;
  options.Fault = camsim::TFault::WrongStatus;
  camsim::TCamSim sim(options);
  ASSERT_TRUE(sim.Start());
  // A short run: every connection of it ends in the same error.
  const TRun run = RunProbe({"--seconds", "0.3", sim.Url().c_str()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Output.contains(QString::fromUtf8("error 109: Неверный ответ HTTP сервера"))) << run.Output.toStdString();
  EXPECT_TRUE(run.Output.contains(QRegularExpression("summary: 0 pictures, 0 dropped, 0 bad, [1-9]\\d* errors")));
}

// Mistyped or misplaced secrets are refused without being echoed.
TEST_F(CamProbe, NeverEchoesASecretInItsComplaints) {
  const struct {
    const char* Name;
    QStringList Arguments;
  } cases[] = {
      {"option written with an equals sign", {"--password=s3cret-pw", "http://127.0.0.1:1/"}},
      {"proxy credentials inside the proxy address", {"--seconds", "0.1", "--proxy", "op:s3cret-pw@127.0.0.1:1", "http://127.0.0.1:1/"}},
  };
  for (const auto& c : cases) {
    const TRun run = RunProbe(c.Arguments);
    EXPECT_EQ(run.ExitCode, 2) << c.Name << ": " << run.Output.toStdString();
    EXPECT_FALSE(run.Output.contains("s3cret-pw")) << c.Name << ": " << run.Output.toStdString();
  }
}

TEST_F(CamProbe, HelpSaysWhatItIsForAndBadUsageFails) {
  const TRun help = RunProbe({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_TRUE(help.Output.contains("before you add the camera"));
  EXPECT_EQ(RunProbe({"--no-such-option", "http://127.0.0.1/"}).ExitCode, 2);
  EXPECT_EQ(RunProbe({"ftp://127.0.0.1/"}).ExitCode, 2);
}

}  // namespace
