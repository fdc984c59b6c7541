#include "Calculator.h"
#include "CommaLocale.h"
#include "MainForm.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTreeWidget>

#include <algorithm>

namespace {

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// Runs the real calc program with Arguments under the locale Locale; its
// standard output goes to OutputFile when one is named.
TRun RunCalc(const QStringList& Arguments, const QString& Locale = "C.UTF-8", const QString& OutputFile = {}) {
  QProcess process;
  if (!OutputFile.isEmpty()) process.setStandardOutputFile(OutputFile);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", Locale);
  if (Locale == calctest::kCommaLocaleName && !calctest::CommaLocale().LocalePath.isEmpty())
    env.insert("LOCPATH", calctest::CommaLocale().LocalePath);
  env.remove("QT_QPA_PLATFORM");
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KX_CALC_PROGRAM), Arguments);
  TRun run;
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

QStringList SecondExample() {
  return {"--cameras", "16", "--fps", "25", "--resolution", "6", "--quality", "high", "--network", "2"};
}

}  // namespace

TEST(CalcCommandLine, PrintsTheWindowsFiguresAsText) {
  const TRun run = RunCalc({"--cameras", "1"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  for (const char* line : {"Размер кадра (КБайт): 40", "Необходимая пропускная способность сети (Кбит/с): 1600",
                           "Реальная частота кадров в расчете на камеру (Кадров/с): 5", "Загрузка сети (%): 1.56",
                           "Минимально необходимое количество оперативной памяти (Мбайт): 523",
                           "Разрешение: 640x480 px [VGA]", "Intel Pentium 4 1700MHz"})
    EXPECT_TRUE(run.Out.contains(QString::fromUtf8(line))) << line << "\n" << run.Out.toStdString();
  EXPECT_TRUE(run.Out.contains(QRegularExpression(QString::fromUtf8(
      "Серверная комната \\(1%\\) +0\\.01 +0\\.17 +1\\.21 +4\\.84\\n"))));
  EXPECT_TRUE(run.Out.contains(QRegularExpression(QString::fromUtf8(
      "Постоянная запись \\(100%\\) +0\\.72 +17\\.28 +120\\.96 +483\\.84\\n"))));
  EXPECT_FALSE(run.Out.contains(QString::fromUtf8("ВНИМАНИЕ")));
  EXPECT_TRUE(run.Err.isEmpty());

  // The decimal separator is the locale's, as in the window.
  const TRun russian = RunCalc({"--fps", "5"}, "ru_RU.UTF-8");
  ASSERT_EQ(russian.ExitCode, 0);
  EXPECT_TRUE(russian.Out.contains(QString::fromUtf8("Загрузка сети (%): 1,56"))) << russian.Out.toStdString();
}

TEST(CalcCommandLine, TextMatchesTheWindowCellByCell) {
  QLocale::setDefault(QLocale::c());
  TfrmMain form;
  form.findChild<QLineEdit*>("edtCamsNum")->setText("16");
  form.findChild<QLineEdit*>("edtFPS")->setText("25");
  form.findChild<QComboBox*>("cbbResolution")->setCurrentIndex(6);
  form.findChild<QComboBox*>("cbbQuality")->setCurrentIndex(2);
  QLocale::setDefault(QLocale::system());
  const TRun run = RunCalc(SecondExample());
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  const QStringList lines = run.Out.split('\n');
  auto* disk = form.findChild<QTreeWidget*>("lvHDDSpaces");
  for (int row = 0; row < disk->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = disk->topLevelItem(row);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const QString& l) { return l.trimmed().startsWith(item->text(0)); });
    ASSERT_NE(line, lines.end()) << row;
    const QStringList cells = line->mid(line->indexOf(item->text(0)) + item->text(0).size()).simplified().split(' ');
    EXPECT_EQ(cells, QStringList({item->text(1), item->text(2), item->text(3), item->text(4)})) << row;
  }
  auto* cpu = form.findChild<QTreeWidget*>("lvCPU");
  ASSERT_EQ(cpu->topLevelItemCount(), 20);
  for (int row = 0; row < 20; ++row)
    EXPECT_TRUE(run.Out.contains(QRegularExpression(QRegularExpression::escape(cpu->topLevelItem(row)->text(0)) +
                                                    " +" + cpu->topLevelItem(row)->text(1) + "\\n")))
        << row;
  for (const char* name : {"edtReqBandwidth", "edtEffectiveFPS", "edtNetworkUtilization", "edtRAM", "edtFrameSize"})
    EXPECT_TRUE(run.Out.contains(": " + form.findChild<QLineEdit*>(name)->text() + "\n")) << name;
  EXPECT_TRUE(run.Out.contains(QString::fromUtf8(
      "ВНИМАНИЕ!!! Реальная частота кадров скорее всего не будет превышать: 7.32 кадров/сек\n")));
}

TEST(CalcCommandLine, PrintsJson) {
  const TRun run = RunCalc(SecondExample() << "--json");
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  QJsonParseError error;
  const QJsonObject root = QJsonDocument::fromJson(run.Out.toUtf8(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.Out.toStdString();
  EXPECT_EQ(root["frameSizeKB"].toInt(), 340);
  EXPECT_EQ(root["bandwidthKbps"].toDouble(), 1088000);
  EXPECT_EQ(root["networkUtilizationPercent"].toDouble(), 100);
  EXPECT_TRUE(root["networkSaturated"].toBool());
  EXPECT_EQ(root["effectiveFps"].toDouble(), 2.35);
  EXPECT_EQ(root["warningFps"].toDouble(), 7.32);
  EXPECT_EQ(root["ramMB"].toDouble(), 851);
  EXPECT_EQ(root["input"]["resolution"].toString(), QString::fromUtf8("1280x1024 px [1.3 Mpix]"));
  EXPECT_EQ(root["input"]["quality"].toString(), QString::fromUtf8("Высокое"));
  const QJsonArray disk = root["diskGB"].toArray();
  ASSERT_EQ(disk.size(), 7);
  EXPECT_EQ(disk[6]["scenario"].toString(), QString::fromUtf8("Постоянная запись (100%)"));
  EXPECT_EQ(disk[6]["hour"].toDouble(), 489.6);
  EXPECT_EQ(disk[6]["month"].toDouble(), 329011.2);
  const TCalcResult expected = Calculate({16, 6, 25, 2, 2});
  const QJsonArray cpus = root["processors"].toArray();
  ASSERT_EQ(cpus.size(), 20);
  EXPECT_EQ(cpus[0]["model"].toString(), QString::fromUtf8(expected.CPUs[0].Model));
  EXPECT_EQ(cpus[19]["index"].toInt(), expected.CPUs[19].Index);

  // Defaults, no warning, and cells below 0.01 are 0.
  const TRun quiet = RunCalc({"--json", "--cameras", "0"});
  ASSERT_EQ(quiet.ExitCode, 0);
  const QJsonObject zero = QJsonDocument::fromJson(quiet.Out.toUtf8()).object();
  EXPECT_TRUE(zero["warningFps"].isNull());
  EXPECT_EQ(zero["ramMB"].toDouble(), 512);
  EXPECT_EQ(zero["diskGB"][6]["month"].toDouble(), 0);
  EXPECT_EQ(zero["effectiveFps"].toDouble(), 5);
}

TEST(CalcCommandLine, ACommaLocaleWritesCommasInTextAndNoneInJson) {
  if (!calctest::CommaLocale().Available) GTEST_SKIP() << "no C-library locale with a decimal comma";
  const TRun text = RunCalc(SecondExample(), calctest::kCommaLocaleName);
  ASSERT_EQ(text.ExitCode, 0) << text.Err.toStdString();
  for (const char* line : {"Загрузка сети (%): 100\n", "(Кадров/с): 2,35\n", "превышать: 7,32 кадров/сек\n"})
    EXPECT_TRUE(text.Out.contains(QString::fromUtf8(line))) << line << "\n" << text.Out.toStdString();
  EXPECT_TRUE(text.Out.contains(QRegularExpression(QString::fromUtf8(
      "Постоянная запись \\(100%\\) +489,6 +11750,4 +82252,8 +329011,2\\n"))))
      << text.Out.toStdString();

  const TRun json = RunCalc(SecondExample() << "--json", calctest::kCommaLocaleName);
  ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
  QJsonParseError error;
  const QJsonObject root = QJsonDocument::fromJson(json.Out.toUtf8(), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Out.toStdString();
  EXPECT_EQ(root["effectiveFps"].toDouble(), 2.35);
  EXPECT_EQ(root["warningFps"].toDouble(), 7.32);
  EXPECT_EQ(root["networkUtilizationPercent"].toDouble(), 100);
  EXPECT_EQ(root["diskGB"][6]["hour"].toDouble(), 489.6);
  EXPECT_EQ(root["diskGB"][0]["month"].toDouble(), 3290.11);
}

TEST(CalcCommandLine, NamesResolutionsAndQualitiesInWords) {
  for (const QString& resolution : {QString("1"), QString("CIF"), QString("352x288"), QString("cif")}) {
    const TRun run = RunCalc({"--resolution", resolution, "--quality=medium"});
    ASSERT_EQ(run.ExitCode, 0) << resolution.toStdString() << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QString::fromUtf8("Разрешение: 352x288 px [CIF]"))) << resolution.toStdString();
    EXPECT_TRUE(run.Out.contains(QString::fromUtf8("Размер кадра (КБайт): 13"))) << resolution.toStdString();
  }
}

TEST(CalcCommandLine, BadArgumentsFailWithAMessage) {
  struct {
    QStringList Arguments;
    const char* Mentions;
  } const cases[] = {
      {{"--cameras", "10000"}, "--cameras"},  {{"--cameras", "-1"}, "--cameras"},
      {{"--cameras", " 5"}, "--cameras"},     {{"--fps", "1000"}, "--fps"},
      {{"--fps", "abc"}, "--fps"},            {{"--resolution", "10"}, "--resolution"},
      {{"--resolution", "800x600"}, "--resolution"}, {{"--quality", "ultra"}, "--quality"},
      {{"--network", "15"}, "--network"},     {{"--bogus"}, "--bogus"},
      {{"stray"}, "stray"},                   {{"--cameras"}, "--cameras"},
      {{"--json=1"}, "--json"},
      {{"--cameras", "99999999999999999999"}, "--cameras"}, {{"--cameras", ""}, "--cameras"},
      {{"--cameras="}, "--cameras"},
      // An option given twice is a slip in the caller's script, not a choice.
      {{"--cameras", "5", "--fps", "2", "--cameras=6"}, "--cameras"}, {{"--json", "--json"}, "--json"},
  };
  for (const auto& c : cases) {
    const TRun run = RunCalc(c.Arguments);
    EXPECT_EQ(run.ExitCode, 2) << c.Arguments.join(' ').toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << c.Arguments.join(' ').toStdString();
    EXPECT_TRUE(run.Err.startsWith("calc: ")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(c.Mentions)) << run.Err.toStdString();
  }
}

TEST(CalcCommandLine, OutputThatCannotBeWrittenFails) {
  if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const QStringList& arguments : {QStringList{"--json"}, QStringList{"--cameras", "2"}, QStringList{"--help"}}) {
    const TRun run = RunCalc(arguments, "C.UTF-8", "/dev/full");
    EXPECT_EQ(run.ExitCode, 1) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.Err.startsWith("calc: ")) << run.Err.toStdString();
  }
}

TEST(CalcCommandLine, HelpListsTheTables) {
  const TRun run = RunCalc({"--help"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Out.contains("--cameras"));
  EXPECT_TRUE(run.Out.contains(QString::fromUtf8("14  56 Кбит/с (56 k modem)")));
  EXPECT_TRUE(run.Out.contains(QString::fromUtf8(" 9  2592x1944 px [5.0 Mpix]")));
}
