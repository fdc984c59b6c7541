/*
 * Checks when a camera writes the pictures it gets, into which scene file, and when it stops. The
 * recording tests set the clock and hand pictures over one at a time, then compare counters and
 * log lines and read closed scenes back from disk. A scene has to be closed or recording stopped
 * before its frame times are read. The schedule tests use no pictures: they set one job, run the
 * timer tick and look at the connection, recording and motion detection it leaves behind.
 */
#include "CameraTestSupport.h"

#include "ArchiveFormat.h"
#include "CamImage.h"
#include "CamSim.h"
#include "HTTPInputThread.h"
#include "MotionDetector.h"
#include "PreRecordingBuffer.h"
#include "Scene.h"
#include "SceneReader.h"
#include "Sheduler.h"

namespace {

using camtest::Ansi;
using camtest::CameraTest;

// Pictures handed to the camera as the reader would, at moments the test sets.
// Picture 0 again and again shows no motion; another picture after it does.
class CamRecording : public CameraTest {
 protected:
  std::vector<std::string> Pictures = camsim::MakePictures(160, 120, 75, 4);
  // The decoded pictures, in the order of Pictures. Frames point at them, so they stay here for
  // the whole test.
  std::vector<std::unique_ptr<TCamImage>> Images;
  // Counts only the reports with true; a report with false adds 0.
  int RecordingTrue = 0;

  void SetUp() override {
    CameraTest::SetUp();
    for (const std::string& picture : Pictures) {
      Images.push_back(std::make_unique<TCamImage>());
      ASSERT_TRUE(Images.back()->LoadFromJpeg(picture.data(), picture.size()));
    }
    // Switched on before the callback is set, and this writes the first "Запись запущена" line,
    // which later tests count.
    Cam->SetEnableRecording(true);
    Cam->OnRecording = [this](TIPCamCore&, bool Status) { RecordingTrue += Status; };
  }
  // Moves the clock to Ms after the start, then hands picture K over.
  void Feed(std::int64_t Ms, int K) {
    // Ms counts from Start and not from the previous picture, so Feed(3600000, 0) means 11:00:00
    // whatever came before.
    Env->Clock = IncMilliSecond(Start, Ms);
    TCamFrame frame;
    frame.Data = reinterpret_cast<const std::uint8_t*>(Pictures[K].data());
    frame.Length = int(Pictures[K].size());
    frame.Width = 160;
    frame.Height = 120;
    frame.Image = Images[K].get();
    Cam->DoNewFrame(frame);
  }
  // What one picture takes up in the room check: its JPEG bytes and 16 more.
  std::int64_t PictureBytes(int K) const { return std::int64_t(Pictures[K].size()) + 16; }
  // The times of the frames of the scene whose data file is DataFileName.
  std::vector<std::int64_t> SceneFrameTimes(const std::string& DataFileName) {
    TSceneReader reader;
    EXPECT_EQ(reader.Open(DataFileName), TSceneOpenResult::Ok) << DataFileName;
    std::vector<std::int64_t> times;
    std::string bytes;
    // Frames are numbered from 1, so the last one is FrameCount() itself. Times come back as
    // milliseconds after Start, the same numbers that Feed takes.
    for (std::int64_t k = 1; k <= reader.FrameCount(); ++k) {
      TDateTime time = 0;
      EXPECT_TRUE(reader.ReadFrame(k, bytes, &time));
      times.push_back(MilliSecondsBetween(Start, time));
    }
    return times;
  }
  std::string SceneFile(const char* Name) const {
    return Root + "storage/Camera/2026-12-14/" + Name + ".dat";
  }

  // SceneFile spells this day out in its folder name, so the two have to change together.
  const TDateTime Start = EncodeDateTime(2026, 12, 14, 10, 0, 0, 0);
};

TEST_F(CamRecording, WithoutMotionDetectionEveryNthPictureIsWrittenCountingDroppedOnes) {
  Cam->SetRecordEveryFrame(3);
  Feed(0, 0);
  Feed(100, 0);
  Cam->DoFrameDropped(nullptr, 10);  // the third picture, dropped
  // The dropped picture counted as the third, so these are numbers 4 to 9, at 400 to 900 ms. The
  // scene is named after the first one written, at 600 ms, and not after the first received.
  for (int i = 4; i <= 9; ++i) Feed(i * 100, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 2);  // the 6th and the 9th
  EXPECT_EQ(RecordingTrue, 2);
  ASSERT_NE(Cam->Scene(), nullptr);
  EXPECT_EQ(Cam->Scene()->DataFileName(), SceneFile("10-00-00 (600)"));
  EXPECT_TRUE(LogHasPrefix("Создана новая сцена "));
  Cam->StopRecording();
  EXPECT_EQ(SceneFrameTimes(SceneFile("10-00-00 (600)")), (std::vector<std::int64_t>{600, 900}));
  EXPECT_EQ(LogCount("Запись остановлена"), 1);
}

TEST_F(CamRecording, SkippedPicturesAlsoSkipThePreRecordingBuffer) {
  Cam->SetMotionDetection(true);
  Cam->SetRecordEveryFrame(3);
  Feed(0, 0);
  Feed(100, 0);
  EXPECT_EQ(Cam->PreRecordingBuffer().Count(), 0);
  EXPECT_FALSE(Cam->PreRecording());
  // The third picture is the first one that counts, so it alone reaches the buffer.
  Feed(200, 0);
  EXPECT_EQ(Cam->PreRecordingBuffer().Count(), 1);
  EXPECT_TRUE(Cam->PreRecording());
  Feed(300, 0);
  EXPECT_FALSE(Cam->Recording());
}

TEST_F(CamRecording, AlarmFlushesTheBufferIntoASceneNamedAfterItsOldestPicture) {
  Cam->SetMotionDetection(true);
  for (int t = 0; t <= 10000; t += 500) Feed(t, 0);  // ten quiet seconds
  EXPECT_EQ(Cam->PreRecordingBuffer().Count(), 5);  // 8000 .. 10000: two seconds
  EXPECT_EQ(Cam->Scene(), nullptr);
  Feed(10500, 1);  // motion
  ASSERT_TRUE(Cam->Motion());
  ASSERT_NE(Cam->Scene(), nullptr);
  EXPECT_EQ(Cam->Scene()->DataFileName(), SceneFile("10-00-08 (000)"));
  EXPECT_EQ(Cam->PreRecordingBuffer().Count(), 0);
  // The five buffered pictures and the one with motion.
  EXPECT_EQ(Cam->RecordFramesCount(), 6);
  EXPECT_EQ(Cam->RecordConnectionFramesCount(), 6);
  EXPECT_TRUE(Cam->Recording());
  EXPECT_FALSE(Cam->PreRecording());

  // Post-alarm: quiet pictures up to 2000 ms after the last motion are written.
  Feed(11500, 1);
  // Picture 1 again is no motion, so the last motion stays at 10500, and 12500 is exactly 2000 ms
  // after it: still written.
  Feed(12500, 1);
  EXPECT_EQ(Cam->RecordFramesCount(), 8);
  Feed(12501, 1);  // one millisecond later: into the buffer
  EXPECT_EQ(Cam->RecordFramesCount(), 8);
  EXPECT_TRUE(Cam->PreRecording());
  EXPECT_FALSE(Cam->Recording());
  EXPECT_EQ(Cam->PreRecordingBuffer().Count(), 1);

  // The picture of 12501 stays in the buffer, so the closed scene ends with 12500.
  Cam->CloseScene();
  EXPECT_EQ(SceneFrameTimes(SceneFile("10-00-08 (000)")),
            (std::vector<std::int64_t>{8000, 8500, 9000, 9500, 10000, 10500, 11500, 12500}));
  EXPECT_TRUE(LogHasPrefix("Сцена закрыта "));
}

TEST_F(CamRecording, WithoutPreAlarmQuietPicturesGoNowhere) {
  Cam->SetMotionDetection(true);
  Cam->SetUsePreAlarmRecordingTime(false);
  Feed(0, 0);
  Feed(100, 0);
  EXPECT_EQ(Cam->PreRecordingBuffer().Count(), 0);
  EXPECT_FALSE(Cam->PreRecording());
  Feed(200, 1);
  EXPECT_EQ(Cam->RecordFramesCount(), 1);
}

TEST_F(CamRecording, DurationLimitReopensWithTheSamePicture) {
  // In minutes: 60 are 3600000 ms, so a picture at 3599999 still fits. The one at the limit goes
  // only into the new scene, so none is lost or written twice.
  Cam->SetMaxSceneDuration(60);
  Feed(0, 0);
  Feed(3599999, 0);
  ASSERT_NE(Cam->Scene(), nullptr);
  EXPECT_EQ(Cam->Scene()->DataFileName(), SceneFile("10-00-00 (000)"));
  Feed(3600000, 0);
  ASSERT_NE(Cam->Scene(), nullptr);
  EXPECT_EQ(Cam->Scene()->DataFileName(), SceneFile("11-00-00 (000)"));
  Cam->CloseScene();
  EXPECT_EQ(SceneFrameTimes(SceneFile("10-00-00 (000)")),
            (std::vector<std::int64_t>{0, 3599999}));
  EXPECT_EQ(SceneFrameTimes(SceneFile("11-00-00 (000)")), (std::vector<std::int64_t>{3600000}));
}

TEST_F(CamRecording, NoMotionIntervalClosesEvenWithinThePostAlarmTime) {
  Cam->SetMotionDetection(true);
  Cam->SetUseNoMotionInterval(true);
  Cam->SetNoMotionInterval(5);
  // Longer than the five seconds without motion, so the interval runs out while post-alarm
  // recording still goes on.
  Cam->SetPostAlarmRecordingTime(10000);
  Cam->SetUsePreAlarmRecordingTime(false);
  Feed(0, 0);
  Feed(1000, 1);  // motion at 1000
  // 4999 ms after the motion, one short of the interval: the scene stays open.
  Feed(5999, 1);
  EXPECT_EQ(Cam->Scene()->DataFileName(), SceneFile("10-00-01 (000)"));
  Feed(6000, 1);  // five seconds without motion: closed, and reopened by post-alarm
  ASSERT_NE(Cam->Scene(), nullptr);
  EXPECT_EQ(Cam->Scene()->DataFileName(), SceneFile("10-00-06 (000)"));
  // The pictures of 1000, 5999 and 6000; the quiet one at 0 came before any motion.
  EXPECT_EQ(Cam->RecordFramesCount(), 3);
}

TEST_F(CamRecording, RoomCheckAndUnknownFreeSpace) {
  const std::int64_t x = PictureBytes(0);
  // Without a limit of its own the camera keeps 1048576 bytes free beyond the picture, and one
  // byte less already refuses it.
  Env->Free = 1048576 + x;  // exactly enough
  Feed(0, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 1);
  Env->Free = 1048576 + x - 1;  // too little: nothing written, the scene closed
  Feed(100, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 1);
  EXPECT_EQ(Cam->Scene(), nullptr);

  Cam->SetUseMinDiskFreeSpace(true);
  Cam->SetMinDiskFreeSpace(2 * 1048576);
  // The set minimum takes the place of the 1048576 bytes and is not added to them.
  Env->Free = 2 * 1048576 + x;
  Feed(200, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 2);
  Env->Free = 2 * 1048576 + x - 1;
  Feed(300, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 2);

  // Free space that cannot be read blocks nothing and is said once per scene.
  Env->Free.reset();
  Feed(400, 0);
  Feed(500, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 4);
  int said = 0;
  for (const auto& line : Log) said += line.rfind(Ansi("Не удалось определить свободное место"), 0) == 0;
  EXPECT_EQ(said, 1);

  // The camera's quota still applies then.
  Cam->SetUseMinDiskFreeSpace(false);
  Cam->SetUseMaxCameraUsedDiskSpace(true);
  Cam->SetMaxCameraUsedDiskSpace(1048576);
  // Used space and the picture together reach the quota exactly, which is allowed; one byte more
  // closes the scene. Free space is still unknown here.
  Cam->CamUsedSpace(1048576 - x);
  Feed(600, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 5);
  Cam->CamUsedSpace(1048576 - x + 1);
  Feed(700, 0);
  EXPECT_EQ(Cam->RecordFramesCount(), 5);
  EXPECT_EQ(Cam->Scene(), nullptr);
}

TEST_F(CamRecording, AFolderThatCannotBeWrittenRecordsNothingAndShowsPictures) {
  // A plain file stands where the record folder should be, so no folder can be made below it.
  ASSERT_TRUE(kxtest::WriteFileBytes(ToFsPath(Root + "blocked"), "x"));
  Cam->SetRecordDir(Root + "blocked");
  int bitmaps = 0;
  Cam->OnNewBitmap = [&](TIPCamCore&, TCamImage&) { ++bitmaps; };
  Feed(0, 0);
  Feed(100, 1);
  EXPECT_EQ(bitmaps, 2);
  EXPECT_EQ(Cam->RecordFramesCount(), 0);
  EXPECT_EQ(RecordingTrue, 0);
  EXPECT_FALSE(Cam->Recording());
  int said = 0;
  for (const auto& line : Log) said += line.rfind(Ansi("Не удалось записать кадр"), 0) == 0;
  // Two pictures failed to be written, but the log says so once.
  EXPECT_EQ(said, 1);
}

TEST_F(CamRecording, RecordFolderSettingsPassThroughOffAndBackToArmed) {
  Feed(0, 0);
  ASSERT_NE(Cam->Scene(), nullptr);
  // The trailing backslash comes out as a slash in the folder below. The change closes the scene
  // and starts recording again, hence one stop and two starts in the log, the first from SetUp.
  Cam->SetRecordDir(Root + "other\\");
  EXPECT_EQ(Cam->Scene(), nullptr);
  EXPECT_TRUE(Cam->EnableRecording());
  EXPECT_EQ(Cam->SceneRemover().RootFolder(), Root + "other/Camera/");
  Feed(100, 0);
  EXPECT_EQ(Cam->Scene()->DataFileName(), Root + "other/Camera/2026-12-14/10-00-00 (100).dat");
  EXPECT_EQ(LogCount("Запись остановлена"), 1);
  EXPECT_EQ(LogCount("Запись запущена"), 2);
}

TEST_F(CamRecording, SceneTakesTitlesAndOrientation) {
  // A turned camera writes its pictures as they come and notes the turn in the frame's metadata,
  // where the reader finds it.
  Cam->SetRotateAngle(180);
  Cam->SetRecordTitles(true);
  Cam->SetTitleLines({"Gate", "open"});
  Feed(0, 0);
  Cam->CloseScene();
  TSceneReader reader;
  ASSERT_EQ(reader.Open(SceneFile("10-00-00 (000)")), TSceneOpenResult::Ok);
  TFrameMetadata metadata;
  ASSERT_TRUE(reader.ReadMetadata(1, metadata));
  EXPECT_EQ(metadata.Orientation, kOrientationTurned);
  EXPECT_NE(metadata.Caption.find("Gate"), std::string::npos);
}

TEST_F(CamRecording, RemovalReportsAreLogged) {
  const std::string path = Root + "storage/Camera/x.dat";
  TSceneRemoval removal;
  // A bare pointer into path, which therefore has to outlive the calls.
  removal.Path = path.c_str();
  removal.Reason = srMinDiskFreeSpace;
  removal.Result = 0;
  Cam->CamSceneRemoved(removal);
  removal.Reason = srMaxSceneAge;
  removal.Result = 1;
  Cam->CamSceneRemoved(removal);
  // A report without a path is passed over: the log keeps its three lines.
  removal.Path = nullptr;
  Cam->CamSceneRemoved(removal);
  ASSERT_EQ(Log.size(), 3u);  // "Запись запущена" first
  EXPECT_EQ(Log[1], Ansi("Сцена ") + path +
                        Ansi(" не удалена. Причина удаления: На диске не осталось свободного места."));
  EXPECT_EQ(Log[2], Ansi("Сцена ") + path + Ansi(" удалена. Причина удаления: Файл устарел."));
}

// The schedule's modes at the tick.
class CamSchedule : public CameraTest {
 protected:
  // Replaces whatever jobs there were with a single one for nearly the whole Monday, so the next
  // tick finds just this mode.
  void SetMode(int Mode) {
    Cam->Sheduler().Items().Clear();
    Cam->Sheduler().SetActive(true);
    Cam->Sheduler().Items().Add(std::make_unique<TShedulerItem>(
        "1 0:00:00 23:59:59 " + std::to_string(Mode)));  // 2026-12-14 is a Monday
  }
};

TEST_F(CamSchedule, ModesConnectRecordAndDetectAtTheTick) {
  Cam->SetHost("127.0.0.1");
  Cam->SetPort(9);  // nobody answers: the camera stays connecting
  SetMode(3);
  Cam->DoTimer();
  EXPECT_TRUE(Cam->IsConnecting());
  EXPECT_TRUE(Cam->EnableRecording());
  EXPECT_TRUE(Cam->MotionDetection());
  EXPECT_TRUE(Cam->Thread()->DecodeFrames());  // the reader decodes for the detector
  EXPECT_EQ(LogCount("Запись запущена"), 1);
  EXPECT_EQ(LogCount("Запуск детектора движения..."), 1);

  // Mode 2 records without detecting, so the tick switches the detector off and leaves recording
  // on.
  SetMode(2);
  Cam->DoTimer();
  EXPECT_TRUE(Cam->EnableRecording());
  EXPECT_FALSE(Cam->MotionDetection());

  SetMode(1);  // already connecting: left alone
  Cam->DoTimer();
  EXPECT_TRUE(Cam->EnableRecording());

  SetMode(0);
  Cam->DoTimer();
  EXPECT_FALSE(Cam->IsConnecting());
  EXPECT_EQ(Cam->Thread(), nullptr);
  EXPECT_FALSE(Cam->EnableRecording());

  // From disconnected, mode 1 connects and switches off the recording that was set by hand. While
  // connecting, above, the same mode changed nothing.
  SetMode(1);
  Cam->SetEnableRecording(true);
  Cam->DoTimer();
  EXPECT_TRUE(Cam->IsConnecting());
  EXPECT_FALSE(Cam->EnableRecording());

  SetMode(5);
  // Disconnected first, so that a connection made by mode 5 would show.
  Cam->Disconnect();
  Cam->DoTimer();
  EXPECT_FALSE(Cam->IsConnecting());

  Cam->Sheduler().Items().Clear();  // active without a job: kept disconnected
  Cam->Connect();
  Cam->DoTimer();
  EXPECT_FALSE(Cam->IsConnecting());
}

}  // namespace
