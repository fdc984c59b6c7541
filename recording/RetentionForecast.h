#pragma once
// How long a camera's archive keeps its recordings under its limits: from the
// growth of the last day, the days of footage the space limits leave room for
// (capped by the age limit). The scene remover keeps one up to date after
// every cycle; tools compute one for any record folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DateUtils.h"

// One regular file under a record folder, as a walk saw it.
struct TArchiveFile {
  std::string Path;         // Windows-1251
  std::int64_t Size = 0;
  TDateTime Created = 0;    // by the rule of FileCreationTime (0: write-protected)
  bool Scene = false;       // a ".dat" or ".idx" file
};

// The limits that bound the archive; an empty one is not in use.
struct TRetentionLimits {
  std::optional<std::int64_t> MaxUsedSpace;   // the camera's quota
  std::optional<std::int64_t> MinFreeSpace;   // the drive's minimum free space
  std::optional<int> MaxSceneAge;             // whole days
  bool Any() const { return MaxUsedSpace || MinFreeSpace || MaxSceneAge; }
};

struct TRetentionForecast {
  bool Limited = false;  // some limit is in use
  // Bytes of scene files created per day lately: over the last day, or over the
  // archive's whole span when it is younger (at least an hour); nullopt when
  // the archive is younger than an hour.
  std::optional<double> BytesPerDay;
  // The days of recordings the limits keep at that rate; nullopt when no
  // limit is set, or only space limits and the rate is unknown or zero.
  std::optional<double> Days;
};

// The free-space limit starts removing this many bytes above the minimum, so
// that removals begin before the camera stops recording at the minimum itself.
constexpr std::int64_t kRetentionRemovalMargin = 10485760;

// Files: the archive (removed files left out); Used: their bytes; Free: the
// drive's free bytes (unknown: the free-space limit gives no estimate).
TRetentionForecast ForecastRetention(const std::vector<TArchiveFile>& Files, std::int64_t Used,
                                     std::optional<std::uint64_t> Free,
                                     const TRetentionLimits& Limits, TDateTime Now);

// "oldest footage kept: about N days at this rate", or why there is no estimate.
std::string RetentionForecastText(const TRetentionForecast& Forecast);

// Every regular file under Folder (links neither followed nor listed), in the
// order the scene remover walks, without its pace. Missing folder: empty.
std::vector<TArchiveFile> ListArchive(std::string_view Folder);

// The facts of one entry, by lstat (and statx for the creation time of scene
// files). Nullopt for what is neither a regular file nor a folder, or gone.
struct TArchiveEntry {
  bool Folder = false;
  TArchiveFile File;
};
std::optional<TArchiveEntry> ReadArchiveEntry(const std::string& Path);

bool IsSceneFileName(std::string_view Path);
