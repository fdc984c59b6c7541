#include "Sheduler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FormatSettings.h"
#include "IniFile.h"
#include "TestSupport.h"

namespace {

// 2026-12-14 is a Monday; day d of that week is Monday + d - 1.
TDateTime WeekDay(int Day, int Hour, int Min, int Sec, int MSec = 0) {
  return EncodeDate(2026, 12, 13 + Day) + EncodeTime(Hour, Min, Sec, MSec);
}

std::int64_t Ms(TDateTime Time) { return std::llround(Time * double(kMSecsPerDay)); }
std::int64_t Ms(int Hour, int Min, int Sec, int MSec = 0) {
  return ((std::int64_t(Hour) * 60 + Min) * 60 + Sec) * 1000 + MSec;
}

// "day start-end mode" with times in whole milliseconds, for comparing lists.
std::string Describe(const TShedulerItems& Items) {
  std::string text;
  for (int i = 0; i < Items.Count(); ++i) {
    const TShedulerItem& item = Items.Items(i);
    if (!text.empty()) text += ", ";
    text += std::to_string(item.Day()) + " " + TimeToStr(item.StartTime()) + "-" +
            TimeToStr(item.EndTime()) + " " + std::to_string(item.Mode());
  }
  return text;
}

// Fixed format settings, so the job texts read and written here do not depend
// on the machine's locale.
class Sheduler : public ::testing::Test {
 protected:
  TScopedFormatSettings Settings{TFormatSettings{}};
  QTemporaryDir Dir;
  std::string Path(const char* Name) const { return Dir.path().toStdString() + "/" + Name; }

  static void Add(TShedulerItems& Items, std::string_view Text) {
    Items.Add(std::make_unique<TShedulerItem>(Text));
  }
};

TEST_F(Sheduler, ParsesJobTexts) {
  static const struct {
    const char* Text;
    int Day;
    std::int64_t Start, End;
    int Mode;
  } cases[] = {
      {"1 8:00:00 18:00:00 2", 1, Ms(8, 0, 0), Ms(18, 0, 0), 2},
      {"  4 8:00 9:30:15 1\t", 4, Ms(8, 0, 0), Ms(9, 30, 15), 1},
      // Reversed times are swapped, never wrapped over midnight.
      {"3 18:00:00 8:00:00 3", 3, Ms(8, 0, 0), Ms(18, 0, 0), 3},
      {"9 0:00:00 1:00:00 7", 7, 0, Ms(1, 0, 0), 5},
      {"0 0:00:00 1:00:00 -4", 1, 0, Ms(1, 0, 0), 0},
      {"x 0:00:00 1:00:00 y", 1, 0, Ms(1, 0, 0), 0},
      {"99999999999 0:00:00 1:00:00 2", 1, 0, Ms(1, 0, 0), 2},
      // A value that is not a time takes its own default.
      {"2 noon 12:00:00 1", 2, 0, Ms(12, 0, 0), 1},
      {"2 6:00:00 25:00:00 1", 2, Ms(6, 0, 0), Ms(23, 59, 59, 999), 1},
      // Any other number of parts leaves every default.
      {"2  8:00:00 18:00:00 2", 1, 0, Ms(23, 59, 59, 999), 0},
      {"2 8:00:00 18:00:00", 1, 0, Ms(23, 59, 59, 999), 0},
      {"2 8:00:00 18:00:00 2 1", 1, 0, Ms(23, 59, 59, 999), 0},
      {"", 1, 0, Ms(23, 59, 59, 999), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TShedulerItem item(c.Text);
    EXPECT_EQ(item.Day(), c.Day);
    EXPECT_EQ(Ms(item.StartTime()), c.Start);
    EXPECT_EQ(Ms(item.EndTime()), c.End);
    EXPECT_EQ(item.Mode(), c.Mode);
  }
}

TEST_F(Sheduler, WritesJobTextsInTheLongTimeFormat) {
  EXPECT_EQ(TShedulerItem("1 8:00:00 18:00:00 2").ToText(), "1 8:00:00 18:00:00 2");
  // The default end loses its milliseconds in a format without them.
  EXPECT_EQ(TShedulerItem().ToText(), TShedulerItem::kDefaultText);
  TFormatSettings dashes;
  dashes.LongTimeFormat = "hh-nn-ss";
  dashes.TimeSeparator = '-';
  TScopedFormatSettings other(dashes);
  EXPECT_EQ(TShedulerItem("7 8-05-00 18-00-00 3").ToText(), "7 08-05-00 18-00-00 3");
}

TEST_F(Sheduler, CoversItsDayBothEdgesIncludedToTheMillisecond) {
  const TShedulerItem monday("1 8:00:00 18:00:00 2");
  EXPECT_FALSE(monday.Covers(WeekDay(1, 7, 59, 59, 999)));
  EXPECT_TRUE(monday.Covers(WeekDay(1, 8, 0, 0)));
  EXPECT_TRUE(monday.Covers(WeekDay(1, 18, 0, 0)));
  EXPECT_FALSE(monday.Covers(WeekDay(1, 18, 0, 0, 1)));
  // Arithmetic noise below half a millisecond does not move a moment off an edge.
  const TDateTime noise = 0.4 / kMSecsPerDay;
  EXPECT_TRUE(monday.Covers(WeekDay(1, 8, 0, 0) - noise));
  EXPECT_TRUE(monday.Covers(WeekDay(1, 18, 0, 0) + noise));
  EXPECT_FALSE(monday.Covers(WeekDay(1, 18, 0, 0, 1) - noise));
  EXPECT_FALSE(monday.Covers(WeekDay(2, 12, 0, 0)));
  EXPECT_TRUE(monday.Covers(WeekDay(1, 12, 0, 0) - 7)) << "every Monday counts";

  // Sunday to its last millisecond; a moment that rounds to midnight is Monday.
  // An end written as 23:59:59 is the end of the day (the long time format
  // drops the milliseconds of 23:59:59.999), so a job for the whole day leaves
  // no second before midnight in which the camera would be switched off.
  const TShedulerItem sunday("7 0:00:00 23:59:59 1");
  TShedulerItem wholeSunday;
  wholeSunday.SetDay(7);
  EXPECT_TRUE(sunday.Covers(WeekDay(7, 23, 59, 59)));
  EXPECT_TRUE(sunday.Covers(WeekDay(7, 23, 59, 59, 500)));
  EXPECT_TRUE(sunday.Covers(WeekDay(7, 23, 59, 59, 999)));
  EXPECT_EQ(Ms(TShedulerItem("7 23:59:59 1:00:00 1").EndTime()), Ms(23, 59, 59, 999));
  EXPECT_EQ(Ms(TShedulerItem("7 0:00:00 23:59:58 1").EndTime()), Ms(23, 59, 58));
  EXPECT_TRUE(wholeSunday.Covers(WeekDay(7, 23, 59, 59, 999)));
  EXPECT_EQ(Ms(TShedulerItem(wholeSunday.ToText()).EndTime()), Ms(23, 59, 59, 999))
      << "the default end survives being written and read";
  EXPECT_FALSE(wholeSunday.Covers(WeekDay(7, 23, 59, 59, 999) + 0.6 / kMSecsPerDay));
  EXPECT_TRUE(TShedulerItem().Covers(WeekDay(8, 0, 0, 0)));
}

TEST_F(Sheduler, AddingResolvesOverlapsSoTheLaterJobWins) {
  static const struct {
    std::vector<const char*> Jobs;
    const char* Expected;
  } cases[] = {
      // Split around a job of another mode.
      {{"1 8:00:00 18:00:00 2", "1 10:00:00 12:00:00 3"},
       "1 8:00:00-10:00:00 2, 1 12:00:00-18:00:00 2, 1 10:00:00-12:00:00 3"},
      // Jobs of one mode that touch or overlap become one.
      {{"1 8:00:00 12:00:00 2", "1 12:00:00 14:00:00 2"}, "1 8:00:00-14:00:00 2"},
      {{"1 12:00:00 14:00:00 2", "1 8:00:00 12:00:00 2"}, "1 8:00:00-14:00:00 2"},
      {{"1 8:00:00 12:00:00 2", "1 14:00:00 16:00:00 2", "1 11:00:00 15:00:00 2"},
       "1 8:00:00-16:00:00 2"},
      // Another mode shortens the job it cuts.
      {{"1 8:00:00 12:00:00 2", "1 10:00:00 14:00:00 3"},
       "1 8:00:00-10:00:00 2, 1 10:00:00-14:00:00 3"},
      {{"1 10:00:00 14:00:00 2", "1 8:00:00 12:00:00 3"},
       "1 12:00:00-14:00:00 2, 1 8:00:00-12:00:00 3"},
      // Covered jobs go; a job already covered by its own mode is dropped.
      {{"1 9:00:00 10:00:00 2", "1 11:00:00 12:00:00 3", "1 8:00:00 18:00:00 1"},
       "1 8:00:00-18:00:00 1"},
      {{"1 8:00:00 18:00:00 2", "1 10:00:00 12:00:00 2"}, "1 8:00:00-18:00:00 2"},
      // Other days are not touched.
      {{"2 8:00:00 18:00:00 2", "1 10:00:00 12:00:00 3"},
       "2 8:00:00-18:00:00 2, 1 10:00:00-12:00:00 3"},
      // A cut at an edge of the old job leaves no single-instant piece behind,
      // however often a window is given a new mode.
      {{"1 8:00:00 18:00:00 2", "1 8:00:00 12:00:00 3"},
       "1 12:00:00-18:00:00 2, 1 8:00:00-12:00:00 3"},
      {{"1 8:00:00 18:00:00 2", "1 8:00:00 18:00:00 3", "1 8:00:00 18:00:00 1"},
       "1 8:00:00-18:00:00 1"},
  };
  for (const auto& c : cases) {
    TShedulerItems items;
    std::string trace;
    for (const char* job : c.Jobs) {
      Add(items, job);
      trace += std::string(job) + "; ";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(Describe(items), c.Expected);
  }
}

TEST_F(Sheduler, CurrentModeIsTheFirstCoveringJobInListOrder) {
  TDateTime now = WeekDay(1, 9, 0, 0);
  TSheduler sheduler([&] { return now; });
  EXPECT_FALSE(sheduler.Active());
  EXPECT_EQ(sheduler.CurrentMode(), 0) << "no job keeps the camera off";

  Add(sheduler.Items(), "1 8:00:00 18:00:00 2");
  Add(sheduler.Items(), "1 10:00:00 12:00:00 3");
  Add(sheduler.Items(), "7 22:00:00 23:59:59 1");
  static const struct {
    TDateTime Moment;
    int Mode;
  } cases[] = {
      {WeekDay(1, 9, 0, 0), 2},
      {WeekDay(1, 10, 0, 0), 2},  // shared edge: 8:00-10:00 comes first
      {WeekDay(1, 10, 0, 0, 1), 3},
      {WeekDay(1, 12, 0, 0), 2},  // 12:00-18:00 was appended before 10:00-12:00
      {WeekDay(1, 18, 0, 0, 1), 0},
      {WeekDay(7, 23, 59, 59), 1},
      {WeekDay(7, 23, 59, 59, 999), 1},  // the job runs to the end of the day
      {WeekDay(7, 21, 59, 59, 999), 0},
      {WeekDay(8, 9, 0, 0), 2},  // the next Monday
  };
  for (const auto& c : cases) {
    now = c.Moment;
    SCOPED_TRACE(DateTimeToStr(now));
    EXPECT_EQ(sheduler.CurrentMode(), c.Mode);
  }
}

TEST_F(Sheduler, LoadsJobsCountedByKeyNamesReadInOrder) {
  const std::string cam = Path("cam.cam");
  ASSERT_TRUE(kxtest::WriteFileBytes(
      cam,
      "[Camera]\r\nName=A\r\n[Sheduler]\r\nACTIVE=1\r\nJob0=1 8:00:00 18:00:00 2\r\n"
      "Job5=3 8:00:00 9:00:00 3\r\n"));
  TSheduler sheduler;
  Add(sheduler.Items(), "5 1:00:00 2:00:00 1");
  sheduler.LoadFromFile(cam);
  EXPECT_TRUE(sheduler.Active());
  // Two job keys read Job0 and Job1; Job1 is missing and gives the default job,
  // which the later-wins rule lays over Job0.
  EXPECT_EQ(Describe(sheduler.Items()), "1 0:00:00-23:59:59 0");

  ASSERT_TRUE(kxtest::WriteFileBytes(
      cam, "[Sheduler]\r\nActive=0\r\nJob1=2 8:00:00 9:00:00 3\r\nJob0=1 8:00:00 18:00:00 2\r\n"));
  sheduler.LoadFromFile(cam);
  EXPECT_FALSE(sheduler.Active());
  EXPECT_EQ(Describe(sheduler.Items()), "1 8:00:00-18:00:00 2, 2 8:00:00-9:00:00 3");

  // A missing file empties the list and keeps Active.
  sheduler.SetActive(true);
  sheduler.LoadFromFile(Path("missing.cam"));
  EXPECT_TRUE(sheduler.Active());
  EXPECT_EQ(sheduler.Items().Count(), 0);
}

TEST_F(Sheduler, SavingReplacesOnlyItsSection) {
  const std::string cam = Path("cam.cam");
  ASSERT_TRUE(kxtest::WriteFileBytes(
      cam, "[Camera]\r\nName=A\r\n[Sheduler]\r\nActive=0\r\nJob0=1 0:00:00 1:00:00 1\r\n"
           "Job1=2 0:00:00 1:00:00 1\r\nJob2=3 0:00:00 1:00:00 1\r\n[MotionDetector]\r\nRows=24\r\n"));
  TSheduler sheduler;
  sheduler.SetActive(true);
  Add(sheduler.Items(), "1 8:00:00 18:00:00 2");
  Add(sheduler.Items(), "7 10:00:00 12:00:00 3");
  sheduler.SaveToFile(cam);
  EXPECT_EQ(kxtest::ReadFileBytes(cam),
            "[Camera]\r\nName=A\r\n[MotionDetector]\r\nRows=24\r\n\r\n[Sheduler]\r\nActive=1\r\n"
            "Job0=1 8:00:00 18:00:00 2\r\nJob1=7 10:00:00 12:00:00 3\r\n");

  TSheduler loaded;
  loaded.LoadFromFile(cam);
  EXPECT_TRUE(loaded.Active());
  EXPECT_EQ(Describe(loaded.Items()), Describe(sheduler.Items()));

  // A new file is created; a folder that does not exist is an error.
  sheduler.SaveToFile(Path("new.cam"));
  EXPECT_EQ(TIniFile(Path("new.cam")).ReadString("Sheduler", "Job1", ""), "7 10:00:00 12:00:00 3");
  EXPECT_THROW(sheduler.SaveToFile(Path("no/such/folder.cam")), EIniFileException);
}

}  // namespace
