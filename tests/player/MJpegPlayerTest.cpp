/*
 * Plays recorded scenes through a TMJpegPlayer and checks which frames come out, in which order
 * and with what pauses. The fixture's handlers log frame numbers and progress reports, and a
 * shared play environment collects the pauses, so pace is compared as numbers instead of being
 * timed. A typical test writes a data file with its index, opens the pair, plays until the control
 * reports that it stopped, then compares the logs. Playback runs on its own thread and hands
 * frames over to the test's thread, so waiting has to let events through. The logs and the pause
 * list keep growing unless a test clears them or notes their length first.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <fstream>
#include <thread>

#include "JpegCodec.h"
#include "MJpegPlayer.h"
#include "PlayerFixture.h"

using namespace kxtest;

namespace {

// The fixture's name gives the suite its name; the control under test is TMJpegPlayer. Tests share
// the handlers set here, and a test that installs its own OnNewFrame has to fill FShown itself,
// because the new handler replaces the logging one.
class MJpegPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // Set before anything plays, so that the pauses of the first playback are in the list as well.
    FPlayer.SetPlayEnv(FEnv);
    // The position is read while the handler runs, so FShown keeps the number of the frame being
    // delivered, whatever position is set later.
    FPlayer.OnNewFrame = [this](TMJpegPlayer& Sender, const char*, int Size) {
      FShown.push_back(Sender.Position());
      FSizes.push_back(Size);
    };
    FPlayer.OnProgress = [this](TMJpegPlayer&, int P, int N) { FProgress.emplace_back(P, N); };
  }

  // Plays from Position at Step until playback ends by itself.
  std::vector<int> PlayToEnd(int From, double Step, bool Repeat = false) {
    // From has to lie within the frames. A position outside them is ignored, and playback would
    // then begin wherever the player happened to stand.
    FPlayer.SetPosition(From);
    FPlayer.SetStep(Step);
    // With Repeat on, playback that reaches one end goes on from the other, so the wait below
    // would run out instead of seeing an end.
    FPlayer.SetRepeatAfterPlay(Repeat);
    // Cleared after the positioning, so the result holds what playback delivered and nothing from
    // the setup.
    FShown.clear();
    FPlayer.Play();
    // A fatal assertion cannot be used in a function that returns a value. A wait that runs out is
    // recorded as a failure, and the frames logged so far are still returned for comparison.
    EXPECT_TRUE(WaitFor([&] { return !FPlayer.Playing(); }));
    return FShown;
  }

  QTemporaryDir FDir;
  // Held by the player too; tests read the pauses and hook OnPause through this pointer while the
  // player uses it.
  std::shared_ptr<TRecordingPlayEnv> FEnv = std::make_shared<TRecordingPlayEnv>();
  TMJpegPlayer FPlayer;
  std::vector<int> FShown;
  std::vector<int> FSizes;
  // Position and number of frames, in the order they were reported.
  std::vector<std::pair<int, int>> FProgress;
};

// Before any scene is opened the player stands on a built-in picture that counts as one frame, so
// position and frame count are both 1, not 0.
TEST_F(MJpegPlayer, StartsWithThePlaceholderAndDefaults) {
  EXPECT_EQ(FPlayer.Position(), 1);
  EXPECT_EQ(FPlayer.NumFrames(), 1);
  EXPECT_EQ(FPlayer.Step(), 1.0);
  EXPECT_FALSE(FPlayer.RepeatAfterPlay());
  EXPECT_TRUE(FPlayer.ShowTitles());
  EXPECT_EQ(FPlayer.TitlesFont().Name(), "Courier New");
  EXPECT_EQ(FPlayer.TitlesFont().Size(), 14);
  EXPECT_EQ(FPlayer.TitlesFont().Color(), clYellow);
  EXPECT_EQ(FPlayer.MotionDetector().Columns(), 128);
  EXPECT_EQ(FPlayer.MotionDetector().Rows(), 96);
  EXPECT_EQ(FPlayer.width(), 320);
  ASSERT_EQ(FPlayer.Bitmap().Width(), 320);
  // Seven bars: blue at the left, fuchsia at the right (pixels are blue, green, red).
  const uint8_t* top = FPlayer.Bitmap().ScanLine(120);
  // Seven bars across 320 pixels are about 46 pixels wide, so x = 20 lies in the first and x = 300
  // in the last, which begins near 274. A pixel takes three bytes, hence the factor 3.
  EXPECT_EQ(top[3 * 20 + 0], 255);
  EXPECT_EQ(top[3 * 20 + 2], 0);
  EXPECT_EQ(top[3 * 300 + 0], 255);
  EXPECT_EQ(top[3 * 300 + 2], 255);
  EXPECT_EQ(top[3 * 300 + 1], 0);
}

TEST_F(MJpegPlayer, OpensEitherFileAndShowsTheFirstFrameWithItsTime) {
  const std::string data = WriteScene(FDir, "scene", EvenFrames(5));
  const std::string index = SceneIndexFileName(data);
  // Both names of the pair lead to the same scene, and the player reports the data file and the
  // index file correctly whichever one it was given.
  for (const std::string& path : {data, index}) {
    FProgress.clear();
    ASSERT_TRUE(FPlayer.OpenScene(path));
    EXPECT_EQ(FPlayer.DataFileName(), data);
    EXPECT_EQ(FPlayer.IndexFileName(), index);
    // The recorder's last frame has no record after it and still counts.
    EXPECT_EQ(FPlayer.NumFrames(), 5);
    EXPECT_EQ(FPlayer.Position(), 1);
    EXPECT_EQ(FPlayer.LastFrameTime(), SceneTime(0));
    EXPECT_EQ(FPlayer.Bitmap().Width(), 64);
    EXPECT_EQ(FPlayer.Bitmap().Height(), 48);
    ASSERT_FALSE(FProgress.empty());
    // Opening reports progress by itself, so the display is right without a SetPosition. The last
    // report has to be the first frame of five.
    EXPECT_EQ(FProgress.back(), std::make_pair(1, 5));
  }
  FProgress.clear();
  FPlayer.SetPosition(5);
  // The frames are 100 ms apart starting at 0, so frame 5 was taken at (5 - 1) * 100 = 400 ms.
  EXPECT_EQ(FPlayer.LastFrameTime(), SceneTime(400));
  EXPECT_EQ(FProgress, (std::vector<std::pair<int, int>>{{5, 5}}));
  // Outside the frames, or the same position: nothing, not even progress.
  for (int p : {0, 6, 5}) FPlayer.SetPosition(p);
  // The one report left is that of the move to 5: 0 and 6 lie outside 1 to 5, and the second 5 is
  // where the player already stands.
  EXPECT_EQ(FProgress.size(), 1u);
  TIndexRecord record;
  ASSERT_TRUE(FPlayer.ReadIndexRecord(5, record));
  EXPECT_EQ(record.DateTime, SceneTime(400));
  // Records are numbered from 1 like the frames. The result tells whether the record was filled,
  // so it has to be checked before the record is used.
  EXPECT_FALSE(FPlayer.ReadIndexRecord(6, record));
}

TEST_F(MJpegPlayer, MissingFilesLeaveNoScene) {
  const std::string data = WriteScene(FDir, "scene", EvenFrames(2));
  ASSERT_TRUE(FPlayer.OpenScene(data));
  QFile::remove(AnsiToQString(SceneIndexFileName(data)));
  // A failed open also drops the scene that was open before: the player ends up with no scene and
  // no file name, not with the old one.
  EXPECT_FALSE(FPlayer.OpenScene(data));
  EXPECT_FALSE(FPlayer.SceneOpen());
  EXPECT_TRUE(FPlayer.DataFileName().empty());
  EXPECT_FALSE(FPlayer.OpenScene(QStringToAnsi(FDir.filePath("none.dat"))));
  EXPECT_FALSE(FPlayer.OpenScene(""));
}

TEST_F(MJpegPlayer, ReadsOrientationAndCaptionAndDrawsTitlesIntoThePicture) {
  std::vector<TTestFrame> frames = {{0, "", kOrientationNormal, 320, 240},
                                    {100, "Камера 1\r\nВход\r\n", kOrientationTurned, 320, 240},
                                    {200, "", kOrientationNormal, 320, 240}};
  // The source text is UTF-8 while scenes hold captions in the ANSI code page, so they are
  // converted before writing. The expected caption below goes through the same conversion.
  for (auto& f : frames) f.Caption = QStringToAnsi(QString::fromUtf8(f.Caption.c_str()));
  const std::string data = WriteScene(FDir, "meta", frames);
  // Set before opening, because opening already draws the titles into the first frame.
  FPlayer.SetTitlesRect({0, 0, 160, 120});
  ASSERT_TRUE(FPlayer.OpenScene(data));
  EXPECT_EQ(FPlayer.Orientation(), kOrientationNormal);
  EXPECT_EQ(FPlayer.RotateAngle(), 0);

  // The same frame decoded bare, to see what the titles changed.
  std::string bytes;
  {
    // A separate reader fetches the JPEG bytes of frame 2 without going through the player, so no
    // titles are drawn on them. The block ends its use of the file before the player moves on.
    TPlayerScene scene;
    ASSERT_EQ(scene.Open(data), TSceneOpenResult::Ok);
    TDateTime t;
    ASSERT_TRUE(scene.ReadFrame(2, bytes, t));
  }
  TCamImage bare;
  ASSERT_TRUE(bare.LoadFromJpeg(bytes.data(), bytes.size()));

  FPlayer.SetPosition(2);
  // The caption was written with a line break at its end and comes back without it; the break
  // between the two lines stays.
  EXPECT_EQ(FPlayer.Caption(), QStringToAnsi(QString::fromUtf8("Камера 1\r\nВход")));
  EXPECT_EQ(FPlayer.Orientation(), kOrientationTurned);
  EXPECT_EQ(FPlayer.RotateAngle(), 180);
  // Reads the player's bitmap at the time of the call, so the same check serves again after the
  // titles are switched off.
  auto differs = [&](int X, int Y) {
    const uint8_t* a = FPlayer.Bitmap().ScanLine(239 - Y) + 3 * X;
    const uint8_t* b = bare.ScanLine(239 - Y) + 3 * X;
    return !std::equal(a, a + 3, b);
  };
  // Inside the titles rectangle the picture is darkened; outside it is the frame itself.
  EXPECT_TRUE(differs(50, 100));
  EXPECT_FALSE(differs(200, 200));
  // The turn stays for later frames.
  FPlayer.SetPosition(3);
  EXPECT_EQ(FPlayer.Orientation(), kOrientationNormal);
  EXPECT_EQ(FPlayer.RotateAngle(), 180);
  EXPECT_TRUE(FPlayer.Caption().empty());

  // Without titles the picture is the frame as decoded.
  FPlayer.SetShowTitles(false);
  // The player stands at frame 3, so this is a real move that draws frame 2 anew. Setting the
  // position it already had would have left the old picture, titles included.
  FPlayer.SetPosition(2);
  EXPECT_FALSE(differs(50, 100));
}

// Counts the pixel rows that hold yellow text instead of reading the text, so the result depends
// on how many lines were drawn and not on the exact shape of the letters.
TEST_F(MJpegPlayer, TitlesShowTheNewestLinesThatFit) {
  // Five lines; a rectangle with room for three shows the last two, room for five shows all.
  const std::string caption = "L1\r\nL2\r\nL3\r\nL4\r\nL5\r\n";
  const std::string data = WriteScene(FDir, "lines", {{0, caption, 1, 200, 200}, {100, "", 1, 200, 200}});
  TCamImage probe;
  probe.SetSize(10, 10);
  probe.SetFontEx("Courier New", 0, -19, 700, false, false, false);
  // Rectangles are sized in multiples of this measured height, because the pixel height of a line
  // depends on the fonts installed.
  const int line = probe.TextHeight("L1");
  auto darkRows = [&](int Lines) {
    // The extra half line keeps rounding from costing a line. With a line of 20 pixels, three
    // lines give a height of 70.
    FPlayer.SetTitlesRect({0, 0, 200, line * Lines + line / 2});
    // ShowFrame draws the frame again even though the player is already on it; SetPosition(1)
    // would do nothing and the new rectangle would not be seen.
    FPlayer.ShowFrame(1);
    // Rows in the rectangle where yellow text was drawn.
    int rows = 0;
    // Six line heights reach just past the largest rectangle, which is five and a half, and the
    // second limit keeps y inside the 200 rows of the picture.
    for (int y = 0; y < line * 6 && y < 200; ++y) {
      const uint8_t* row = FPlayer.Bitmap().ScanLine(199 - y);
      bool yellow = false;
      for (int x = 0; x < 200 && !yellow; ++x)
        yellow = row[3 * x + 2] > 200 && row[3 * x + 1] > 200 && row[3 * x] < 80;
      rows += yellow;
    }
    return rows;
  };
  ASSERT_TRUE(FPlayer.OpenScene(data));
  const int two = darkRows(3), five = darkRows(5);
  EXPECT_GT(two, 0);
  // Five lines against two give about 2.5 times the rows, between the limits of 2 and 3. Had three
  // lines been drawn in the small rectangle, the ratio would be about 1.7 and this check would
  // fail.
  EXPECT_GT(five, two * 2);
  EXPECT_LT(five, two * 3);
}

TEST_F(MJpegPlayer, PlaysForwardAtTheRecordedPace) {
  std::vector<TTestFrame> frames = EvenFrames(5);
  frames[2].AtMs = 150;      // 50 ms after frame 2
  frames[3].AtMs = 150;      // equal times: 20 ms
  frames[4].AtMs = 5000;     // a long gap: at most a second
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "pace", frames)));
  EXPECT_EQ(PlayToEnd(1, 1), (std::vector<int>{1, 2, 3, 4, 5}));
  // The pause after a frame is the distance to the next record, held between 20 and 1000 ms: 100 -
  // 0, 150 - 100, 0 raised to 20, 4850 cut to 1000. The last frame has no next record and gets 20.
  EXPECT_EQ(FEnv->Pauses(), (std::vector<int>{100, 50, 20, 1000, 20}));
  EXPECT_EQ(FPlayer.Position(), 5);
  EXPECT_EQ(FPlayer.LastFrameTime(), SceneTime(5000));
  EXPECT_EQ(FProgress.back(), std::make_pair(5, 5));
}

// Steps above 1 skip frames but keep the recorded pause, which is what makes them faster; a half
// step shows every frame and doubles the pause. A step beyond an end lands on the end frame: with
// step 4, 18 + 4 = 22 becomes 20.
TEST_F(MJpegPlayer, PlaysAtEachSpeedAndDirection) {
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "speeds", EvenFrames(20))));
  struct {
    int From;
    double Step;
    std::vector<int> Shown;
    int Pause;  // every pause but the last frame's
  } cases[] = {
      {1, 0.5, {}, 200},
      {20, -1, {}, 20},  // the last frame has no next record: the shortest pause
      {1, 2, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20}, 100},
      {2, 4, {2, 6, 10, 14, 18, 20}, 100},
      {20, -8, {20, 12, 4, 1}, 20},
      {17, 16, {17, 20}, 100},  // past the end: the last frame, then the end
      {2, -16, {2, 1}, 100},
  };
  for (auto& c : cases) {
    // An empty list stands for all twenty frames in the direction of the step: 1 to 20 forward, 21
    // - p backward, which is 20 down to 1.
    if (c.Shown.empty())
      for (int p = 1; p <= 20; ++p) c.Shown.push_back(c.Step > 0 ? p : 21 - p);
    // The pause list runs on across the cases, so its length now marks where this case's pauses
    // begin.
    const std::size_t before = FEnv->Pauses().size();
    EXPECT_EQ(PlayToEnd(c.From, c.Step), c.Shown) << c.Step;
    const std::vector<int> pauses = FEnv->Pauses();
    // One pause for each shown frame, the last one included, so the end comes after the last frame
    // has had its time on screen.
    ASSERT_EQ(pauses.size() - before, c.Shown.size()) << c.Step;
    // Every shown frame keeps the recorded pace (a second as long at half speed).
    EXPECT_EQ(pauses[before], c.Pause) << c.Step;
  }
}

// The end frame and the frame jumped to are both shown once per round: forward 3 is followed by 1,
// backward 1 by 3.
TEST_F(MJpegPlayer, RepeatJumpsToTheOtherEnd) {
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "repeat", EvenFrames(3))));
  for (double step : {1.0, -1.0}) {
    FShown.clear();
    FPlayer.SetStep(step);
    FPlayer.SetRepeatAfterPlay(true);
    FPlayer.Play();
    // More than seven frames may have arrived before the stop takes effect, so the comparison
    // below takes the first seven.
    ASSERT_TRUE(WaitFor([&] { return FShown.size() >= 7; }));
    FPlayer.Stop();
    const std::vector<int> want = step > 0 ? std::vector<int>{1, 2, 3, 1, 2, 3, 1} : std::vector<int>{3, 2, 1, 3, 2, 1, 3};
    EXPECT_EQ(std::vector<int>(FShown.begin(), FShown.begin() + 7), want) << step;
    FPlayer.SetPosition(3);  // backward starts from the end
  }
}

TEST_F(MJpegPlayer, BackwardAtTheFirstFrameEndsOrRepeats) {
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "back", EvenFrames(4))));
  EXPECT_EQ(PlayToEnd(1, -1), std::vector<int>{1});
  FPlayer.SetRepeatAfterPlay(true);
  FPlayer.SetStep(-1);
  FShown.clear();
  FPlayer.Play();
  ASSERT_TRUE(WaitFor([&] { return FShown.size() >= 2; }));
  FPlayer.Stop();
  // Started backward at frame 1, the player shows that frame before it jumps to frame 4; the jump
  // does not swallow the starting frame.
  EXPECT_EQ(std::vector<int>(FShown.begin(), FShown.begin() + 2), (std::vector<int>{1, 4}));
}

// Frames are shown on this thread while the playback thread waits for that to happen. A Stop that
// merely waited for the playback thread would leave the two waiting for each other.
TEST_F(MJpegPlayer, StopDuringAHandOffNeverDeadlocksAndShowsNothingAfter) {
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "stop", EvenFrames(3))));
  FPlayer.SetRepeatAfterPlay(true);
  for (int round = 0; round < 5; ++round) {
    FPlayer.Play();
    // The thread waits with its frame handed over, which nothing has shown yet.
    ASSERT_TRUE(SpinUntil([&] { return FPlayer.PlayThread()->PendingFrames() == 1; }));
    const std::size_t shown = FShown.size();
    // Stop has to release the playback thread from its wait and also discard the pending frame,
    // which would otherwise still be shown afterwards.
    FPlayer.Stop();
    EXPECT_FALSE(FPlayer.Playing());
    // Gives a frame left in the event queue its chance to appear, so the unchanged count below
    // means that none was left.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(FShown.size(), shown);
  }
  // Stopping from the frame handler itself ends playback after that frame.
  FShown.clear();
  FPlayer.OnNewFrame = [this](TMJpegPlayer& Sender, const char*, int) {
    FShown.push_back(Sender.Position());
    // Compared with == so that Stop is called once, from inside the handler, while the playback
    // thread still waits for this very frame.
    if (FShown.size() == 2) Sender.Stop();
  };
  FPlayer.Play();
  ASSERT_TRUE(WaitFor([&] { return !FPlayer.Playing(); }));
  QApplication::processEvents();
  EXPECT_EQ(FShown.size(), 2u);

  // That stop, carried out after the frame, never ends a playback started in between.
  FPlayer.SetStep(0);  // the new playback stays
  // Play raises the number by one, so the coming playback's number is known before its first frame
  // arrives.
  const std::uint64_t first = FPlayer.PlaybackNumber() + 1;
  FPlayer.OnNewFrame = [&](TMJpegPlayer& Sender, const char*, int) {
    // Reacts to the first playback alone; without this the restarted playback would stop and
    // restart itself again.
    if (Sender.PlaybackNumber() != first) return;
    // Queued ahead of the Stop that follows, so the restart runs first and the late end of the old
    // playback meets a newer one. That is the order the playback number has to withstand.
    QMetaObject::invokeMethod(&Sender, [&Sender] { Sender.Stop(); Sender.Play(); }, Qt::QueuedConnection);
    Sender.Stop();
  };
  FPlayer.Play();
  ASSERT_TRUE(WaitFor([&] { return FPlayer.PlaybackNumber() == first + 1; }));
  // Lets the late end arrive before the state is checked.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(FPlayer.Playing());
}

TEST_F(MJpegPlayer, AStepOfZeroPausesWithoutSpinning) {
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "zero", EvenFrames(4))));
  FPlayer.SetStep(0);
  FShown.clear();
  FPlayer.Play();
  ASSERT_TRUE(WaitFor([&] { return FShown.size() == 1; }));
  // Nothing more happens, however long the thread has.
  for (int i = 0; i < 50; ++i) QApplication::processEvents();
  EXPECT_EQ(FShown.size(), 1u);
  // The thread waits for a change instead of pausing over and over, so not a single pause was
  // asked for.
  EXPECT_TRUE(FEnv->Pauses().empty());
  // A position set while paused is shown.
  FPlayer.SetPosition(3);
  ASSERT_TRUE(WaitFor([&] { return FShown.size() == 2; }));
  EXPECT_EQ(FShown.back(), 3);
  // A step resumes from the frame on show, without showing it again.
  FPlayer.SetStep(1);
  ASSERT_TRUE(WaitFor([&] { return !FPlayer.Playing(); }));
  // Frame 3 was shown while paused and is not repeated after the step is set, so playback goes on
  // with 4 and ends there.
  EXPECT_EQ(FShown, (std::vector<int>{1, 3, 4}));
}

// A control whose test can deliver the end of a given playback.
class TDonePlayer : public TMJpegPlayer {
 public:
  using TMJpegPlayer::PlayDone;
};

// The end of a playback reaches the control later, through the event queue, and carries the
// playback's number. An end whose number is not the current one has to be ignored.
TEST_F(MJpegPlayer, TheEndOfAnEarlierPlaybackNeverStopsANewerOne) {
  // A player of its own, without the fixture's logging handlers, because PlayDone is reachable in
  // the derived class.
  TDonePlayer player;
  player.SetPlayEnv(FEnv);
  ASSERT_TRUE(player.OpenScene(WriteScene(FDir, "done", EvenFrames(3))));
  player.SetStep(0);  // keeps the thread alive
  player.Play();
  const std::uint64_t first = player.PlaybackNumber();
  player.Stop();
  player.Play();
  ASSERT_GT(player.PlaybackNumber(), first);
  player.PlayDone(first);
  EXPECT_TRUE(player.Playing());
  player.PlayDone(player.PlaybackNumber());
  EXPECT_FALSE(player.Playing());
}

TEST_F(MJpegPlayer, AnEmptyIndexCountsNoFramesOfItsOwn) {
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "full", EvenFrames(5))));
  ASSERT_EQ(FPlayer.NumFrames(), 5);
  const std::string data = QStringToAnsi(FDir.filePath("empty")) + ".dat";
  ASSERT_TRUE(WriteFileBytes(data, TestJpeg(1)));
  ASSERT_TRUE(WriteFileBytes(SceneIndexFileName(data), ""));
  ASSERT_TRUE(FPlayer.OpenScene(data));
  // An empty index is a valid scene of no frames, unlike a missing one, which makes the open fail.
  // The count of the scene opened before must not linger.
  EXPECT_EQ(FPlayer.NumFrames(), 0);
  FPlayer.Play();
  // With nothing to show, playback still has to end by itself.
  ASSERT_TRUE(WaitFor([&] { return !FPlayer.Playing(); }));
}

TEST_F(MJpegPlayer, ARebuiltIndexOfOneRecordShowsTheOnlyFrame) {
  const std::string jpeg = TestJpeg(3, 48, 32);
  const std::string data = QStringToAnsi(FDir.filePath("one")) + ".dat";
  ASSERT_TRUE(WriteFileBytes(data, jpeg));
  // The record holds the JPEG's size, so it marks where the frame ends. A recorder's record marks
  // where its frame starts, 0 for the first. One record gives one frame either way, and the player
  // has to tell the two kinds apart.
  ASSERT_TRUE(WriteFileBytes(SceneIndexFileName(data), IndexRecordBytes(SceneTime(7), jpeg.size())));
  ASSERT_TRUE(FPlayer.OpenScene(data));
  EXPECT_EQ(FPlayer.NumFrames(), 1);
  EXPECT_EQ(FPlayer.Bitmap().Width(), 48);
  EXPECT_EQ(FPlayer.LastFrameTime(), SceneTime(7));
  // Played, it shows the frame once and ends.
  EXPECT_EQ(PlayToEnd(1, 1), std::vector<int>{1});
  // The recorder's single record starts its frame.
  const std::string recorded = WriteScene(FDir, "rec1", EvenFrames(1));
  ASSERT_TRUE(FPlayer.OpenScene(recorded));
  EXPECT_EQ(FPlayer.NumFrames(), 1);
  EXPECT_EQ(FPlayer.Bitmap().Width(), 64);
}

TEST_F(MJpegPlayer, DamagedIndexesShowNothingForTheirFramesAndNeverReadOutOfRange) {
  std::string data;
  std::vector<std::int64_t> offsets;
  for (int i = 0; i < 4; ++i) {
    // Taken before the record is appended, so it is the frame's start; the fourth is the one the
    // last index record uses.
    offsets.push_back(static_cast<std::int64_t>(data.size()));
    data += FrameRecord(TestJpeg(i + 1), "<FrameData></FrameData>");
  }
  const std::string path = QStringToAnsi(FDir.filePath("damaged")) + ".dat";
  ASSERT_TRUE(WriteFileBytes(path, data));
  // Record 1 points backwards, record 2 beyond the file, record 3 at a huge
  // offset; only frame 4 (from a good record to the end) remains.
  std::string index = IndexRecordBytes(SceneTime(0), offsets[0]) + IndexRecordBytes(SceneTime(1), -5) +
                      IndexRecordBytes(SceneTime(2), std::int64_t(1) << 40) +
                      IndexRecordBytes(SceneTime(3), std::int64_t(1) << 62) +
                      IndexRecordBytes(SceneTime(4), offsets[3]);
  // The four extra bytes do not make up a record, so the count stays at 5.
  ASSERT_TRUE(WriteFileBytes(SceneIndexFileName(path), index + "tail"));
  ASSERT_TRUE(FPlayer.OpenScene(path));
  EXPECT_EQ(FPlayer.NumFrames(), 5);
  // A frame runs from its record to the next one. Frame 1 would end at -5, frames 2 to 4 start at
  // unusable offsets, and frame 5 runs from a good offset to the end of the file.
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(FPlayer.ShowFrame(k)) << k;
  EXPECT_TRUE(FPlayer.ShowFrame(5));
  EXPECT_EQ(PlayToEnd(1, 1), std::vector<int>{5});
  // Every position still paused, so a damaged scene never spins.
  EXPECT_EQ(FEnv->Pauses().size(), 5u);
}

// All four pairs have to open: bad contents cost frames, not the scene. The cases run through
// ShowFrame and through playback, since both read the damaged data.
TEST_F(MJpegPlayer, HostileAndTruncatedFilesOpenAndPlayWithoutHarm) {
  const std::string good = WriteScene(FDir, "good", EvenFrames(3));
  std::string bytes = ReadFileBytes(good);
  struct {
    const char* Name;
    std::string Data;
    std::string Index;
  } cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2), ReadFileBytes(SceneIndexFileName(good))},
      {"noise", std::string(5000, '\xFF'), ReadFileBytes(SceneIndexFileName(good))},
      {"empty", "", ReadFileBytes(SceneIndexFileName(good))},
      {"short-index", bytes, std::string(15, '\x7F')},
  };
  for (const auto& c : cases) {
    const std::string path = QStringToAnsi(FDir.filePath(c.Name)) + ".dat";
    ASSERT_TRUE(WriteFileBytes(path, c.Data));
    ASSERT_TRUE(WriteFileBytes(SceneIndexFileName(path), c.Index));
    ASSERT_TRUE(FPlayer.OpenScene(path)) << c.Name;
    // Runs from 0 to one past the count on purpose, so both positions just outside the frames are
    // tried too.
    for (int k = 0; k <= FPlayer.NumFrames() + 1; ++k) FPlayer.ShowFrame(k);
    FPlayer.SetRepeatAfterPlay(false);
    FPlayer.Play();
    EXPECT_TRUE(WaitFor([&] { return !FPlayer.Playing(); })) << c.Name;
  }
}

TEST_F(MJpegPlayer, AFrameThatIsNoPictureLeavesThePictureAsItWas) {
  // Frame 2 holds titles and no decodable picture.
  const std::string text = BuildMetadataText(true, "Cam\r\n", 1, SceneTime(0));
  const std::string good = FrameRecord(TestJpeg(1, 64, 48), text);
  // Begins with the JPEG start marker and carries readable titles, but noise follows where the
  // picture should be. The titles can be read although nothing can be decoded.
  const std::string bad = std::string("\xFF\xD8") + BuildMetadataSegment(text) + "noise";
  const std::string path = QStringToAnsi(FDir.filePath("nopicture")) + ".dat";
  ASSERT_TRUE(WriteFileBytes(path, good + bad + good));
  ASSERT_TRUE(WriteFileBytes(SceneIndexFileName(path), IndexRecordBytes(SceneTime(0), 0) +
                                                           IndexRecordBytes(SceneTime(1), good.size()) +
                                                           IndexRecordBytes(SceneTime(2), good.size() + bad.size())));
  // A rectangle inside the picture makes a change visible if titles were drawn a second time over
  // the picture left on show.
  FPlayer.SetTitlesRect({0, 0, 30, 30});
  ASSERT_TRUE(FPlayer.OpenScene(path));
  // A copy of the pixel bytes, because the bitmap itself may be drawn over by the next frame.
  const std::string before(reinterpret_cast<const char*>(FPlayer.Bitmap().Bits()), FPlayer.Bitmap().ImageSize());
  // The frame counts as shown because its bytes could be read; that it has no picture shows in the
  // unchanged bitmap, not in the result.
  EXPECT_TRUE(FPlayer.ShowFrame(2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(FPlayer.Bitmap().Bits()), FPlayer.Bitmap().ImageSize()), before);
  // Played, the same.
  EXPECT_EQ(PlayToEnd(1, 1), (std::vector<int>{1, 2, 3}));
  // Playback left the player at frame 3, so this draws frame 1 anew and gives the picture that
  // frame 2 must leave alone.
  FPlayer.SetPosition(1);
  const std::string first(reinterpret_cast<const char*>(FPlayer.Bitmap().Bits()), FPlayer.Bitmap().ImageSize());
  FPlayer.SetStep(1);
  FShown.clear();
  std::string afterBad;
  FPlayer.OnNewFrame = [&](TMJpegPlayer& Sender, const char*, int) {
    FShown.push_back(Sender.Position());
    // Copied inside the handler, because frame 3 replaces the picture before playback ends.
    if (Sender.Position() == 2)
      afterBad.assign(reinterpret_cast<const char*>(Sender.Bitmap().Bits()), Sender.Bitmap().ImageSize());
  };
  FPlayer.Play();
  ASSERT_TRUE(WaitFor([&] { return !FPlayer.Playing(); }));
  EXPECT_EQ(afterBad, first);
}

TEST_F(MJpegPlayer, ASceneStillRecordedShowsItsNewFrames) {
  const std::string data = WriteScene(FDir, "growing", EvenFrames(2));
  // Opens the finished pair again to append to it. It is shared so that the pause hook can hold on
  // to it.
  auto scene = std::make_shared<TScene>(data, SceneIndexFileName(data));
  ASSERT_TRUE(FPlayer.OpenScene(data));
  ASSERT_EQ(FPlayer.NumFrames(), 2);
  // The recorder appends two frames while the first frame's pause runs.
  std::atomic<int> written{0};
  // Runs during a pause of the playback, beside the test's own thread, which is why the flag is
  // atomic.
  FEnv->OnPause = [scene, &written](int) {
    // exchange returns the earlier value, so the first pause writes the frames and later ones go
    // straight back.
    if (written.exchange(1) != 0) return;
    for (int i = 0; i < 2; ++i) {
      const std::string jpeg = TestJpeg(10 + i);
      // Frames 3 and 4 continue the 100 ms spacing of the first two: 200 and 300 ms.
      scene->WriteFrame(jpeg.data(), jpeg.size(), SceneTime(200 + 100 * i));
    }
  };
  EXPECT_EQ(PlayToEnd(1, 1), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(FPlayer.NumFrames(), 4);
  // The hook refers to a local variable and keeps the scene alive, so it is taken out before the
  // test returns.
  FEnv->OnPause = nullptr;
}

}  // namespace

namespace {

// The expected picture is built with the image class's own scaling and turning, then compared with
// the painted control pixel by pixel. No difference is allowed, so a change in either way of
// scaling shows up here.
TEST_F(MJpegPlayer, PaintsThePictureScaledAsTheImageScalesIt) {
  ASSERT_TRUE(FPlayer.OpenScene(WriteScene(FDir, "paint", {{0, "", 1, 100, 70}, {100, "", 1, 100, 70}})));
  FPlayer.resize(250, 190);
  TCamImage expected;
  expected.SetSize(250, 190);
  FPlayer.Bitmap().ResizeTo(expected);
  const QImage painted = FPlayer.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(painted.size(), QSize(250, 190));
  // Counting instead of asserting per pixel yields one failure that tells how much differs, not
  // thousands.
  int differing = 0;
  for (int y = 0; y < 190; ++y)
    for (int x = 0; x < 250; ++x)
      differing += painted.pixel(x, y) != (expected.Surface().pixel(x, y) | 0xFF000000u);
  EXPECT_EQ(differing, 0);
  // Turned, the picture takes the other road: scaled, then turned about the centre.
  FPlayer.SetRotateAngle(180);
  // (125, 95) is the centre of 250 x 190. The picture already scaled is turned, in the same order
  // as the control does it.
  expected.Rotate(125, 95, 180);
  const QImage turned = FPlayer.grab().toImage().convertToFormat(QImage::Format_RGB32);
  differing = 0;
  for (int y = 0; y < 190; ++y)
    for (int x = 0; x < 250; ++x)
      differing += turned.pixel(x, y) != (expected.Surface().pixel(x, y) | 0xFF000000u);
  EXPECT_EQ(differing, 0);
}

}  // namespace
