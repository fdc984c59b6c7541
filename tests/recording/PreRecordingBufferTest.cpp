/*
 * Feeds frames of chosen sizes to a buffer that reads its time from the fixture's Clock, then
 * checks what remains by count, byte total and time of the first entry. Clock moves only through
 * Advance, so age limits are tested to the millisecond without waiting. The last test flushes the
 * entries into a TScene and reads them back from disk with a TSceneReader.
 */
#include "PreRecordingBuffer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Scene.h"
#include "SceneReader.h"
#include "SceneTestSupport.h"

namespace {

// A buffer on a clock the test moves by hand.
class PreRecordingBufferTest : public ::testing::Test {
 protected:
  TDateTime Clock = EncodeDateTime(2026, 5, 14, 23, 59, 59, 0);
  TPreRecordingBuffer Buffer{[this] { return Clock; }};

  void Add(std::size_t Size, char Fill = 'x') {
    const std::string frame(Size, Fill);
    Buffer.Add(frame.data(), frame.size());
  }
  void Advance(int MSecs) { Clock = IncMilliSecond(Clock, MSecs); }
};

TEST_F(PreRecordingBufferTest, EntriesOlderThanMaxDurationAreDroppedAtTheNextAdd) {
  // The default limit of 2000 ms is inclusive: an entry of exactly that age stays, one of 2001 ms
  // goes. The frame just added stays whatever the gap.
  const struct {
    int Age;
    int Kept;
  } cases[] = {{2000, 2}, {2001, 1}, {1, 2}, {60000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Age);
    // Clock is not set back between cases, so only the first one, 23:59:59 plus 2 s, crosses
    // midnight.
    Buffer.Clear();
    Add(10);
    const TDateTime first = Clock;
    Advance(c.Age);  // across midnight as well
    Add(20);
    EXPECT_EQ(Buffer.Count(), c.Kept);
    EXPECT_EQ(Buffer.Size(), c.Kept == 2 ? 30 : 20);
    EXPECT_EQ(Buffer.FirstEntryTime(), c.Kept == 2 ? first : Clock);
  }
}

TEST_F(PreRecordingBufferTest, SizeNeverPassesMaxSizePlusOneFrame) {
  Buffer.SetMaxSize(1048576);
  // Two frames make 800000 bytes and fit; a third would make 1200000, so from then on each Add
  // costs the oldest frame.
  for (int i = 0; i < 5; ++i) {
    Add(400000);
    EXPECT_LE(Buffer.Count(), 2);
    EXPECT_LE(Buffer.Size(), 1048576);
  }
  EXPECT_EQ(Buffer.Count(), 2);
  // A frame larger than MaxSize empties the buffer and stays alone.
  Add(1048577);
  EXPECT_EQ(Buffer.Count(), 1);
  EXPECT_EQ(Buffer.Size(), 1048577);
  Add(1);
  EXPECT_EQ(Buffer.Count(), 1);
  EXPECT_EQ(Buffer.Size(), 1);
}

TEST_F(PreRecordingBufferTest, NewLimitsInRangeEmptyTheBufferOthersAreIgnored) {
  const struct {
    bool Duration;  // MaxDuration, else MaxSize
    std::int64_t Value;
    std::int64_t After;
    bool Emptied;
  } cases[] = {
      {true, 500, 2000, false},           {true, 60001, 2000, false},
      {true, 2000, 2000, false},          {true, 3000, 3000, true},
      {true, 1000, 1000, true},           {false, 1048575, 33554432, false},
      {false, 33554432, 33554432, false}, {false, 1073741825, 33554432, false},
      {false, 1048576, 1048576, true},    {false, 1073741824, 1073741824, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Duration << " " << c.Value);
    // A fresh buffer gives each case the default limits, which a refused value must leave in
    // place. Setting the current value again also keeps the entry.
    TPreRecordingBuffer buffer([this] { return Clock; });
    buffer.Add("ab", 2);
    if (c.Duration)
      buffer.SetMaxDuration(static_cast<int>(c.Value));
    else
      buffer.SetMaxSize(c.Value);
    EXPECT_EQ(buffer.Count(), c.Emptied ? 0 : 1);
    EXPECT_EQ(c.Duration ? buffer.MaxDuration() : buffer.MaxSize(), c.After);
  }
}

TEST_F(PreRecordingBufferTest, FlushWritesEveryEntryWithItsOwnTimeOldestFirst) {
  QTemporaryDir dir;
  const std::string data = dir.path().toStdString() + "/scene.dat";
  std::vector<std::string> jpegs;
  std::vector<TDateTime> times;
  for (int i = 0; i < 3; ++i) {
    jpegs.push_back(kxtest::TestJpeg(i + 1));
    times.push_back(Clock);
    Buffer.Add(jpegs.back().data(), jpegs.back().size());
    Advance(300);
  }
  Buffer.FlushTo(nullptr);
  EXPECT_EQ(Buffer.Count(), 3) << "without a scene nothing happens";
  {
    TScene scene(data, SceneIndexFileName(data));
    Buffer.FlushTo(&scene);
    EXPECT_EQ(Buffer.Count(), 0);
    EXPECT_EQ(Buffer.Size(), 0);
  }
  TSceneReader reader;
  ASSERT_EQ(reader.Open(data), TSceneOpenResult::Ok);
  ASSERT_EQ(reader.FrameCount(), 3);
  std::string frame;
  for (int k = 1; k <= 3; ++k) {
    TDateTime time = 0;
    ASSERT_TRUE(reader.ReadFrame(k, frame, &time));
    // Only the tail is compared, without the JPEG's two-byte start marker: for a 100-byte JPEG in
    // a 150-byte frame, the 98 bytes from offset 52.
    EXPECT_EQ(frame.substr(frame.size() - jpegs[k - 1].size() + 2), jpegs[k - 1].substr(2));
    EXPECT_EQ(time, times[k - 1]);
  }
}

}  // namespace
