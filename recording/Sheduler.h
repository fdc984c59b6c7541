#pragma once
// The recording scheduler: a weekly timetable of jobs for one camera. Each job
// names a day of the week, a time window and a mode; the camera asks once a
// second which mode applies now. The timetable lives in the section "Sheduler"
// of the camera file:
//
//   Active=1
//   Job0=1 8:00:00 18:00:00 2      day, start, end, mode, separated by one blank
//
// Times are written in the locale's long time format (FormatSettings.h).
// Not thread-safe: used on the camera component's thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DateUtils.h"

// One job of the timetable.
class TShedulerItem {
 public:
  static constexpr int kMinDay = 1;  // Monday
  static constexpr int kMaxDay = 7;  // Sunday
  static constexpr int kMaxMode = 5;
  // The last millisecond of a day: the default end of a job.
  static constexpr TDateTime kEndOfDay = double(kMSecsPerDay - 1) / double(kMSecsPerDay);
  // 23:59:59, as kEndOfDay is written in a long time format without milliseconds.
  static constexpr TDateTime kLastSecond = double(kSecsPerDay - 1) / double(kSecsPerDay);
  // The job text that stands for a missing key: Monday, the whole day, mode 0.
  static constexpr std::string_view kDefaultText = "1 0:00:00 23:59:59 0";

  // Monday, 0:00:00.000 to 23:59:59.999, mode 0.
  TShedulerItem() = default;
  // The defaults, then JobText parsed into them: it must hold exactly four parts
  // separated by single blanks (blanks at both ends are ignored), else the job
  // keeps every default. A day or mode that is not an integer counts as -1 and
  // is clamped; a start that is not a time gives 0:00:00, an end 23:59:59.999;
  // a start later than the end is swapped with it; an end of 23:59:59 (how
  // ToText writes 23:59:59.999) is the end of the day, 23:59:59.999. Never fails.
  explicit TShedulerItem(std::string_view JobText);

  // Day, start and end in the locale's long time format, mode, each separated
  // by one blank ("1 8:00:00 18:00:00 2"). Milliseconds are lost unless the
  // long time format shows them.
  std::string ToText() const;

  // 1 (Monday) .. 7 (Sunday); values outside are clamped.
  int Day() const { return FDay; }
  void SetDay(int Value);
  // Times of day (fractions of a day); the setters keep the time part only.
  TDateTime StartTime() const { return FStartTime; }
  void SetStartTime(TDateTime Value);
  TDateTime EndTime() const { return FEndTime; }
  void SetEndTime(TDateTime Value);
  // 0 .. 5; values outside are clamped.
  std::uint8_t Mode() const { return FMode; }
  void SetMode(int Value);

  // Whether Moment falls on Day and StartTime <= its time of day <= EndTime,
  // both ends included. Times compare in whole milliseconds (Moment rounded to
  // the nearest one), so a job that ends at 10:00:00 and one that starts there
  // both cover 10:00:00.000 exactly.
  bool Covers(TDateTime Moment) const;

 private:
  int FDay = kMinDay;
  TDateTime FStartTime = 0;
  TDateTime FEndTime = kEndOfDay;
  std::uint8_t FMode = 0;
};

// The ordered list of jobs; owns them. Within one day no two jobs overlap
// except at a shared boundary instant, provided every job came in through Add.
class TShedulerItems {
 public:
  // Inserts Item so that it wins over the parts of earlier jobs of its day it
  // covers: earlier jobs inside it are removed, jobs it cuts are shortened or
  // split, jobs of its mode that touch or overlap it are merged into it, and it
  // goes to the end of the list. Item is dropped when a job of its mode already
  // covers its whole window. Takes ownership; Item must not be null.
  void Add(std::unique_ptr<TShedulerItem> Item);
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  // REQUIRES: 0 <= Index < Count(). The job stays owned by the list.
  TShedulerItem& Items(int Index) { return *FItems[size_t(Index)]; }
  const TShedulerItem& Items(int Index) const { return *FItems[size_t(Index)]; }

 private:
  std::vector<std::unique_ptr<TShedulerItem>> FItems;
};

class TSheduler {
 public:
  // The clock CurrentMode asks for now; Now() unless replaced (tests).
  using TClock = std::function<TDateTime()>;
  // Section of the camera file.
  static constexpr const char* kSection = "Sheduler";

  // An empty timetable, not active.
  explicit TSheduler(TClock Clock = {});

  // Whether the camera follows the timetable; false by default.
  bool Active() const { return FActive; }
  void SetActive(bool Value) { FActive = Value; }
  TShedulerItems& Items() { return FItems; }
  const TShedulerItems& Items() const { return FItems; }

  // The mode of the first job in list order that covers now (by the clock),
  // 0 when none does.
  std::uint8_t CurrentMode() const;
  std::uint8_t CurrentMode(TDateTime Moment) const;

  // Empties the timetable and, when FileName exists, reads it from the section:
  // Active (default false), then for every key name but "Active" (any letter
  // case) one job, from the keys Job0, Job1, ... in turn whatever the names are;
  // a missing JobK gives the default job. A missing file leaves Active as it
  // was. Never raises; an unreadable file reads as empty.
  void LoadFromFile(const std::string& FileName);
  // Replaces the section in FileName (creating the file when missing) with
  // Active and the jobs as Job0, Job1, ... in list order, in one atomic write;
  // every other section keeps its contents. Raises EIniFileException when the
  // file cannot be written; it then keeps its old contents.
  void SaveToFile(const std::string& FileName) const;

 private:
  TClock FClock;
  bool FActive = false;
  TShedulerItems FItems;
};
