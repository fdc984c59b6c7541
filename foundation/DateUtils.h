#pragma once
// Date-time values of the suite: a double counting days since 1899-12-30, the
// time of day as the fraction, in local time. Days before 1899-12-30 are
// negative with the time of day still added as a positive fraction
// (-1.25 is 1899-12-29 06:00), as every stored file expects.
// All functions are stateless and thread-safe; the text functions read the
// current format settings (FormatSettings.h).
#include <cstdint>
#include <string>
#include <string_view>

class QDateTime;
struct TFormatSettings;

using TDateTime = double;

// Days from 1899-12-30 to 1970-01-01.
inline constexpr int kUnixDateDelta = 25569;

constexpr int kHoursPerDay = 24;
constexpr int kMinsPerDay = 24 * 60;
constexpr int kSecsPerDay = 24 * 60 * 60;
constexpr std::int64_t kMSecsPerDay = std::int64_t(kSecsPerDay) * 1000;

// The current local date and time, to the millisecond.
TDateTime Now();
// Today's local date (no time part).
TDateTime Date();

// Year 1..9999, Month 1..12, Day 1..days of that month. False (Result untouched)
// when any part is out of range.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
// Hour 0..23, Min 0..59, Sec 0..59, MSec 0..999 -> fraction of a day. False
// (Result untouched) when any part is out of range.
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
// As the Try* forms; 0 when a part is out of range.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);

// Splits a value into its parts; the time is rounded to the nearest millisecond
// first (so 23:59:59.9996 decodes as the next day's 00:00:00.000). A value
// beyond years 1..9999 (a corrupt one) decodes as the nearest end of that range,
// here and in the spans below.
void DecodeDate(TDateTime DateTime, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime DateTime, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime DateTime, int& Year, int& Month, int& Day,
                    int& Hour, int& Min, int& Sec, int& MSec);

// The date part (whole days) and the time part (the fraction, never negative).
TDateTime DateOf(TDateTime DateTime);
TDateTime TimeOf(TDateTime DateTime);

// Whether Year is a leap year of the Gregorian calendar; days in a month
// (0 for a month out of range).
bool IsLeapYear(int Year);
int DaysInAMonth(int Year, int Month);

// Local date-time <-> Unix time (UTC milliseconds or seconds since 1970-01-01),
// through the system's time-zone rules. A local time that falls into a
// daylight-saving gap is taken as the system's mktime takes it.
TDateTime UnixMsToDateTime(std::int64_t UnixMs);
std::int64_t DateTimeToUnixMs(TDateTime DateTime);
TDateTime UnixToDateTime(std::int64_t UnixSeconds);
std::int64_t DateTimeToUnix(TDateTime DateTime);  // truncated toward the past

// Local date-time <-> QDateTime (converted to local time first; an invalid
// QDateTime gives 0).
TDateTime QDateTimeToDateTime(const QDateTime& Value);
QDateTime DateTimeToQDateTime(TDateTime DateTime);

// Spans: the absolute difference of two values in whole days, minutes,
// seconds or milliseconds, truncated. Both values are first taken to the
// nearest millisecond, so a span of exactly one second never reads as 0.
std::int64_t DaysBetween(TDateTime A, TDateTime B);
std::int64_t MinutesBetween(TDateTime A, TDateTime B);
std::int64_t SecondsBetween(TDateTime A, TDateTime B);
std::int64_t MilliSecondsBetween(TDateTime A, TDateTime B);
// DateTime moved by MSecs milliseconds (either sign), across midnight and
// across 1899-12-30 alike.
TDateTime IncMilliSecond(TDateTime DateTime, std::int64_t MSecs);
// Same whole day number.
bool SameDate(TDateTime A, TDateTime B);
// 0 when A and B are less than one millisecond apart; 1 when A is later; -1 when earlier.
int CompareDateTime(TDateTime A, TDateTime B);
// 1 for Monday ... 7 for Sunday.
int DayOfTheWeek(TDateTime DateTime);
// 1 for Sunday ... 7 for Saturday (the index of day names).
int DayOfWeek(TDateTime DateTime);

// Formats DateTime by a format of the classic date-time language:
//   c        short date, then a blank and the long time unless the time is 00:00:00
//   d dd     day (dd with a leading zero);  ddd dddd  short / long day name
//   ddddd    short date format;  dddddd  long date format
//   m mm     month; mmm mmmm short / long month name; m or mm right after an
//            h or hh (only non-letters between) is the minute
//   yy yyyy  year in two / four digits
//   h hh     hour (12-hour when an am/pm or a/p follows in the format)
//   n nn     minute;  s ss  second;  z zzz  millisecond
//   t tt     short / long time format
//   am/pm a/p  "am"/"pm" or "a"/"p" in the case written;  ampm  locale's AM/PM text
//   / :      the locale's date and time separators
//   '...' "..."  literal text; any other character stands for itself
// An empty Format is taken as "c".
// Names come from the settings as Windows-1251 bytes.
std::string FormatDateTime(std::string_view Format, TDateTime DateTime);
std::string FormatDateTime(std::string_view Format, TDateTime DateTime,
                           const TFormatSettings& Settings);

// Reads a time of day as TimeToStr writes it: hours, then optionally the time
// separator and minutes, then optionally the separator and seconds, then
// optionally the decimal separator and milliseconds ("8", "8:05",
// "23:59:59", "23:59:59,999" with a comma locale); blanks around it and an
// AM/PM marker (the locale's or "AM"/"PM", any case) before or after it are
// allowed, the marker putting hours 1..12 on the 12-hour clock. False
// (Result untouched) for anything else or a part out of range.
bool TryStrToTime(std::string_view Text, TDateTime& Result);
bool TryStrToTime(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings);

// The date by the short date format, the time by the long time format, and
// both as "c" does.
std::string DateToStr(TDateTime DateTime);
std::string TimeToStr(TDateTime DateTime);
std::string DateTimeToStr(TDateTime DateTime);
