/*
 * Checks the estimate of how many days of footage an archive can keep, using made-up file lists
 * dated relative to a fixed kNow. ForecastRetention takes the list, the used and free space and
 * the limits; its result is compared directly or turned into words by RetentionForecastText. The
 * last test lists real files in a temporary folder with ListArchive.
 */
#include "RetentionForecast.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FilesUtils.h"
#include "TestSupport.h"

namespace {

constexpr std::int64_t kGiB = 1073741824;
constexpr TDateTime kNow = 46100.5;  // noon

// Days of recordings, newest last: one scene file of PerDay bytes an hour
// for 24 hours a day, and a foreign file that counts towards nothing.
std::vector<TArchiveFile> Archive(int Days, std::int64_t PerDay, TDateTime Now = kNow) {
  std::vector<TArchiveFile> files;
  // The added 1e-6 day, under a tenth of a second, puts the file stamped 24 hours back just inside
  // the last day, so that a full 24 files fall within it.
  for (int hour = Days * 24; hour > 0; --hour)
    files.push_back({"scene.dat", PerDay / 24, Now - hour / 24.0 + 1e-6, true});
  files.push_back({"notes.txt", 5 * kGiB, Now - 0.5, false});
  return files;
}

TEST(RetentionForecast, DaysFollowTheLastDaysGrowthAndTheTightestLimit) {
  const auto files = Archive(10, 2 * kGiB);  // 20 GiB of scenes, 2 GiB a day
  // The 20 GiB of scenes plus the 5 GiB foreign file, which counts as used space though not
  // towards the daily rate.
  const std::int64_t used = 25 * kGiB;
  const struct {
    const char* Name;
    // In order: quota in bytes, minimum free bytes, age in days. The smallest resulting number of
    // days wins, so an age of 7 beats the 15 days of the quota.
    TRetentionLimits Limits;
    // The cases add the removal margin to the free space because the forecast deducts it together
    // with the minimum; with 0 free it remains as a deduction.
    std::optional<std::uint64_t> Free;
    std::optional<double> Days;
  } cases[] = {
      {"quota", {30 * kGiB, {}, {}}, {}, 15},
      {"free space", {{}, 2 * kGiB, {}}, 13 * kGiB + kRetentionRemovalMargin, 18},  // (25 + 13 - 2) / 2
      {"both: the tighter", {30 * kGiB, 2 * kGiB, {}}, 13 * kGiB + kRetentionRemovalMargin, 15},
      {"free space unknown", {{}, 2 * kGiB, {}}, {}, {}},
      {"full drive: what the archive holds less the minimum",
       {{}, 2 * kGiB, {}}, 0, double(23 * kGiB - kRetentionRemovalMargin) / (2 * kGiB)},
      {"age caps", {30 * kGiB, {}, 7}, {}, 7},
      {"age alone", {{}, {}, 90}, {}, 90},
      {"no limit", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRetentionForecast forecast = ForecastRetention(files, used, c.Free, c.Limits, kNow);
    ASSERT_TRUE(forecast.BytesPerDay);
    // Each hourly file is cut to 89478485 bytes, so a day's files add up to 8 bytes less than 2
    // GiB.
    EXPECT_NEAR(*forecast.BytesPerDay, 2.0 * kGiB, 100);  // hours of whole bytes
    // A limit can be set without an estimate: with the free space unknown, Limited is true and
    // Days is empty.
    EXPECT_EQ(forecast.Limited, c.Limits.Any());
    ASSERT_EQ(forecast.Days.has_value(), c.Days.has_value());
    if (c.Days) EXPECT_NEAR(*forecast.Days, *c.Days, 1e-6 * *c.Days);
  }
}

TEST(RetentionForecast, YoungOrIdleArchives) {
  const TRetentionLimits quota{10 * kGiB, {}, {}};
  // Six hours of recordings at 4 GiB a day: the rate from what there is.
  std::vector<TArchiveFile> young;
  for (int hour = 6; hour > 0; --hour) young.push_back({"s.dat", kGiB / 6, kNow - hour / 24.0, true});
  const auto fromYoung = ForecastRetention(young, kGiB, {}, quota, kNow);
  ASSERT_TRUE(fromYoung.Days);
  // 1 GiB in a quarter of a day is 4 GiB a day, which fills the 10 GiB quota in 2.5 days; the text
  // rounds to whole days.
  EXPECT_NEAR(*fromYoung.Days, 2.5, 1e-6);
  EXPECT_EQ(RetentionForecastText(fromYoung), "oldest footage kept: about 3 days at this rate");

  // 0.01 day is about 14 minutes, too short a span for an estimate.
  const std::vector<TArchiveFile> minutes{{"s.dat", kGiB, kNow - 0.01, true}};
  const auto fromMinutes = ForecastRetention(minutes, kGiB, {}, quota, kNow);
  EXPECT_FALSE(fromMinutes.Days);
  EXPECT_EQ(RetentionForecastText(fromMinutes), "oldest footage kept: unknown (less than an hour of recordings)");

  // The newest scene is two days and an hour old, so the rate is a known 0, which the text tells
  // apart from too short a history.
  const auto idle = ForecastRetention(Archive(3, kGiB, kNow - 2), 3 * kGiB, {}, quota, kNow);
  EXPECT_EQ(idle.BytesPerDay, 0);
  EXPECT_EQ(RetentionForecastText(idle), "oldest footage kept: unknown (no recordings in the last day)");

  // 10 GiB at 100 GiB a day is 0.1 day, or 2.4 hours: below a day the text changes to hours.
  const auto fast = ForecastRetention(Archive(2, 100 * kGiB), 200 * kGiB, {}, quota, kNow);
  EXPECT_EQ(RetentionForecastText(fast), "oldest footage kept: about 2 hours at this rate");
  EXPECT_EQ(RetentionForecastText(ForecastRetention(young, kGiB, {}, {}, kNow)),
            "oldest footage kept: all of it (no limit)");
}

TEST(RetentionForecast, ListArchiveWalksLikeTheRemover) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/Cam 1/";
  // The later day is created first, so the order expected below cannot come from the order of
  // creation.
  ASSERT_TRUE(ForceFolder(root + "2026-03-02/"));
  ASSERT_TRUE(ForceFolder(root + "2026-03-01/"));
  ASSERT_TRUE(kxtest::WriteFileBytes(root + "2026-03-01/10-00-00 (000).dat", std::string(100, 'x')));
  ASSERT_TRUE(kxtest::WriteFileBytes(root + "2026-03-01/10-00-00 (000).idx", std::string(16, 'x')));
  ASSERT_TRUE(kxtest::WriteFileBytes(root + "2026-03-02/notes.txt", "abc"));
  const auto files = ListArchive(root);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].Path, root + "2026-03-01/10-00-00 (000).dat");
  EXPECT_EQ(files[0].Size, 100);
  EXPECT_TRUE(files[0].Scene);
  // Within one minute, as a day has 1440.
  EXPECT_NEAR(files[0].Created, Now(), 1.0 / 1440);
  EXPECT_EQ(files[2].Path, root + "2026-03-02/notes.txt");
  EXPECT_FALSE(files[2].Scene);
  EXPECT_TRUE(DirectoryExists(root + "2026-03-02/")) << "listing removes nothing";
  EXPECT_TRUE(ListArchive(root + "missing/").empty());
}

}  // namespace
