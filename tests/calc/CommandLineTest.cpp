/*
 * Starts the calc program as a child process and checks its exit code, standard output and
 * standard error against worked figures, parsed JSON and the controls of the window. Runs go
 * through RunCalc, which fixes the child's locale by environment variables and hands everything
 * back in a TRun. Cases for the comma locale are passed over where none can be had, so the point
 * cases still count. The comparison with the window builds a TfrmMain in this process and needs
 * the same decimal separator on both sides.
 */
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
#include <vector>

namespace {

// ExitCode stays -1 unless the program ended by itself, so a run that hung or crashed matches none
// of the codes 0, 1 and 2 expected below.
struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// Runs the real calc program with Arguments under the locale Locale; its
// standard output goes to OutputFile when one is named.
TRun RunCalc(const QStringList& Arguments, const QString& Locale = "C.UTF-8", const QString& OutputFile = {}) {
  QProcess process;
  // With a file named, nothing arrives through the pipe: Out stays empty and only ExitCode and Err
  // tell how the run went.
  if (!OutputFile.isEmpty()) process.setStandardOutputFile(OutputFile);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // LC_ALL takes precedence over LANG and the other LC_ variables, so the locale settings of the
  // machine running the tests do not matter.
  env.insert("LC_ALL", Locale);
  // CommaLocale leaves LOCPATH unset in this process, so the child must be given it when the
  // locale was compiled rather than installed. The name is compared first, which spares the point
  // cases the cost of compiling a locale.
  if (Locale == calctest::kCommaLocaleName && !calctest::CommaLocale().LocalePath.isEmpty())
    env.insert("LOCPATH", calctest::CommaLocale().LocalePath);
  // The child does not inherit a platform plugin chosen for the test program.
  env.remove("QT_QPA_PLATFORM");
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KX_CALC_PROGRAM), Arguments);
  TRun run;
  // Also false when the program could not be started. The wait after kill lets the process end
  // before the QProcess is destroyed; the caller gets -1 and empty texts.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  // exitCode() means something only after a normal exit, hence the -1 for a crash.
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// 16 cameras at 25 fps with frames of 340 KB: 8 x 340 x 16 x 25 = 1088000 Kbit/s against the
// 102400 of network 2, which leaves 102400 / (8 x 340 x 16) = 2.35 fps.
QStringList SecondExample() {
  return {"--cameras", "16", "--fps", "25", "--resolution", "6", "--quality", "high", "--network", "2"};
}

}  // namespace

// Looks for fragments, not the whole output, so other lines may change freely. Disk rows are
// regular expressions because the padding between columns varies; a closing line break makes sure
// that a figure has no further digits.
TEST(CalcCommandLine, PrintsTheWindowsFiguresAsTextWithTheLocalesSeparator) {
  struct {
    QString Locale;
    QStringList Arguments;
    std::vector<const char*> Lines;     // each appears in the output
    std::vector<const char*> DiskRows;  // regular expressions for rows of the disk table
    bool Warns;
  } const cases[] = {
      {"C.UTF-8",
       {"--cameras", "1"},
       {"Размер кадра (КБайт): 40", "Необходимая пропускная способность сети (Кбит/с): 1600",
        "Реальная частота кадров в расчете на камеру (Кадров/с): 5", "Загрузка сети (%): 1.56",
        "Минимально необходимое количество оперативной памяти (Мбайт): 523", "Разрешение: 640x480 px [VGA]",
        "Intel Pentium 4 1700MHz"},
       {"Серверная комната \\(1%\\) +0\\.01 +0\\.17 +1\\.21 +4\\.84\\n",
        "Постоянная запись \\(100%\\) +0\\.72 +17\\.28 +120\\.96 +483\\.84\\n"},
       false},
      // The decimal separator is the locale's, as in the window.
      {calctest::kCommaLocaleName, {"--fps", "5"}, {"Загрузка сети (%): 1,56"}, {}, false},
      {calctest::kCommaLocaleName,
       SecondExample(),
       {"Загрузка сети (%): 100\n", "(Кадров/с): 2,35\n", "превышать: 7,32 кадров/сек\n"},
       {"Постоянная запись \\(100%\\) +489,6 +11750,4 +82252,8 +329011,2\\n"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.Locale + " " + c.Arguments.join(' ')).toStdString());
    if (c.Locale == calctest::kCommaLocaleName && !calctest::CommaLocale().Available) continue;
    const TRun run = RunCalc(c.Arguments, c.Locale);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    for (const char* line : c.Lines)
      EXPECT_TRUE(run.Out.contains(QString::fromUtf8(line))) << line << "\n" << run.Out.toStdString();
    for (const char* row : c.DiskRows)
      EXPECT_TRUE(run.Out.contains(QRegularExpression(QString::fromUtf8(row)))) << row << "\n" << run.Out.toStdString();
    // Compared with Warns both ways: a light load must not print the warning either.
    EXPECT_EQ(run.Out.contains(QString::fromUtf8("ВНИМАНИЕ")), c.Warns);
    // The warning belongs to the result and goes to standard output, so standard error stays empty
    // even when it is given.
    EXPECT_TRUE(run.Err.isEmpty());
  }
}

// The C locale is in force while the form is built and its fields change, so its figures carry
// points like those of the child under C.UTF-8. The network keeps its default, the same one that
// --network 2 selects.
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
    // Cuts off the caption and shrinks the padding to single blanks. This needs cells without
    // blanks: "< 0.01" would split in two, but here even 1% of 489.6 GB is 4.9.
    const QStringList cells = line->mid(line->indexOf(item->text(0)) + item->text(0).size()).simplified().split(' ');
    EXPECT_EQ(cells, QStringList({item->text(1), item->text(2), item->text(3), item->text(4)})) << row;
  }
  auto* cpu = form.findChild<QTreeWidget*>("lvCPU");
  ASSERT_EQ(cpu->topLevelItemCount(), 20);
  // Model names hold parentheses, as in "(Quad CPU)", so they are escaped to be matched literally.
  for (int row = 0; row < 20; ++row)
    EXPECT_TRUE(run.Out.contains(QRegularExpression(QRegularExpression::escape(cpu->topLevelItem(row)->text(0)) +
                                                    " +" + cpu->topLevelItem(row)->text(1) + "\\n")))
        << row;
  // The colon before and the line break after pin the whole value: a bare "100" would also be
  // found inside "1088000" style longer numbers.
  for (const char* name : {"edtReqBandwidth", "edtEffectiveFPS", "edtNetworkUtilization", "edtRAM", "edtFrameSize"})
    EXPECT_TRUE(run.Out.contains(": " + form.findChild<QLineEdit*>(name)->text() + "\n")) << name;
  EXPECT_TRUE(run.Out.contains(QString::fromUtf8(
      "ВНИМАНИЕ!!! Реальная частота кадров скорее всего не будет превышать: 7.32 кадров/сек\n")));
}

// The figures are compared exactly as doubles, which works because the JSON carries the rounded
// values: 2.35, not 2.3529.
TEST(CalcCommandLine, PrintsJsonWithPointsWhateverTheLocale) {
  for (const QString& locale : {QString("C.UTF-8"), QString(calctest::kCommaLocaleName)}) {
    SCOPED_TRACE(locale.toStdString());
    if (locale == calctest::kCommaLocaleName && !calctest::CommaLocale().Available) continue;
    const TRun run = RunCalc(SecondExample() << "--json", locale);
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
    // 1% of 329011.2 is 3290.112, rounded to hundredths.
    EXPECT_EQ(disk[0]["month"].toDouble(), 3290.11);
    // The first processor whose index divided by 5.25 rounds above the load of 1707, and 19 after it.
    const QJsonArray cpus = root["processors"].toArray();
    ASSERT_EQ(cpus.size(), 20);
    EXPECT_EQ(cpus[0]["model"].toString(), "(Quad CPU) Quad-Core AMD Opteron 8347");
    EXPECT_EQ(cpus[0]["index"].toInt(), 9010);
    EXPECT_EQ(cpus[19]["model"].toString(), "(Quad CPU) Quad-Core AMD Opteron 8381 HE");
    EXPECT_EQ(cpus[19]["index"].toInt(), 11994);
  }

  // Defaults, no warning, and cells below 0.01 are 0.
  const TRun quiet = RunCalc({"--json", "--cameras", "0"});
  ASSERT_EQ(quiet.ExitCode, 0);
  const QJsonObject zero = QJsonDocument::fromJson(quiet.Out.toUtf8()).object();
  // The key must be present with the value null; a missing key would read as undefined and fail.
  EXPECT_TRUE(zero["warningFps"].isNull());
  EXPECT_EQ(zero["ramMB"].toDouble(), 512);
  EXPECT_EQ(zero["diskGB"][6]["month"].toDouble(), 0);
  EXPECT_EQ(zero["effectiveFps"].toDouble(), 5);
}

// Table position, bracketed name, pixel size and lower case all select entry 1, and the value may
// follow an equals sign.
TEST(CalcCommandLine, NamesResolutionsAndQualitiesInWords) {
  for (const QString& resolution : {QString("1"), QString("CIF"), QString("352x288"), QString("cif")}) {
    const TRun run = RunCalc({"--resolution", resolution, "--quality=medium"});
    ASSERT_EQ(run.ExitCode, 0) << resolution.toStdString() << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QString::fromUtf8("Разрешение: 352x288 px [CIF]"))) << resolution.toStdString();
    EXPECT_TRUE(run.Out.contains(QString::fromUtf8("Размер кадра (КБайт): 13"))) << resolution.toStdString();
  }
}

// Numbers are tried just past their limits: 10000 cameras, 1000 fps, resolution 10, network 15.
// The twenty nines exceed even 64 bits. Code 2 sets bad arguments apart from output failures,
// which give 1.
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

// On Linux each write to /dev/full fails for lack of space. Short output can sit in a buffer until
// it is flushed, so success may be reported only after that. JSON, text and help are each tried.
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
  // Position 14 is the last network and 9 the last resolution, so both tables are printed to their
  // ends, with one-digit positions padded to two.
  EXPECT_TRUE(run.Out.contains(QString::fromUtf8("14  56 Кбит/с (56 k modem)")));
  EXPECT_TRUE(run.Out.contains(QString::fromUtf8(" 9  2592x1944 px [5.0 Mpix]")));
}
