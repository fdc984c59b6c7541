#include "FormatSettings.h"

#include "Encoding.h"

#include <QLocale>
#include <QRegularExpression>

#include <cctype>
#include <mutex>

namespace {

bool IsAsciiLetter(QChar C) {
  const char16_t u = C.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

std::string Repeat(char C, qsizetype Count) { return std::string(std::size_t(Count), C); }

// Turns a Qt date or time format into the classic format language. For the
// formats written into stored texts (NoBlanks) every blank goes, since those
// texts are split at blanks. The time-zone field ("t") and the am/pm field
// ("AP", "a") always go, which leaves the hours on the 24-hour clock.
std::string FromQtFormat(const QString& Format, bool NoBlanks) {
  std::string out;
  const qsizetype n = Format.size();
  qsizetype i = 0;
  auto literal = [&](const QString& Text) {
    QString text = Text;
    if (NoBlanks) text.remove(QRegularExpression(QStringLiteral("\\s")));
    if (text.isEmpty()) return;
    const char quote = text.contains(QLatin1Char('"')) ? '\'' : '"';
    out += quote;
    out += QStringToAnsi(text);
    out += quote;
  };
  while (i < n) {
    const QChar c = Format[i];
    if (c == QLatin1Char('\'')) {  // quoted text; '' inside stands for one quote
      QString text;
      ++i;
      while (i < n) {
        if (Format[i] == QLatin1Char('\'')) {
          if (i + 1 < n && Format[i + 1] == QLatin1Char('\'')) {
            text += QLatin1Char('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += Format[i++];
      }
      literal(text);
      continue;
    }
    if (IsAsciiLetter(c)) {
      qsizetype count = 1;
      while (i + count < n && Format[i + count] == c) ++count;
      switch (c.unicode()) {
        case 'd': out += Repeat('d', std::min<qsizetype>(count, 4)); break;
        case 'M': case 'L': out += Repeat('m', std::min<qsizetype>(count, 4)); break;
        case 'y': out += count <= 2 ? "yy" : "yyyy"; break;
        case 'h': case 'H': out += Repeat('h', std::min<qsizetype>(count, 2)); break;
        case 'm': out += Repeat('n', std::min<qsizetype>(count, 2)); break;
        case 's': out += Repeat('s', std::min<qsizetype>(count, 2)); break;
        case 'z': out += count >= 3 ? "zzz" : "z"; break;
        case 'a': case 'A':  // am/pm, written "AP", "ap", "A" or "a"
          if (i + count < n && (Format[i + count] == QLatin1Char('p') || Format[i + count] == QLatin1Char('P')))
            ++count;
          break;
        case 't': break;  // time zone
        default: literal(Format.mid(i, count));
      }
      i += count;
      continue;
    }
    if (c.isSpace()) {
      if (!NoBlanks) out += ' ';
    } else if (const std::string ansi = QStringToAnsi(QString(c)); ansi != "?" || c == QLatin1Char('?')) {
      out += ansi;  // marks the code page cannot hold (such as direction marks) are left out
    }
    ++i;
  }
  // Blanks left at the ends by a removed field.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// The first character of a format that is neither a field letter nor a blank
// nor a quote: the separator the locale puts between fields.
char SeparatorOf(const std::string& Format, char Default) {
  bool quoted = false;
  for (char c : Format) {
    if (c == '"' || c == '\'') quoted = !quoted;
    else if (!quoted && c != ' ' && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return c;
  }
  return Default;
}

// A time format that TryStrToTime reads back: hours, a separator, minutes and
// (WithSeconds) the separator and seconds. A locale format that says more
// (words, the brackets or commas of a removed zone or am/pm field, fields run
// together once the words the code page lacks are gone) is reduced to that
// shape with the separator that follows its hours (":" when none does).
std::string PlainTimeFormat(const std::string& Format, bool WithSeconds) {
  std::size_t i = 0;
  auto run = [&](char Field) {
    const std::size_t from = i;
    while (i < Format.size() && Format[i] == Field) ++i;
    return i - from >= 1 && i - from <= 2;
  };
  auto isSeparator = [](char C) {
    return C != '\0' && C != ' ' && C != '"' && C != '\'' && !std::isalnum(static_cast<unsigned char>(C));
  };
  if (run('h') && i < Format.size() && isSeparator(Format[i])) {
    const char sep = Format[i++];
    if (run('n') && (i == Format.size() || (Format[i++] == sep && run('s') && i == Format.size())))
      return Format;
  }
  const std::size_t hour = Format.find('h');
  const bool twoDigits = hour != std::string::npos && Format.compare(hour, 2, "hh") == 0;
  const std::size_t after = hour == std::string::npos ? hour : Format.find_first_not_of('h', hour);
  const char sep = after != std::string::npos && isSeparator(Format[after]) ? Format[after] : ':';
  std::string plain = twoDigits ? "hh" : "h";
  (plain += sep) += "nn";
  if (WithSeconds) (plain += sep) += "ss";
  return plain;
}

std::mutex gLock;
std::shared_ptr<const TFormatSettings> gCurrent;  // guarded by gLock

std::shared_ptr<const TFormatSettings> Exchange(std::shared_ptr<const TFormatSettings> Next) {
  std::lock_guard lock(gLock);
  std::swap(gCurrent, Next);
  return Next;
}

}  // namespace

TFormatSettings FormatSettingsFromLocale(const QLocale& Locale) {
  TFormatSettings s;
  // The C locale's short date ("d MMM yyyy") is for people, not for stored
  // texts: use the international numeric form there.
  s.ShortDateFormat = Locale.language() == QLocale::C
      ? std::string("yyyy-mm-dd")
      : FromQtFormat(Locale.dateFormat(QLocale::ShortFormat), true);
  s.LongDateFormat = FromQtFormat(Locale.dateFormat(QLocale::LongFormat), false);
  s.ShortTimeFormat = PlainTimeFormat(FromQtFormat(Locale.timeFormat(QLocale::ShortFormat), true), false);
  s.LongTimeFormat = PlainTimeFormat(FromQtFormat(Locale.timeFormat(QLocale::LongFormat), true), true);
  s.DateSeparator = SeparatorOf(s.ShortDateFormat, '/');
  s.TimeSeparator = SeparatorOf(s.LongTimeFormat, ':');
  const std::string decimal = QStringToAnsi(Locale.decimalPoint());
  s.DecimalSeparator = decimal.size() == 1 && decimal != "?" ? decimal[0] : '.';
  s.TimeAMString = QStringToAnsi(Locale.amText());
  s.TimePMString = QStringToAnsi(Locale.pmText());
  for (int m = 1; m <= 12; ++m) {
    s.ShortMonthNames[m - 1] = QStringToAnsi(Locale.standaloneMonthName(m, QLocale::ShortFormat));
    s.LongMonthNames[m - 1] = QStringToAnsi(Locale.standaloneMonthName(m, QLocale::LongFormat));
  }
  for (int d = 0; d < 7; ++d) {
    const int qtDay = d == 0 ? 7 : d;  // Qt counts Monday as 1, Sunday as 7
    s.ShortDayNames[d] = QStringToAnsi(Locale.standaloneDayName(qtDay, QLocale::ShortFormat));
    s.LongDayNames[d] = QStringToAnsi(Locale.standaloneDayName(qtDay, QLocale::LongFormat));
  }
  return s;
}

std::shared_ptr<const TFormatSettings> FormatSettings() {
  std::lock_guard lock(gLock);
  if (!gCurrent)
    gCurrent = std::make_shared<const TFormatSettings>(FormatSettingsFromLocale(QLocale::system()));
  return gCurrent;
}

void SetFormatSettings(TFormatSettings Settings) {
  Exchange(std::make_shared<const TFormatSettings>(std::move(Settings)));
}

TScopedFormatSettings::TScopedFormatSettings(TFormatSettings Settings)
    : FPrevious(Exchange(std::make_shared<const TFormatSettings>(std::move(Settings)))) {}

TScopedFormatSettings::~TScopedFormatSettings() { Exchange(std::move(FPrevious)); }
