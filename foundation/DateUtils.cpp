/*
 * Converts between TDateTime, a double counting days from 1899-12-30 with the time of day as its
 * fraction, and Unix time, calendar fields, QDateTime and text. Reading goes through ToStamp,
 * which rounds to whole milliseconds, so date and time fields taken from one value agree; building
 * goes through TryEncodeDate and TryEncodeTime, which check the ranges. Before day 0 the fraction
 * still counts forward from midnight, so differences and additions first move to a linear
 * millisecond count. FormatDateTime walks a pattern over fields decoded once, and TryStrToTime
 * scans text with a cursor and ends in TryEncodeTime. Unix times pass through the local time zone
 * both ways.
 */
#include "DateUtils.h"

#include "Encoding.h"
#include "FormatSettings.h"

#include <QDateTime>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// A value split into a whole day number (days since 1899-12-30, as stored) and
// the milliseconds into that day.
struct TStamp {
  std::int64_t Day = 0;
  // Counted forward from midnight for negative days too: -1.25 is day -1 at 06:00, so MSec is
  // 21600000, not a negative number.
  std::int64_t MSec = 0;
};

// Rounds towards minus infinity where the language's division rounds towards zero: FloorDiv(-1,
// 1000) is -1, not 0. The remainder left over is then never negative for a positive B, which the
// callers need for a time of day or a millisecond part.
std::int64_t FloorDiv(std::int64_t A, std::int64_t B) {
  std::int64_t q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --q;
  return q;
}

// 0001-01-01 and 9999-12-31, the ends of the calendar.
constexpr std::int64_t kFirstDay = -693593;
constexpr std::int64_t kLastDay = 2958465;

// Splits the stored double into day and milliseconds. The sign belongs to the day alone, so the
// fraction is taken as a distance from the truncated day.
TStamp ToStamp(TDateTime Value) {
  // NaN and the infinities read as day 0 at midnight; converting them to an integer would be
  // undefined.
  if (!std::isfinite(Value)) return {};
  // A corrupt value beyond the calendar reads as its nearest end, which also
  // keeps every day and millisecond count far from overflow.
  if (Value >= double(kLastDay + 1)) return {kLastDay, kMSecsPerDay - 1};
  // The bound is one day below kFirstDay because times on a negative day lie further from zero:
  // noon on the first day is stored as -693593.5, which must still pass.
  if (Value <= double(kFirstDay - 1)) return {kFirstDay, 0};
  const double day = std::trunc(Value);
  // Rounds rather than truncates, since most milliseconds have no exact double fraction and
  // truncation could lose one in an encode and decode round trip.
  TStamp s{std::int64_t(day), std::llround(std::fabs(Value - day) * double(kMSecsPerDay))};
  if (s.MSec >= kMSecsPerDay) {  // rounded up to the next midnight
    s.MSec -= kMSecsPerDay;
    s.Day += Value < 0 ? -1 : 1;
  }
  return s;
}

// Inverse of ToStamp. The fraction moves away from zero on negative days: day -1 with 21600000 ms
// gives -1.25.
TDateTime FromStamp(std::int64_t Day, std::int64_t MSec) {
  const double fraction = double(MSec) / double(kMSecsPerDay);
  return Day >= 0 ? double(Day) + fraction : double(Day) - fraction;
}

// Milliseconds on a straight time line (the stored form counts the time of day
// forward even for negative days, so it is not linear below zero).
std::int64_t LinearMs(TDateTime Value) {
  const TStamp s = ToStamp(Value);
  return s.Day * kMSecsPerDay + s.MSec;
}

// Flooring keeps the time part within 0..kMSecsPerDay-1 below zero as well. One hour before day 0
// is -3600000 ms, which becomes day -1 with 82800000 ms, that is 23:00.
TDateTime FromLinearMs(std::int64_t Ms) {
  const std::int64_t day = FloorDiv(Ms, kMSecsPerDay);
  return FromStamp(day, Ms - day * kMSecsPerDay);
}

// Days since 1970-01-01 of a Gregorian date, and back (valid for any year).
std::int64_t DaysFromCivil(std::int64_t Y, int M, int D) {
  // The year is counted from March, so the leap day falls at the end and needs no special case;
  // January and February belong to the year before. 1970-01-01 becomes year 1969, era 4, year of
  // era 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 = 0.
  Y -= M <= 2;
  const std::int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
  const std::int64_t yoe = Y - era * 400;
  const std::int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t Z, int& Y, int& M, int& D) {
  Z += 719468;
  const std::int64_t era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const std::int64_t doe = Z - era * 146097;
  // The three corrections take out the leap days passed so far, so that the division by 365 gives
  // the right year even at the ends of 4-, 100- and 400-year cycles.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  D = int(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March = 0, so 10 and 11 are January and February, for which the next
  // line adds the year back.
  M = int(mp < 10 ? mp + 3 : mp - 9);
  Y = int(yoe + era * 400 + (M <= 2));
}

TDateTime FromLocalTm(const std::tm& Tm, int MSec) {
  return EncodeDateTime(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min,
                        Tm.tm_sec > 59 ? 59 : Tm.tm_sec, MSec);  // a leap second stays in its minute
}

}  // namespace

TDateTime UnixMsToDateTime(std::int64_t UnixMs) {
  // Flooring leaves 0..999 ms for times before 1970 too: -1 ms is second -1 plus 999 ms. A
  // negative rest would be refused by TryEncodeTime and the whole result would become 0.
  const std::int64_t seconds = FloorDiv(UnixMs, 1000);
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return 0;
  return FromLocalTm(tm, int(UnixMs - seconds * 1000));
}

// Takes the value as local time. The milliseconds bypass mktime, which knows whole seconds only,
// and are added afterwards.
std::int64_t DateTimeToUnixMs(TDateTime DateTime) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(DateTime, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;  // let the zone rules decide
  return std::int64_t(std::mktime(&tm)) * 1000 + ms;
}

TDateTime UnixToDateTime(std::int64_t UnixSeconds) { return UnixMsToDateTime(UnixSeconds * 1000); }

// Floors so that a time before 1970 belongs to the second it lies in: -1 ms gives -1, not 0.
std::int64_t DateTimeToUnix(TDateTime DateTime) { return FloorDiv(DateTimeToUnixMs(DateTime), 1000); }

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  if (!localtime_r(&ts.tv_sec, &tm)) return 0;
  return FromLocalTm(tm, int(ts.tv_nsec / 1000000));
}

TDateTime Date() { return DateOf(Now()); }

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInAMonth(int Year, int Month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Also guards the table index. The 0 makes TryEncodeDate refuse a bad month, because no day from
  // 1 up fits into it.
  if (Month < 1 || Month > 12) return 0;
  return kDays[Month - 1] + (Month == 2 && IsLeapYear(Year));
}

// Result is written only on success, so a caller's preset value survives a refused date.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (Year < 1 || Year > 9999 || Day < 1 || Day > DaysInAMonth(Year, Month)) return false;
  Result = double(DaysFromCivil(Year, Month, Day) + kUnixDateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 ||
      MSec > 999)
    return false;
  Result = double(((std::int64_t(Hour) * 60 + Min) * 60 + Sec) * 1000 + MSec) / double(kMSecsPerDay);
  return true;
}

// A refused date returns 0, which is also the valid date 1899-12-30; use TryEncodeDate where the
// two must be told apart.
TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime result = 0;
  return TryEncodeDate(Year, Month, Day, result) ? result : 0;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime result = 0;
  return TryEncodeTime(Hour, Min, Sec, MSec, result) ? result : 0;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(Year, Month, Day, date) || !TryEncodeTime(Hour, Min, Sec, MSec, time))
    return 0;
  // On negative days the time is subtracted, as ToStamp expects: 1899-12-29 06:00 is -1 - 0.25 =
  // -1.25. Adding would give -0.75, which reads as 1899-12-30 18:00.
  return date >= 0 ? date + time : date - time;
}

void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day) {
  CivilFromDays(ToStamp(DateTime).Day - kUnixDateDelta, Year, Month, Day);
}

void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec) {
  std::int64_t ms = ToStamp(DateTime).MSec;
  MSec = int(ms % 1000);
  ms /= 1000;
  Sec = int(ms % 60);
  ms /= 60;
  Min = int(ms % 60);
  Hour = int(ms / 60);
}

void DecodeDateTime(TDateTime DateTime, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec) {
  DecodeDate(DateTime, Year, Month, Day);
  DecodeTime(DateTime, Hour, Min, Sec, MSec);
}

// Plain truncation without ToStamp's rounding to milliseconds or its limits at the ends of the
// calendar.
TDateTime DateOf(TDateTime DateTime) { return std::trunc(DateTime); }

TDateTime TimeOf(TDateTime DateTime) { return std::fabs(DateTime - std::trunc(DateTime)); }

TDateTime QDateTimeToDateTime(const QDateTime& Value) {
  if (!Value.isValid()) return 0;
  const QDateTime local = Value.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime DateTimeToQDateTime(TDateTime DateTime) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(DateTime, y, mo, d, h, mi, s, ms);
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// Measures on the linear count, not on the raw doubles: from -1.25 (06:00 on day -1) to 0 is 18
// hours, although the doubles differ by 1.25.
std::int64_t MilliSecondsBetween(TDateTime A, TDateTime B) {
  return std::llabs(LinearMs(A) - LinearMs(B));
}
std::int64_t SecondsBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 1000; }
std::int64_t MinutesBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / 60000; }
// Counts full 24-hour spans, not midnights crossed: 23:00 to 01:00 the next day gives 0.
std::int64_t DaysBetween(TDateTime A, TDateTime B) { return MilliSecondsBetween(A, B) / kMSecsPerDay; }

// Goes through the linear count so that a step across day 0 comes out right; the result is also
// rounded to whole milliseconds.
TDateTime IncMilliSecond(TDateTime DateTime, std::int64_t MSecs) {
  return FromLinearMs(LinearMs(DateTime) + MSecs);
}

bool SameDate(TDateTime A, TDateTime B) { return std::trunc(A) == std::trunc(B); }

int CompareDateTime(TDateTime A, TDateTime B) {
  // Turns the stored form into a value that grows with time on both sides of day 0: -1.25 becomes
  // -0.75, later than -1.75, which becomes -0.25 only if its time is later in that day.
  auto linear = [](TDateTime v) {
    const double day = std::trunc(v);
    return day + std::fabs(v - day);
  };
  const double diff = linear(A) - linear(B);
  // A hair under one millisecond: values meant to be 1 ms apart must not
  // compare equal because of the double's rounding (about 1 us near today).
  if (std::fabs(diff) * double(kMSecsPerDay) < 0.99) return 0;
  return diff > 0 ? 1 : -1;
}

// Monday is 1 and Sunday 7. Day 0 gives (0 + 5) % 7 + 1 = 6, Saturday; the second + 7 and % 7
// bring negative remainders into 0..6.
int DayOfTheWeek(TDateTime DateTime) {
  // 1899-12-30, day 0, was a Saturday.
  return int(((ToStamp(DateTime).Day + 5) % 7 + 7) % 7) + 1;
}

// Sunday is 1 and Saturday 7, the numbering by which the formatter indexes the day names.
int DayOfWeek(TDateTime DateTime) { return DayOfTheWeek(DateTime) % 7 + 1; }

// ---- Formatting ----

namespace {

bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
char AsciiUpper(char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; }

// Prefix must be in upper case, as only Text is folded, and Pos must not exceed Text.size(), or
// the unsigned subtraction would wrap.
bool StartsNoCase(std::string_view Text, std::size_t Pos, std::string_view Prefix) {
  if (Text.size() - Pos < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i)
    if (AsciiUpper(Text[Pos + i]) != Prefix[i]) return false;
  return true;
}

// Expands one pattern for one value. It keeps a reference to the settings, so they must outlive
// it, and Run moves the output away, so each object serves a single call.
class TDateFormatter {
 public:
  TDateFormatter(TDateTime Value, const TFormatSettings& Settings) : FSettings(Settings) {
    DecodeDateTime(Value, FYear, FMonth, FDay, FHour, FMin, FSec, FMSec);
    FDayOfWeek = DayOfWeek(Value);
  }

  std::string Run(std::string_view Format) {
    Append(Format, 0);
    return std::move(FOut);
  }

 private:
  void Number(int Value, int Digits) {
    // Pads with zeros but never cuts: Number(7, 2) gives "07", Number(12, 1) gives "12".
    std::string digits = std::to_string(Value);
    if (int(digits.size()) < Digits) FOut.append(std::size_t(Digits) - digits.size(), '0');
    FOut += digits;
  }

  // Whether an hour at Pos is on the 12-hour clock: an am/pm marker follows
  // before the next hour specifier, outside quotes.
  static bool TwelveHourClockAhead(std::string_view F, std::size_t Pos) {
    bool quoted = false;
    for (; Pos < F.size(); ++Pos) {
      const char c = F[Pos];
      if (c == '\'' || c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == 'h' || c == 'H')) {
        // Another hour specifier ends the search, because a marker after it belongs to that one.
        return false;
      } else if (!quoted && (c == 'a' || c == 'A')) {
        return StartsNoCase(F, Pos, "AM/PM") || StartsNoCase(F, Pos, "A/P") ||
               StartsNoCase(F, Pos, "AMPM");
      }
    }
    return false;
  }

  // Nested formats (c, ddddd, t ...) expand at most two levels deep, so a
  // locale format that names itself cannot recurse without end.
  void Append(std::string_view F, int Level) {
    if (Level >= 2) return;
    // Holds the last letter specifier; separators and quoted text leave it alone. Both this and
    // twelveHour start afresh in a nested format.
    char lastToken = ' ';
    bool twelveHour = false;
    std::size_t i = 0;
    while (i < F.size()) {
      const char starter = F[i++];
      char token = AsciiUpper(starter);
      if (IsAsciiLetter(starter)) {
        // An M run right after an hour means minutes. In "hh:mm dd/mm" the first mm follows H and
        // prints minutes, the second follows D and prints the month.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      // Run length of the same character (case as written).
      std::size_t count = 1;
      auto takeCount = [&] {
        while (i < F.size() && F[i] == starter) ++i, ++count;
      };
      switch (token) {
        case 'Y':
          takeCount();
          if (count <= 2) Number(FYear % 100, 2);
          else Number(FYear, 4);
          break;
        case 'M':
          takeCount();
          if (count <= 2) Number(FMonth, int(count));
          else if (count == 3) FOut += FSettings.ShortMonthNames[FMonth - 1];
          else FOut += FSettings.LongMonthNames[FMonth - 1];
          break;
        case 'D':
          takeCount();
          if (count <= 2) Number(FDay, int(count));
          else if (count == 3) FOut += FSettings.ShortDayNames[FDayOfWeek - 1];
          else if (count == 4) FOut += FSettings.LongDayNames[FDayOfWeek - 1];
          else if (count == 5) Append(FSettings.ShortDateFormat, Level + 1);
          else Append(FSettings.LongDateFormat, Level + 1);
          break;
        case 'H': {
          takeCount();
          twelveHour = twelveHour || TwelveHourClockAhead(F, i);
          int h = FHour;
          // Midnight and noon both show as 12, and 13..23 as 1..11.
          if (twelveHour) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
          Number(h, count > 2 ? 2 : int(count));
          break;
        }
        case 'N':
          takeCount();
          Number(FMin, count > 2 ? 2 : int(count));
          break;
        case 'S':
          takeCount();
          Number(FSec, count > 2 ? 2 : int(count));
          break;
        case 'Z':
          takeCount();
          // A single z prints 7 ms as "7", longer runs print "007".
          Number(FMSec, count == 1 ? 1 : 3);
          break;
        case 'T':
          takeCount();
          Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, Level + 1);
          break;
        case 'A': {
          // Steps back to the A itself, already consumed above. AAAA has to be tested before AAA,
          // which would match its first three letters.
          const std::size_t at = i - 1;
          if (StartsNoCase(F, at, "AM/PM")) {
            // Copies the marker from the pattern, so its case is kept: "am/pm" prints "pm" from
            // 12:00 on. AMPM takes the texts of the settings instead.
            FOut.append(F.substr(FHour >= 12 ? at + 3 : at, 2));
            i = at + 5;
            twelveHour = true;
          } else if (StartsNoCase(F, at, "A/P")) {
            FOut += F[FHour >= 12 ? at + 2 : at];
            i = at + 3;
            twelveHour = true;
          } else if (StartsNoCase(F, at, "AMPM")) {
            FOut += FHour < 12 ? FSettings.TimeAMString : FSettings.TimePMString;
            i = at + 4;
            twelveHour = true;
          } else if (StartsNoCase(F, at, "AAAA")) {
            FOut += FSettings.LongDayNames[FDayOfWeek - 1];
            i = at + 4;
          } else if (StartsNoCase(F, at, "AAA")) {
            FOut += FSettings.ShortDayNames[FDayOfWeek - 1];
            i = at + 3;
          } else {
            FOut += starter;
          }
          break;
        }
        case 'C':
          takeCount();
          Append(FSettings.ShortDateFormat, Level + 1);
          // At midnight only the date is printed; milliseconds alone do not bring the time out.
          if (FHour != 0 || FMin != 0 || FSec != 0) {
            FOut += ' ';
            Append(FSettings.LongTimeFormat, Level + 1);
          }
          break;
        case '/':
          if (FSettings.DateSeparator != '\0') FOut += FSettings.DateSeparator;
          break;
        case ':':
          if (FSettings.TimeSeparator != '\0') FOut += FSettings.TimeSeparator;
          break;
        case '\'':
        case '"': {
          const std::size_t close = F.find(starter, i);
          // A quote without a partner takes the rest of the pattern as literal text.
          const std::size_t end = close == std::string_view::npos ? F.size() : close;
          FOut.append(F.substr(i, end - i));
          i = close == std::string_view::npos ? F.size() : close + 1;
          break;
        }
        default:
          FOut += starter;
      }
    }
  }

  const TFormatSettings& FSettings;
  std::string FOut;
  int FYear, FMonth, FDay, FHour, FMin, FSec, FMSec, FDayOfWeek;
};

}  // namespace

std::string FormatDateTime(std::string_view Format, TDateTime DateTime,
                           const TFormatSettings& Settings) {
  return TDateFormatter(DateTime, Settings).Run(Format.empty() ? "c" : Format);
}

std::string FormatDateTime(std::string_view Format, TDateTime DateTime) {
  return FormatDateTime(Format, DateTime, *FormatSettings());
}

std::string DateToStr(TDateTime DateTime) {
  // Keeps one settings object for the whole call, so that the pattern and the separators and names
  // filled into it come from the same settings.
  const auto settings = FormatSettings();
  return FormatDateTime(settings->ShortDateFormat, DateTime, *settings);
}

std::string TimeToStr(TDateTime DateTime) {
  const auto settings = FormatSettings();
  return FormatDateTime(settings->LongTimeFormat, DateTime, *settings);
}

std::string DateTimeToStr(TDateTime DateTime) { return FormatDateTime("c", DateTime); }

// ---- Reading times ----

namespace {

// A cursor over the text that never passes its end. Char and Marker move it only on a match, so a
// caller can try one thing after another.
class TTimeScanner {
 public:
  explicit TTimeScanner(std::string_view Text) : FText(Text) {}

  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }
  bool AtEnd() const { return FPos == FText.size(); }
  bool Char(char C) {
    // A separator of '\0' in the settings matches nothing, not even a zero byte in the text.
    if (C == '\0' || FPos >= FText.size() || FText[FPos] != C) return false;
    ++FPos;
    return true;
  }
  // Up to MaxDigits decimal digits; false when there is none.
  bool Number(int& Value, int MaxDigits) {
    int n = 0;
    Value = 0;
    // The digit limit keeps Value from overflowing. Further digits stay unread: "123" as an hour
    // gives 12 and the 3 then fails the end check in TryStrToTime.
    while (n < MaxDigits && FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
      Value = Value * 10 + (FText[FPos++] - '0');
      ++n;
    }
    return n > 0;
  }
  // An AM/PM marker: 0 none, 1 AM, 2 PM.
  int Marker(const TFormatSettings& S) {
    const std::pair<std::string_view, int> markers[] = {
        {S.TimeAMString, 1}, {S.TimePMString, 2}, {"AM", 1}, {"PM", 2}};
    for (const auto& [text, kind] : markers) {
      if (!text.empty() && AnsiSameText(FText.substr(FPos, text.size()), text)) {
        FPos += text.size();
        return kind;
      }
    }
    return 0;
  }

 private:
  std::string_view FText;
  std::size_t FPos = 0;
};

}  // namespace

bool TryStrToTime(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings) {
  TTimeScanner scan(Text);
  scan.SkipBlanks();
  // The marker may stand before or after the time, but only once: after a leading one a second is
  // not consumed, and the end check refuses it.
  int marker = scan.Marker(Settings);
  scan.SkipBlanks();
  int hour = 0, min = 0, sec = 0, msec = 0;
  if (!scan.Number(hour, 2)) return false;
  // Minutes and seconds are optional, so "7" reads as 07:00, but a separator must be followed by
  // digits: "7:" is refused.
  if (scan.Char(Settings.TimeSeparator)) {
    if (!scan.Number(min, 2)) return false;
    if (scan.Char(Settings.TimeSeparator)) {
      if (!scan.Number(sec, 2)) return false;
      if (scan.Char(Settings.DecimalSeparator) && !scan.Number(msec, 3)) return false;
    }
  }
  scan.SkipBlanks();
  if (marker == 0) marker = scan.Marker(Settings);
  scan.SkipBlanks();
  if (!scan.AtEnd()) return false;
  if (marker != 0) {
    if (hour < 1 || hour > 12) return false;
    // The remainder turns 12 into 0 first: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    hour = hour % 12 + (marker == 2 ? 12 : 0);
  }
  // Checks the remaining ranges, such as minute 75 or hour 24 without a marker, and writes Result
  // only when they hold.
  return TryEncodeTime(hour, min, sec, msec, Result);
}

bool TryStrToTime(std::string_view Text, TDateTime& Result) {
  return TryStrToTime(Text, Result, *FormatSettings());
}
