/*
 * Walks a record folder into a file list and turns such a list into an estimate of how many days
 * of footage the limits leave. ListArchive classifies each name through ReadArchiveEntry,
 * ForecastRetention derives a daily byte rate from the scene files and divides the available room
 * by it, and RetentionForecastText words the result. The forecast itself touches no files and
 * takes the time as an argument.
 */
#include "RetentionForecast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

#include "ArchiveFormat.h"
#include "Encoding.h"
#include "FilesUtils.h"

namespace {

constexpr double kHour = 1.0 / 24;

}  // namespace

bool IsSceneFileName(std::string_view Path) {
  // Scene files are named by the recorder, always with these lower-case
  // extensions; anything else under a record folder is not ours.
  const std::string ext = ExtractFileExt(Path);
  return ext == kSceneDataExt || ext == kSceneIndexExt;
}

std::optional<TArchiveEntry> ReadArchiveEntry(const std::string& Path) {
  // c_str() ends at the first zero byte, so lstat would otherwise examine a different, shorter
  // path.
  if (Path.empty() || Path.find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  if (::lstat(ToFsPath(Path).c_str(), &st) != 0) return std::nullopt;
  TArchiveEntry entry;
  if (S_ISDIR(st.st_mode)) {
    entry.Folder = true;
    return entry;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  entry.File.Path = Path;
  entry.File.Size = std::int64_t(st.st_size);
  entry.File.Scene = IsSceneFileName(Path);
  // Only scene files are ever judged by age; the others cost no second look.
  if (entry.File.Scene) entry.File.Created = FileCreationTime(Path);
  return entry;
}

std::vector<TArchiveFile> ListArchive(std::string_view Folder) {
  std::vector<TArchiveFile> files;
  // Depth first in name order, as the remover walks.
  const auto walk = [&](auto& self, const std::string& Dir) -> void {
    // Dir must end in a delimiter because names are appended directly; the first call and the
    // recursion both see to that.
    for (const std::string& name : ListFolder(Dir, TListFilter::Both)) {
      const auto entry = ReadArchiveEntry(Dir + name);
      if (!entry) continue;
      if (entry->Folder)
        self(self, Dir + name + "/");
      else
        files.push_back(entry->File);
    }
  };
  walk(walk, IncludeTrailingPathDelimiter(Folder));
  return files;
}

TRetentionForecast ForecastRetention(const std::vector<TArchiveFile>& Files, std::int64_t Used,
                                     std::optional<std::uint64_t> Free,
                                     const TRetentionLimits& Limits, TDateTime Now) {
  TRetentionForecast forecast;
  forecast.Limited = Limits.Any();
  TDateTime oldest = 0;
  double total = 0, lastDay = 0;
  for (const TArchiveFile& file : Files) {
    // Zero also marks oldest as not yet set, so a file without a creation time must not reach it.
    if (!file.Scene || file.Created == 0) continue;
    if (oldest == 0 || file.Created < oldest) oldest = file.Created;
    total += double(file.Size);
    if (file.Created > Now - 1) lastDay += double(file.Size);
  }
  // A younger archive is scaled up to a full day: 3 GB over 6 hours gives 3 / 0.25 = 12 GB per
  // day. With an older one, a day without new files gives a rate of zero, not an unset one.
  if (oldest != 0 && Now - oldest >= 1)
    forecast.BytesPerDay = lastDay;
  else if (oldest != 0 && Now - oldest >= kHour)
    forecast.BytesPerDay = total / (Now - oldest);

  // The bytes the archive may hold: the quota, and what the drive can take
  // before the free-space limit starts removing.
  std::optional<double> room;
  if (Limits.MaxUsedSpace) room = double(*Limits.MaxUsedSpace);
  if (Limits.MinFreeSpace && Free) {
    const double drive =
        double(Used) + double(*Free) - double(*Limits.MinFreeSpace + kRetentionRemovalMargin);
    // The tighter space limit wins, and a drive already below its minimum leaves zero room, not a
    // negative number of days.
    room = std::max(0.0, room ? std::min(*room, drive) : drive);
  }
  if (room && forecast.BytesPerDay && *forecast.BytesPerDay > 0) forecast.Days = *room / *forecast.BytesPerDay;
  // The 1e9 stands in for a missing space estimate, so the age limit applies even when the rate is
  // unknown. With 12.5 days of room and a limit of 7, the result is 7.
  if (Limits.MaxSceneAge) forecast.Days = std::min(forecast.Days.value_or(1e9), double(*Limits.MaxSceneAge));
  return forecast;
}

std::string RetentionForecastText(const TRetentionForecast& Forecast) {
  if (!Forecast.Limited) return "oldest footage kept: all of it (no limit)";
  if (!Forecast.Days) {
    if (!Forecast.BytesPerDay) return "oldest footage kept: unknown (less than an hour of recordings)";
    return "oldest footage kept: unknown (no recordings in the last day)";
  }
  char text[96];
  // Half a day reads as 12 hours; 0.01 days would round to 0 hours and is raised to 1.
  if (*Forecast.Days < 1)
    std::snprintf(text, sizeof text, "oldest footage kept: about %.0f hours at this rate",
                  std::max(1.0, std::round(*Forecast.Days * 24)));
  else
    std::snprintf(text, sizeof text, "oldest footage kept: about %.0f days at this rate",
                  std::round(*Forecast.Days));
  return text;
}
