/*
 * Checks calendar and time arithmetic on values that hold days since 1899-12-30 in the whole part
 * and the time of day in the fraction. Table rows run under a trace of their input, so a failure
 * names the row that caused it. Encoding, decoding, spans and comparisons are held to millisecond
 * precision, on both sides of day zero and at the ends of the calendar. The formatting and parsing
 * checks start from one fixed group of settings, either passed to the call or installed for the
 * scope of a test.
 */
#include "DateUtils.h"

#include "FormatSettings.h"

#include <QDateTime>

#include <array>

#include <gtest/gtest.h>

namespace {

// One moment written both ways. Each row is encoded from its parts and decoded from its value, so
// the two must describe the same millisecond.
struct TEncodeCase {
  int Y, Mo, D, H, Mi, S, Ms;
  TDateTime Value;
};

// Settings fixed for the formatting tests, whatever the machine's locale.
TFormatSettings TestSettings() {
  TFormatSettings s;
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongDateFormat = "d mmmm yyyy";
  s.ShortTimeFormat = "h:nn";
  s.LongTimeFormat = "hh:nn:ss";
  // Differs from the "/" in ShortDateFormat, so a formatted date shows whether the separator was
  // substituted: 5 March 2024 gives 05.03.2024.
  s.DateSeparator = '.';
  s.TimeSeparator = ':';
  return s;
}

}  // namespace

TEST(DateUtils, EncodesAndDecodesAroundTheEpochAndLeapDays) {
  // Below zero the fraction still counts forward from midnight. For -1.25 the day is -1, or
  // 1899-12-29, and 0.25 of a day is 06:00, so the value is not a plain offset on a number line.
  const TEncodeCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1900, 1, 1, 0, 0, 0, 0, 2.0},
      {2000, 1, 1, 0, 0, 0, 0, 36526.0},
      {2024, 2, 29, 12, 0, 0, 0, 45351.5},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},  // negative days keep a positive time
      {1600, 3, 1, 18, 0, 0, 0, -109511.75},
      {9999, 12, 31, 23, 59, 59, 999, 2958465.0 + 86399999.0 / 86400000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.Y, c.Mo, c.D, c.H, c.Mi, c.S, c.Ms), c.Value);
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(c.Value, y, mo, d, h, mi, s, ms);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}),
              (std::array{c.Y, c.Mo, c.D, c.H, c.Mi, c.S, c.Ms}));
  }
}

TEST(DateUtils, RejectsPartsOutOfRange) {
  // A marker value: the failed calls below must leave it untouched. The successful call overwrites
  // it, so the check for 7 has to come first.
  TDateTime v = 7;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));  // divisible by 400
  // The plain encoders report bad parts as 0, which is also a valid value (day zero, or midnight).
  // Callers who must tell these apart need the Try forms.
  EXPECT_EQ(EncodeDate(1900, 2, 29), 0);       // divisible by 100 only
  EXPECT_EQ(EncodeTime(12, 60, 0, 0), 0);
}

TEST(DateUtils, DecodeRoundsToTheMillisecondAcrossMidnight) {
  int y, mo, d, h, mi, s, ms;
  // The fraction is 0.00864 ms short of midnight, so it rounds to a full day. The carry then has
  // to pass through day, month and year.
  DecodeDateTime(EncodeDate(2024, 12, 31) + 0.9999999999, y, mo, d, h, mi, s, ms);
  EXPECT_EQ((std::array{y, mo, d, h, mi, s, ms}), (std::array{2025, 1, 1, 0, 0, 0, 0}));
  // The day part is cut toward zero and the time part comes back positive, so -1.25 splits into -1
  // and 0.25.
  EXPECT_EQ(DateOf(-1.25), -1);
  EXPECT_EQ(TimeOf(-1.25), 0.25);
  EXPECT_EQ(TimeOf(45351.5), 0.5);
}

TEST(DateUtils, SpansAreWholeTruncatedUnits) {
  const TDateTime base = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
  // Spans measure elapsed time, not the difference of the raw values: -1.75 and 0.25 differ by 2.0
  // but lie 12 hours apart. Units are cut, not rounded, so 119999 ms is 1 minute and 119 seconds.
  struct {
    TDateTime A, B;
    std::int64_t Days, Minutes, Seconds, MSecs;
  } cases[] = {
      {base, base, 0, 0, 0, 0},
      {EncodeDateTime(2024, 1, 1, 0, 0, 1, 0), base, 0, 0, 1, 1000},  // exactly one second
      {base, EncodeDateTime(2024, 1, 1, 0, 0, 1, 0), 0, 0, 1, 1000},  // order does not matter
      {EncodeDateTime(2024, 1, 1, 0, 1, 59, 999), base, 0, 1, 119, 119999},
      {EncodeDateTime(2024, 1, 2, 23, 59, 59, 999), base, 1, 2879, 172799, 172799999},
      {-1.75, 0.25, 0, 720, 43200, 43200000},  // 1899-12-29 18:00 to 1899-12-30 06:00
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.A << " " << c.B);
    EXPECT_EQ(DaysBetween(c.A, c.B), c.Days);
    EXPECT_EQ(MinutesBetween(c.A, c.B), c.Minutes);
    EXPECT_EQ(SecondsBetween(c.A, c.B), c.Seconds);
    EXPECT_EQ(MilliSecondsBetween(c.A, c.B), c.MSecs);
  }
  // Whole seconds stay whole over a long run of one-second steps.
  for (int s = 0; s < 86400; s += 997)
    ASSERT_EQ(SecondsBetween(base + EncodeTime(s / 3600, s / 60 % 60, s % 60, 0), base), s);
}

TEST(DateUtils, IncMilliSecondCrossesMidnightAndTheEpoch) {
  EXPECT_DOUBLE_EQ(IncMilliSecond(EncodeDateTime(2024, 2, 28, 23, 59, 59, 999), 1),
                   EncodeDate(2024, 2, 29));
  // Twelve hours back from 06:00 on day zero is 18:00 the day before, written -1.75. Plain
  // subtraction would give -0.25, which reads as 06:00 on day zero again.
  EXPECT_DOUBLE_EQ(IncMilliSecond(0.25, -43200000), -1.75);
  EXPECT_DOUBLE_EQ(IncMilliSecond(-1.75, 43200000), 0.25);
  EXPECT_DOUBLE_EQ(IncMilliSecond(EncodeDate(2024, 3, 1), -kMSecsPerDay), EncodeDate(2024, 2, 29));
}

TEST(DateUtils, ComparesToTheMillisecond) {
  const TDateTime t = EncodeDateTime(2024, 5, 6, 7, 8, 9, 10);
  EXPECT_EQ(CompareDateTime(t, t + 0.5 / kMSecsPerDay), 0);
  EXPECT_EQ(CompareDateTime(t, IncMilliSecond(t, 1)), -1);
  EXPECT_EQ(CompareDateTime(IncMilliSecond(t, 1), t), 1);
  EXPECT_TRUE(SameDate(t, EncodeDate(2024, 5, 6)));
  EXPECT_FALSE(SameDate(t, EncodeDate(2024, 5, 7)));
  EXPECT_TRUE(SameDate(-0.5, 0.5));  // both are 1899-12-30 12:00
}

TEST(DateUtils, ValuesBeyondTheCalendarStayWithinIt) {
  // Corrupt stored values far outside years 1..9999 read as the nearest end
  // of the calendar instead of overflowing the day arithmetic.
  const TDateTime first = EncodeDate(1, 1, 1);
  const TDateTime last = EncodeDateTime(9999, 12, 31, 23, 59, 59, 999);
  // The sizes fail in different ways if not limited first: 1e300 does not fit a 64-bit integer at
  // all, while 1e15 days fits but overflows once multiplied into milliseconds.
  const struct {
    TDateTime Value;
    int Y, Mo, D;
  } cases[] = {{1e300, 9999, 12, 31}, {1e15, 9999, 12, 31}, {-1e300, 1, 1, 1}, {-3e13, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    int y, mo, d;
    DecodeDate(c.Value, y, mo, d);
    EXPECT_EQ((std::array{y, mo, d}), (std::array{c.Y, c.Mo, c.D}));
    // Zero distance shows that the time is limited too: the low end is midnight, the high end
    // 23:59:59.999.
    EXPECT_EQ(MilliSecondsBetween(c.Value, c.Y == 1 ? first : last), 0);
  }
  EXPECT_EQ(FormatDateTime("yyyy", 1e17, TestSettings()), "9999");
  EXPECT_EQ(DaysBetween(1e300, -1e300), DaysBetween(last, first));
}

TEST(DateUtils, DayOfTheWeekCountsFromMonday) {
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 1, 1)), 1);
  EXPECT_EQ(DayOfTheWeek(EncodeDateTime(2024, 1, 7, 23, 59, 59, 0)), 7);
  EXPECT_EQ(DayOfTheWeek(0), 6);       // 1899-12-30, a Saturday
  EXPECT_EQ(DayOfTheWeek(-1.5), 5);    // 1899-12-29
  EXPECT_EQ(DayOfTheWeek(-6), 7);      // 1899-12-24, a Sunday
  // DayOfWeek counts from Sunday, so this Sunday is 1 here and 7 in DayOfTheWeek.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 7)), 1);
}

TEST(DateUtils, UnixAndQtConversionsAgreeOnLocalTime) {
  for (std::int64_t ms : {0LL, 1700000000123LL, 1711846800000LL, -86400000LL * 365}) {
    SCOPED_TRACE(ms);
    const TDateTime fromUnix = UnixMsToDateTime(ms);
    // Compared by millisecond, because the two routes may differ in the last bits of the double.
    EXPECT_EQ(CompareDateTime(fromUnix, QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(ms))), 0);
    EXPECT_EQ(DateTimeToUnixMs(fromUnix), ms);
    EXPECT_EQ(DateTimeToQDateTime(fromUnix).toMSecsSinceEpoch(), ms);
  }
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
  // An invalid QDateTime becomes 0.
  EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0);
  EXPECT_LT(MinutesBetween(Now(), QDateTimeToDateTime(QDateTime::currentDateTime())), 2);
  EXPECT_EQ(Date(), DateOf(Date()));
}

TEST(DateUtils, FormatDateTimeSpecifiers) {
  const TFormatSettings settings = TestSettings();
  const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
  const TDateTime early = EncodeDateTime(2024, 3, 5, 0, 30, 0, 0);
  const TDateTime midnight = EncodeDate(2024, 3, 5);
  // "c" joins the short date and the long time, and drops the time at exact midnight. The am/pm
  // forms switch the hour to a 12-hour clock, where 00:30 is written 12:30.
  struct {
    const char* Format;
    TDateTime Value;
    const char* Text;
  } cases[] = {
      {"c", t, "05.03.2024 14:07:09"},
      {"c", midnight, "05.03.2024"},
      {"d dd ddd dddd", t, "5 05 Tue Tuesday"},
      {"ddddd", t, "05.03.2024"},
      {"dddddd", t, "5 March 2024"},
      {"m mm mmm mmmm", t, "3 03 Mar March"},
      {"hh:mm", t, "14:07"},       // m after h is the minute
      {"h m", t, "14 7"},          // also across non-letters
      {"hh d mm", t, "14 5 03"},   // a letter between: the month again
      {"hh:nn:ss.zzz", t, "14:07:09.045"},
      {"z", t, "45"},
      {"y yy yyyy", t, "24 24 2024"},
      {"h am/pm", t, "2 pm"},
      {"hh AM/PM", t, "02 PM"},
      {"h:nn a/p", early, "12:30 a"},
      {"h ampm", t, "2 PM"},
      {"t|tt", t, "14:07|14:07:09"},
      {"yyyy/mm/dd", t, "2024.03.05"},  // "/" is the date separator
      {"'mm' \"dd\" '", t, "mm dd "},   // quoted text, an unclosed quote runs to the end
      {"yyyy-mm-dd_hh-nn-ss", t, "2024-03-05_14-07-09"},
      {"", t, "05.03.2024 14:07:09"},  // an empty format writes as "c" does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(FormatDateTime(c.Format, c.Value, settings), c.Text);
  }
}

TEST(DateUtils, FormatDateTimeUsesTheCurrentSettings) {
  TFormatSettings s = TestSettings();
  s.DateSeparator = '-';
  s.TimeSeparator = '.';
  s.ShortDateFormat = "yyyy/mm/dd";
  // Index 2 is March, as the array starts at 0. The bytes must reach the output unchanged.
  s.LongMonthNames[2] = "\xec\xe0\xf0\xf2";  // "март"
  // Calls below that pass no settings use these while this object is in scope.
  const TScopedFormatSettings scoped(s);
  const TDateTime t = EncodeDateTime(2024, 3, 5, 9, 7, 0, 0);
  EXPECT_EQ(FormatDateTime("hh:nn mmmm", t), "09.07 \xec\xe0\xf0\xf2");
  EXPECT_EQ(DateToStr(t), "2024-03-05");
  EXPECT_EQ(TimeToStr(t), "09.07.00");
  EXPECT_EQ(DateTimeToStr(t), "2024-03-05 09.07.00");
  // A format that names itself expands only so deep.
  s.ShortDateFormat = "ddddd";
  // "ddddd" expands to ShortDateFormat, which is now "ddddd" itself. The expansion must end, and
  // it leaves no text.
  EXPECT_EQ(FormatDateTime("ddddd", t, s), "");
}

TEST(DateUtils, TryStrToTimeReadsWhatTimeToStrWrites) {
  TFormatSettings s = TestSettings();
  // Milliseconds are read after this character, so "23:59:59,999" parses and "23:59:59.999" is
  // refused.
  s.DecimalSeparator = ',';
  const struct {
    const char* Text;
    bool Ok;
    int H, M, S, Ms;
  } cases[] = {
      {"8:00:00", true, 8, 0, 0, 0},      {"23:59:59", true, 23, 59, 59, 0},
      {" 0:00:00 ", true, 0, 0, 0, 0},    {"8", true, 8, 0, 0, 0},
      {"8:05", true, 8, 5, 0, 0},         {"23:59:59,999", true, 23, 59, 59, 999},
      {"12:30 am", true, 0, 30, 0, 0},    {"PM 1:15", true, 13, 15, 0, 0},
      {"24:00:00", false, 0, 0, 0, 0},    {"8:60", false, 0, 0, 0, 0},
      {"8:", false, 0, 0, 0, 0},          {"", false, 0, 0, 0, 0},
      {"8.00.00", false, 0, 0, 0, 0},     {"13:00 pm", false, 0, 0, 0, 0},
      {"8:00:00 x", false, 0, 0, 0, 0},   {"23:59:59.999", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starts at -1 because 0 is a valid result, midnight. A refused text must leave it unchanged.
    TDateTime t = -1;
    EXPECT_EQ(TryStrToTime(c.Text, t, s), c.Ok);
    EXPECT_EQ(t, c.Ok ? EncodeTime(c.H, c.M, c.S, c.Ms) : -1);
  }
  const TScopedFormatSettings scoped(s);
  const TDateTime t = EncodeTime(7, 8, 9, 0);
  TDateTime back = 0;
  ASSERT_TRUE(TryStrToTime(TimeToStr(t), back));
  EXPECT_EQ(back, t);
}
