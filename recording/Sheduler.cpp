#include "Sheduler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Encoding.h"
#include "FilesUtils.h"
#include "FontValue.h"
#include "IniFile.h"

namespace {

// A time of day in whole milliseconds. Every comparison of job times goes
// through this, so times parsed from text and times taken from the clock meet
// exactly at window edges despite floating-point noise.
std::int64_t TimeMs(TDateTime Time) { return std::llround(Time * double(kMSecsPerDay)); }

std::int64_t MomentMs(TDateTime Moment) {
  int hour = 0, min = 0, sec = 0, msec = 0;
  DecodeTime(Moment, hour, min, sec, msec);
  return ((std::int64_t(hour) * 60 + min) * 60 + sec) * 1000 + msec;
}

TDateTime TimePart(TDateTime Value) { return std::isfinite(Value) ? TimeOf(Value) : 0; }

std::string_view TrimControls(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

int IntOrMinusOne(std::string_view Text) {
  int value = -1;
  return TryTextToInt(Text, value) ? value : -1;
}

}  // namespace

// ---- TShedulerItem ----

TShedulerItem::TShedulerItem(std::string_view JobText) {
  JobText = TrimControls(JobText);
  std::vector<std::string_view> parts;
  for (size_t pos = 0;;) {
    const size_t blank = JobText.find(' ', pos);
    parts.push_back(JobText.substr(pos, blank - pos));
    if (blank == std::string_view::npos) break;
    pos = blank + 1;
  }
  // Two blanks in a row make an empty part, so the count is off too.
  if (parts.size() != 4) return;
  SetDay(IntOrMinusOne(parts[0]));
  TDateTime start = 0;
  TDateTime end = kEndOfDay;
  TryStrToTime(parts[1], start);  // leaves the default when it fails
  TryStrToTime(parts[2], end);
  // A window is never taken across midnight: a reversed pair is swapped.
  if (TimeMs(start) >= TimeMs(end)) std::swap(start, end);
  // The day's last millisecond is written without its milliseconds; read
  // literally, every job to the end of the day would leave a second before
  // midnight uncovered, and the camera would be switched off in it.
  if (TimeMs(end) == TimeMs(kLastSecond)) end = kEndOfDay;
  SetStartTime(start);
  SetEndTime(end);
  SetMode(IntOrMinusOne(parts[3]));
}

std::string TShedulerItem::ToText() const {
  return std::to_string(FDay) + ' ' + TimeToStr(FStartTime) + ' ' + TimeToStr(FEndTime) + ' ' +
         std::to_string(FMode);
}

void TShedulerItem::SetDay(int Value) { FDay = std::clamp(Value, kMinDay, kMaxDay); }
void TShedulerItem::SetStartTime(TDateTime Value) { FStartTime = TimePart(Value); }
void TShedulerItem::SetEndTime(TDateTime Value) { FEndTime = TimePart(Value); }
void TShedulerItem::SetMode(int Value) { FMode = std::uint8_t(std::clamp(Value, 0, kMaxMode)); }

bool TShedulerItem::Covers(TDateTime Moment) const {
  if (!std::isfinite(Moment) || DayOfTheWeek(Moment) != FDay) return false;
  const std::int64_t now = MomentMs(Moment);
  return TimeMs(FStartTime) <= now && now <= TimeMs(FEndTime);
}

// ---- TShedulerItems ----

void TShedulerItems::Add(std::unique_ptr<TShedulerItem> Item) {
  TShedulerItem& n = *Item;
  // From the last job to the first; removing job i leaves the ones before it
  // where they are.
  for (size_t i = FItems.size(); i-- > 0;) {
    TShedulerItem& e = *FItems[i];
    if (e.Day() != n.Day()) continue;
    const std::int64_t es = TimeMs(e.StartTime()), ee = TimeMs(e.EndTime());
    const std::int64_t ns = TimeMs(n.StartTime()), ne = TimeMs(n.EndTime());
    const bool sameMode = e.Mode() == n.Mode();
    if (es <= ns && ne <= ee) {
      // The new job lies within E: nothing to do with E's mode, else E is cut
      // in two around it. A piece that would shrink to a single instant is
      // left out: it would only claim the new job's own edge, and replacing a
      // job by one with the same window would pile such pieces up.
      if (sameMode) return;
      if (ne < ee) {
        auto tail = std::make_unique<TShedulerItem>(e);
        tail->SetStartTime(n.EndTime());
        FItems.push_back(std::move(tail));
      }
      if (es < ns)
        e.SetEndTime(n.StartTime());
      else
        FItems.erase(FItems.begin() + std::ptrdiff_t(i));
      break;
    }
    if (ns <= es && ee <= ne) {
      FItems.erase(FItems.begin() + std::ptrdiff_t(i));
    } else if (ns <= ee && ee <= ne) {
      if (sameMode) {
        n.SetStartTime(e.StartTime());
        FItems.erase(FItems.begin() + std::ptrdiff_t(i));
      } else {
        e.SetEndTime(n.StartTime());
      }
    } else if (ns <= es && es <= ne) {
      if (sameMode) {
        n.SetEndTime(e.EndTime());
        FItems.erase(FItems.begin() + std::ptrdiff_t(i));
      } else {
        e.SetStartTime(n.EndTime());
      }
    }
  }
  FItems.push_back(std::move(Item));
}

// ---- TSheduler ----

TSheduler::TSheduler(TClock Clock) : FClock(std::move(Clock)) {
  if (!FClock) FClock = [] { return Now(); };
}

std::uint8_t TSheduler::CurrentMode() const { return CurrentMode(FClock()); }

std::uint8_t TSheduler::CurrentMode(TDateTime Moment) const {
  for (int i = 0; i < FItems.Count(); ++i)
    if (FItems.Items(i).Covers(Moment)) return FItems.Items(i).Mode();
  return 0;
}

void TSheduler::LoadFromFile(const std::string& FileName) {
  FItems.Clear();
  if (!FileExists(FileName)) return;
  // One parsed version of the file for the whole read.
  const auto snapshot = TIniFile(FileName).Snapshot();
  const auto active = snapshot->Find(kSection, "Active");
  FActive = active && !active->empty() && ProfileTextToInt(*active) != 0;
  // The key names only count the jobs; the jobs are read from Job0 upward.
  int k = 0;
  for (const std::string& name : snapshot->Keys(kSection)) {
    if (AnsiSameText(name, "Active")) continue;
    const auto text = snapshot->Find(kSection, "Job" + std::to_string(k++));
    FItems.Add(std::make_unique<TShedulerItem>(text ? *text : TShedulerItem::kDefaultText));
  }
}

void TSheduler::SaveToFile(const std::string& FileName) const {
  TIniFile ini(FileName);
  ini.Modify([&](TIniEditor& Editor) {
    Editor.EraseSection(kSection);
    Editor.WriteString(kSection, "Active", FActive ? "1" : "0");
    for (int k = 0; k < FItems.Count(); ++k)
      Editor.WriteString(kSection, "Job" + std::to_string(k), FItems.Items(k).ToText());
  });
}
