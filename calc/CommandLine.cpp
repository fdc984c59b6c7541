/*
 * Parses the calculator's command-line arguments, runs the estimate on them and prints the result
 * as text or JSON. RunCommandLine drives it: ParseCommandLine fills a TCommandLine whose Input
 * starts at the window's defaults, then one printer runs and the outcome becomes the exit code.
 * Both result printers call Calculate themselves, but the text takes its figures from
 * FormatResult, while the JSON rounds the raw results through Shown. The list indexes are used
 * unchecked when printing, so the range checks made while parsing must come first.
 */
#include "CommandLine.h"

#include "Texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <set>

namespace {

QString Utf8(const char* Text) { return QString::fromUtf8(Text); }

// A whole number written with digits only, from 0 to Max.
bool ParseCount(const QString& Text, int Max, int& Value) {
  // Nine digits at most keep toInt from overflowing: 999999999 still fits a 32-bit int. Leading
  // zeros count towards the nine, so "0005" is 5 but ten zeros are refused. Value is written only
  // on success, so a refused text leaves the earlier number in place.
  if (Text.isEmpty() || Text.size() > 9) return false;
  // toInt alone would also take a sign or surrounding spaces, such as "+5".
  for (QChar c : Text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  const int v = Text.toInt();
  if (v > Max) return false;
  Value = v;
  return true;
}

// "640x480 px [VGA]" -> "640x480" and "VGA".
bool MatchesResolution(const TResolution& R, const QString& Text) {
  const QString item = Utf8(R.Text);
  const QString size = item.section(QLatin1Char(' '), 0, 0);
  // For "640x480 px [VGA]" the brackets are at 11 and 15, so mid(12, 3) gives "VGA". A tag may
  // hold a space, as in "1.2 Mpix", and then needs quotes in a shell.
  const int open = int(item.indexOf(QLatin1Char('['))), close = int(item.indexOf(QLatin1Char(']')));
  const QString tag = item.mid(open + 1, close - open - 1);
  return Text.compare(size, Qt::CaseInsensitive) == 0 || Text.compare(tag, Qt::CaseInsensitive) == 0;
}

// The index is tried first. A number past the end, such as "10", falls through to the names,
// matches none of them and is refused.
bool ParseResolution(const QString& Text, int& Value) {
  if (ParseCount(Text, kResolutionCount - 1, Value)) return true;
  for (int i = 0; i < kResolutionCount; ++i)
    if (MatchesResolution(kResolutions[std::size_t(i)], Text)) return Value = i, true;
  return false;
}

// Accepts an index, an English name or the window's own caption. Both kinds of name ignore case,
// the Cyrillic captions too, because the comparison is made on QString and not on UTF-8 bytes.
bool ParseQuality(const QString& Text, int& Value) {
  static const char* const kNames[kQualityCount] = {"low", "medium", "high"};
  if (ParseCount(Text, kQualityCount - 1, Value)) return true;
  for (int i = 0; i < kQualityCount; ++i)
    if (Text.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0 ||
        Text.compare(Utf8(kQualities[std::size_t(i)]), Qt::CaseInsensitive) == 0)
      return Value = i, true;
  return false;
}

// Width counts QString characters. A text longer than Width is kept whole, not cut, so callers
// measure the widest entry first.
QString PadRight(const QString& Text, int Width) { return Text.leftJustified(Width, QLatin1Char(' ')); }
QString PadLeft(const QString& Text, int Width) { return Text.rightJustified(Width, QLatin1Char(' ')); }

QString Line(const char* Caption, const std::string& Value) {
  return QStringLiteral("  %1 %2\n").arg(Utf8(Caption), QString::fromStdString(Value));
}

// The number the window shows for Value (rounded to 2 decimals, at most 15
// digits), as the double nearest to that text, so JSON prints it the same.
// from_chars reads the point whatever the C library's locale.
double Shown(double Value) {
  // The point is fixed here because from_chars reads no other separator. A value of 0.135 becomes
  // the text "0.14" and then the double nearest 0.14.
  const std::string text = calc::FloatToStrGeneral(calc::RoundTo2(Value), ".");
  double shown = 0;
  std::from_chars(text.data(), text.data() + text.size(), shown);
  return shown;
}

}  // namespace

// Arguments[0] is the program's name and is skipped. Result is reset first and filled as options
// are read, so after a false return it may hold the options before the bad one. Error is set only
// on failure.
bool ParseCommandLine(const QStringList& Arguments, TCommandLine& Result, QString& Error) {
  Result = TCommandLine{};
  std::set<QString> given;
  for (int i = 1; i < Arguments.size(); ++i) {
    QString option = Arguments[i];
    QString value;
    bool hasValue = false;
    // Splits "--fps=25" at the first "=" only, so "--fps=5=6" has the value "5=6" and is refused
    // as a number. The split comes before the check for repeats, which therefore catches "--fps=5
    // --fps 6" as well.
    if (option.startsWith(QLatin1String("--")) && option.contains(QLatin1Char('='))) {
      value = option.section(QLatin1Char('='), 1);
      option = option.section(QLatin1Char('='), 0, 0);
      hasValue = true;
    }
    // A repeated option is more likely a slip in a script than a choice.
    if (option.startsWith(QLatin1Char('-')) && !given.insert(option).second)
      return Error = QStringLiteral("%1 is given more than once").arg(option), false;
    if (option == QLatin1String("--json") || option == QLatin1String("--help") ||
        option == QLatin1String("-h") || option == QLatin1String("--version")) {
      // hasValue, not the text of the value, decides here, so "--json=" is refused too.
      if (hasValue) return Error = QStringLiteral("%1 takes no value").arg(option), false;
      if (option == QLatin1String("--json")) Result.Json = true;
      else if (option == QLatin1String("--version")) Result.Version = true;
      else Result.Help = true;
      // Reading goes on after --help and --version, so a wrong argument later in the line still
      // fails the whole call.
      continue;
    }
    struct TValueOption {
      const char* Name;
      const char* Expected;
      std::function<bool(const QString&)> Parse;
    };
    TCalcInput& in = Result.Input;
    // The parsers write straight into Result.Input through the reference. The ranges in the
    // messages are plain text and must be changed together with the constants passed to
    // ParseCount.
    const TValueOption options[] = {
        {"--cameras", "a whole number from 0 to 9999",
         [&](const QString& t) { return ParseCount(t, kMaxCameras, in.Cameras); }},
        {"--fps", "a whole number from 0 to 999", [&](const QString& t) { return ParseCount(t, kMaxFPS, in.FPS); }},
        {"--resolution", "an index from 0 to 9, a size such as 640x480 or a tag such as VGA",
         [&](const QString& t) { return ParseResolution(t, in.Resolution); }},
        {"--quality", "0, 1, 2 or low, medium, high", [&](const QString& t) { return ParseQuality(t, in.Quality); }},
        {"--network", "an index from 0 to 14",
         [&](const QString& t) { return ParseCount(t, kNetworkCount - 1, in.Network); }},
    };
    const TValueOption* found = nullptr;
    for (const TValueOption& o : options)
      if (option == QLatin1String(o.Name)) found = &o;
    if (found == nullptr) {
      Error = option.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option %1").arg(option)
                                                  : QStringLiteral("unexpected argument \"%1\"").arg(option);
      return false;
    }
    // The next argument is taken as the value even if it looks like an option: "--fps --json"
    // reports that --fps must be a whole number, not "--json". Advancing i keeps the value from
    // being read again as an option.
    if (!hasValue) {
      if (i + 1 >= Arguments.size()) return Error = QStringLiteral("%1 needs a value").arg(option), false;
      value = Arguments[++i];
    }
    if (!found->Parse(value)) {
      // One arg call with all three texts fills the places in a single pass, so a "%1" typed by
      // the user stays as it is.
      Error = QStringLiteral("%1 must be %2, not \"%3\"").arg(option, QLatin1String(found->Expected), value);
      return false;
    }
  }
  return true;
}

// The lists come from the calculator's tables, but the ranges and defaults in the usage text are
// literals that must follow the constants.
QString CommandLineHelp() {
  QString text = QStringLiteral(
      "Usage: calc [--cameras N] [--fps F] [--resolution R] [--quality Q] [--network K] [--json]\n"
      "Estimates the disk space, network load, processors and memory of a camera installation.\n"
      "Without arguments the window opens; an option left out keeps the window's default.\n\n"
      "  --cameras N      number of cameras, 0 to 9999 (default 1)\n"
      "  --fps F          frames per second of each camera, 0 to 999 (default 5)\n"
      "  --resolution R   picture size: index, size or tag from the list below (default 2)\n"
      "  --quality Q      0 low, 1 medium, 2 high (default 1)\n"
      "  --network K      network: index from the list below (default 2)\n"
      "  --json           print the figures as JSON\n"
      "  --help           show this text\n"
      "  --version        show the version\n\nResolutions:\n");
  for (int i = 0; i < kResolutionCount; ++i)
    text += QStringLiteral("  %1  %2\n").arg(i, 2).arg(Utf8(kResolutions[std::size_t(i)].Text));
  text += QStringLiteral("Qualities:\n");
  for (int i = 0; i < kQualityCount; ++i)
    text += QStringLiteral("  %1  %2\n").arg(i, 2).arg(Utf8(kQualities[std::size_t(i)]));
  text += QStringLiteral("Networks:\n");
  for (int i = 0; i < kNetworkCount; ++i)
    text += QStringLiteral("  %1  %2\n").arg(i, 2).arg(Utf8(kNetworks[std::size_t(i)].Text));
  return text;
}

QString ResultAsText(const TCalcInput& In, const std::string& DecimalSeparator) {
  const TCalcResult r = Calculate(In);
  const TCalcTexts t = FormatResult(r, DecimalSeparator);
  QString out = Utf8(kInputsGroup) + QLatin1Char('\n');
  out += Line(kCamsNumLabel, std::to_string(In.Cameras));
  out += Line(kFPSLabel, std::to_string(In.FPS));
  out += Line(kCodecLabel, kCodecMJPEG);
  out += Line(kResolutionLabel, kResolutions[std::size_t(In.Resolution)].Text);
  out += Line(kQualityLabel, kQualities[std::size_t(In.Quality)]);
  out += Line(kNetworkLabel, kNetworks[std::size_t(In.Network)].Text);
  out += Line(kFrameSizeLabel, t.FrameSize);

  out += QLatin1Char('\n') + Utf8(kDiskPage) + QLatin1Char('\n');
  out += QStringLiteral("  %1\n").arg(Utf8(kDiskListLabel));
  // Widths are measured after conversion to QString, since a Cyrillic letter takes two bytes in
  // UTF-8 and byte counts would break the alignment.
  int captionWidth = int(Utf8(kDiskColumns[0]).size());
  for (const TScenario& s : kScenarios) captionWidth = std::max(captionWidth, int(Utf8(s.Text).size()));
  // Eight is the least width, and only cells widen it. The period captions have at most six
  // letters, so they fit without being measured.
  int cellWidth = 8;
  for (const auto& row : t.Disk)
    for (const std::string& cell : row) cellWidth = std::max(cellWidth, int(QString::fromStdString(cell).size()));
  out += QStringLiteral("  ") + PadRight(Utf8(kDiskColumns[0]), captionWidth);
  // Starts at 1 because entry 0 is the caption of the object column, printed just before.
  for (int c = 1; c <= kPeriodCount; ++c) out += QStringLiteral("  ") + PadLeft(Utf8(kDiskColumns[std::size_t(c)]), cellWidth);
  out += QLatin1Char('\n');
  for (std::size_t row = 0; row < kScenarioCount; ++row) {
    out += QStringLiteral("  ") + PadRight(Utf8(kScenarios[row].Text), captionWidth);
    for (const std::string& cell : t.Disk[row]) out += QStringLiteral("  ") + PadLeft(QString::fromStdString(cell), cellWidth);
    out += QLatin1Char('\n');
  }
  out += Line(kBandwidthLabel, t.Bandwidth);
  out += Line(kEffectiveFPSLabel, t.EffectiveFPS);
  out += Line(kUtilizationLabel, t.NetworkUtilization);

  out += QLatin1Char('\n') + Utf8(kCPUPage) + QLatin1Char('\n');
  out += QStringLiteral("  %1\n").arg(Utf8(kCPUListLabel));
  int modelWidth = int(Utf8(kCPUModelColumn).size());
  for (const TCPUEntry& cpu : r.CPUs) modelWidth = std::max(modelWidth, int(Utf8(cpu.Model).size()));
  out += QStringLiteral("  %1  %2\n").arg(PadRight(Utf8(kCPUModelColumn), modelWidth), Utf8(kCPUIndexColumn));
  for (const TCPUEntry& cpu : r.CPUs)
    out += QStringLiteral("  %1  %2\n").arg(PadRight(Utf8(cpu.Model), modelWidth)).arg(cpu.Index);
  out += Line(kRAMLabel, t.RAM);
  if (!t.Hint.empty()) out += QStringLiteral("  %1\n").arg(QString::fromStdString(t.Hint));
  return out;
}

// Needs no separator, as numbers are written with a point in any locale. Small disk figures differ
// from the text form: 0.00144 GB is 0 here and "< 0.01" there.
QString ResultAsJson(const TCalcInput& In) {
  const TCalcResult r = Calculate(In);
  static const char* const kPeriodKeys[kPeriodCount] = {"hour", "day", "week", "month"};
  QJsonArray disk;
  for (std::size_t i = 0; i < kScenarioCount; ++i) {
    QJsonObject row{{"scenario", Utf8(kScenarios[i].Text)}, {"share", kScenarios[i].Share}};
    for (std::size_t j = 0; j < kPeriodCount; ++j) row.insert(QLatin1String(kPeriodKeys[j]), Shown(r.Disk[i][j]));
    disk.append(row);
  }
  QJsonArray cpus;
  for (const TCPUEntry& cpu : r.CPUs) cpus.append(QJsonObject{{"model", Utf8(cpu.Model)}, {"index", cpu.Index}});
  const QJsonObject input{{"cameras", In.Cameras},
                          {"fps", In.FPS},
                          {"codec", Utf8(kCodecMJPEG)},
                          {"resolution", Utf8(kResolutions[std::size_t(In.Resolution)].Text)},
                          {"quality", Utf8(kQualities[std::size_t(In.Quality)])},
                          {"network", Utf8(kNetworks[std::size_t(In.Network)].Text)}};
  // QJsonObject keeps its keys sorted, so the order written here is not the order printed. JSON
  // numbers are doubles; the largest bandwidth, about 1.05E11, is still exact in one. A missing
  // frame-rate warning is null, not 0, which could be read as a rate.
  const QJsonObject root{
      {"input", input},
      {"frameSizeKB", r.FrameSize},
      {"diskGB", disk},
      {"bandwidthKbps", double(r.Bandwidth)},
      {"effectiveFps", Shown(r.EffectiveFPS)},
      {"networkUtilizationPercent", Shown(r.NetworkUtilization)},
      {"networkSaturated", r.NetworkUtilization >= 100},
      {"processors", cpus},
      {"ramMB", double(r.RAM)},
      {"warningFps", r.WarningFPS != 0 ? QJsonValue(Shown(r.WarningFPS))
                                       : QJsonValue(QJsonValue::Null)},
  };
  return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

// Returns 0 when the output was written, 1 when writing failed and 2 for wrong arguments. If
// several modes are given, help goes before the version, and the version before JSON.
int RunCommandLine(const QStringList& Arguments) {
  TCommandLine cl;
  QString error;
  // Writes UTF-8 bytes whatever the locale. The result of fwrite is not looked at here, because
  // the stream keeps its error flag for the check at the end.
  const auto print = [](std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
  };
  if (!ParseCommandLine(Arguments, cl, error)) {
    print(stderr, QStringLiteral("calc: %1\nTry \"calc --help\".\n").arg(error));
    return 2;
  }
  if (cl.Help) print(stdout, CommandLineHelp());
  else if (cl.Version) print(stdout, QStringLiteral("calc %1\n").arg(QStringLiteral(KX_VERSION)));
  else if (cl.Json) print(stdout, ResultAsJson(cl.Input));
  else print(stdout, ResultAsText(cl.Input, QLocale::system().decimalPoint().toStdString()));
  // A full disk or a closed pipe must not pass for a written result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    print(stderr, QStringLiteral("calc: cannot write the output\n"));
    return 1;
  }
  return 0;
}
