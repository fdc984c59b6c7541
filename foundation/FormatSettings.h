#pragma once
// The locale's formats for dates, times and numbers, as Windows-1251 texts in
// the classic format language of FormatDateTime (DateUtils.h). One process-wide
// current set, taken from the system locale at first use; tests swap it with
// TScopedFormatSettings. Reading and swapping are thread-safe; a reader keeps
// the set it got alive for as long as it holds the pointer.
#include <array>
#include <memory>
#include <string>

class QLocale;

struct TFormatSettings {
  // Holds no blank, like the time formats below.
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongDateFormat = "d mmmm yyyy";
  // The time formats never hold a blank, a time zone or an am/pm part: stored
  // date and time texts are split at blanks and read back in 24-hour form.
  std::string ShortTimeFormat = "h:nn";
  std::string LongTimeFormat = "h:nn:ss";
  char DateSeparator = '.';
  char TimeSeparator = ':';
  char DecimalSeparator = ',';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // [0] is January.
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  // [0] is Sunday.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The settings of a Qt locale: its short and long date and time formats turned
// into the classic format language (the short date and the time formats
// without blanks, the time formats without time zone or am/pm marker and
// reduced to hours, minutes and (long) seconds between one separator when the
// locale's says more, so TryStrToTime reads them back; the C locale's short
// date is "yyyy-mm-dd"), its separators and its stand-alone
// month and day names. Characters Windows-1251 lacks are dropped from the
// formats and become "?" in names.
TFormatSettings FormatSettingsFromLocale(const QLocale& Locale);

// The current settings; at first use those of the system locale. Never null.
std::shared_ptr<const TFormatSettings> FormatSettings();
// Replaces the current settings for every thread.
void SetFormatSettings(TFormatSettings Settings);

// Puts Settings in place for its lifetime and restores the previous set after.
// For tests; not meant to nest across threads.
class TScopedFormatSettings {
 public:
  explicit TScopedFormatSettings(TFormatSettings Settings);
  ~TScopedFormatSettings();
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

 private:
  std::shared_ptr<const TFormatSettings> FPrevious;
};
