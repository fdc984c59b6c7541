/*
 * Drives a camera core against a simulated camera on loopback and checks the counters, events, log
 * lines and reader thread that result. Pictures arrive from the reader in real time and are
 * handled only while the test lets the event loop run, which WaitFor does. The camera's clock and
 * timer stand still until a test calls Env->Advance and DoTimer, so timeouts and rates can be
 * checked to the millisecond. Tests that need exact figures skip the simulator and hand frames or
 * errors straight to the core.
 */
#include "CameraTestSupport.h"

#include "CamImage.h"
#include "CamSim.h"
#include "HTTPInputThread.h"
#include "Scene.h"

#include <QDir>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using camtest::Ansi;
using camtest::CameraTest;

// A camera pointed at a simulated camera on loopback.
class CamRuntime : public CameraTest {
 protected:
  // Stays null in tests that never call StartSim, which is why TearDown checks it.
  std::unique_ptr<camsim::TCamSim> Sim;
  int Connects = 0, Disconnects = 0;
  // Codes in the order they were raised, repeats included.
  std::vector<int> Errors;

  // Hooks the counters and the address but does not connect, so a test can still change settings
  // or add handlers before Connect. These hooks belong to the current Cam: a camera made later has
  // to be aimed again.
  void StartSim(camsim::TCamSimOptions Options) {
    Sim = std::make_unique<camsim::TCamSim>(std::move(Options));
    std::string error;
    ASSERT_TRUE(Sim->Start(&error)) << error;
    Cam->SetHost("127.0.0.1");
    Cam->SetPort(Sim->Port());
    Cam->SetPath("/video.cgi");
    Cam->OnConnect = [this](TIPCamCore&) { ++Connects; };
    Cam->OnDisconnect = [this](TIPCamCore&) { ++Disconnects; };
    Cam->OnError = [this](TIPCamCore&, int Code) { Errors.push_back(Code); };
  }
  void TearDown() override {
    // The camera goes first, so its reader is finished before the simulator it talks to stops. The
    // base TearDown then resets an empty pointer, which does nothing.
    Cam.reset();
    if (Sim) Sim->Stop();
    CameraTest::TearDown();
  }
  // Compares with "at least" because several pictures may arrive between two looks. FramesCount
  // survives Disconnect, so pictures of earlier connections count too.
  bool WaitForFrames(std::int64_t Count) {
    return kxtest::WaitFor([&] { return Cam->FramesCount() >= Count; });
  }
  bool HasError(int Code) const {
    return std::find(Errors.begin(), Errors.end(), Code) != Errors.end();
  }
};

TEST_F(CamRuntime, ConnectsCountsAndRaisesOnConnectOncePerConnection) {
  // Pictures written in pieces arrive after the frame pause (5 ms) has passed:
  // a first picture that came sooner would be dropped, and a camera connected
  // by a dropped picture raises no OnConnect.
  camsim::TCamSimOptions options;
  options.WriteChunk = 512;
  StartSim(options);
  std::vector<int> bytes;
  Cam->OnNewFrame = [&](TIPCamCore&, const std::uint8_t*, int Length) { bytes.push_back(Length); };
  Cam->Connect();
  // Connect only starts the attempt. No event loop has run since, so no picture can have been
  // handed over yet.
  EXPECT_TRUE(Cam->IsConnecting());
  EXPECT_FALSE(Cam->IsConnected());
  EXPECT_EQ(LogCount("Соединение..."), 1);
  ASSERT_TRUE(WaitForFrames(3));
  Cam->Disconnect();  // before more pictures come in

  EXPECT_EQ(Connects, 1);
  EXPECT_EQ(LogCount("Соединение установлено"), 1);
  EXPECT_EQ(Cam->OriginalImageWidth(), 320);
  EXPECT_EQ(Cam->Bitmap().Width(), 320);
  // The lengths seen by the handler are an independent tally: pictures of 9000, 9100 and 9050
  // bytes must give TrafCount 27150, FramesCount 3 and LastFrameSize 9050.
  std::int64_t total = 0;
  for (int b : bytes) total += b;
  EXPECT_EQ(Cam->TrafCount(), total);
  EXPECT_EQ(Cam->FramesCount(), std::int64_t(bytes.size()));
  EXPECT_EQ(Cam->LastFrameSize(), bytes.back());
  EXPECT_EQ(Cam->LastError(), 0);
  // Disconnect resets the connection's values only.
  EXPECT_FALSE(Cam->IsConnected());
  EXPECT_FALSE(Cam->IsConnecting());
  EXPECT_EQ(Cam->ConnectionTrafCount(), 0);
  EXPECT_EQ(Cam->ConnectionFrameCount(), 0);
  EXPECT_EQ(Disconnects, 1);
  EXPECT_EQ(LogCount("Соединение разорвано"), 1);
  EXPECT_EQ(Cam->Thread(), nullptr);

  // The same camera connects again and must raise OnConnect a second time: once per connection,
  // not once per camera.
  Cam->Connect();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Connects == 2; }));
}

TEST_F(CamRuntime, DroppedPicturesOnlyConnectWithoutOnConnect) {
  camsim::TCamSimOptions options;
  options.Fps = 50;
  StartSim(options);
  Cam->SetFramePause(10000);  // every picture of the first ten seconds comes too early
  Cam->Connect();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Cam->DropFramesCount() >= 3; }));
  EXPECT_TRUE(Cam->IsConnected());
  EXPECT_EQ(Connects, 0);
  EXPECT_EQ(LogCount("Соединение установлено"), 0);
  // Equal because this is the camera's first connection; the totals have nothing older in them.
  EXPECT_EQ(Cam->ConnectionDropFramesCount(), Cam->DropFramesCount());
  // A dropped picture is counted as a picture too, so the total cannot be below the drops.
  EXPECT_GE(Cam->FramesCount(), Cam->DropFramesCount());
}

TEST_F(CamRuntime, SilentCameraTimesOutAtEveryImageTimeOutAndClosesTheScene) {
  StartSim({});
  Cam->SetImageTimeOut(1000);
  Cam->SetCloseSceneIfTimeOut(true);
  Cam->SetEnableRecording(true);
  std::vector<TCamStatus> statuses;
  Cam->OnStatus = [&](TIPCamCore&, TCamStatus Status) { statuses.push_back(Status); };
  Cam->Connect();
  // Two recorded pictures prove that a scene is open before the silence begins.
  ASSERT_TRUE(kxtest::WaitFor([&] { return Cam->RecordFramesCount() >= 2; }));
  Sim->Stop();  // the camera goes silent; the reader keeps trying
  ASSERT_NE(Cam->Scene(), nullptr);

  // The clock has not moved since Connect, so the wait started at the present moment. 999 ms must
  // not trigger the timeout; one more makes exactly 1000 and must.
  Env->Advance(999);
  Cam->DoTimer();
  EXPECT_FALSE(HasError(CAM_ERR_IMAGE_TIMEOUT));
  Env->Advance(1);
  Cam->DoTimer();
  EXPECT_TRUE(HasError(CAM_ERR_IMAGE_TIMEOUT));
  EXPECT_EQ(Cam->ReconnectCount(), 2);
  EXPECT_EQ(Disconnects, 1);
  EXPECT_FALSE(Cam->IsConnected());
  EXPECT_TRUE(Cam->IsConnecting());  // the reader goes on trying
  EXPECT_EQ(Cam->Scene(), nullptr);
  EXPECT_FALSE(Cam->Recording());  // armed again, as after any closing
  EXPECT_EQ(Cam->LastError(), CAM_ERR_IMAGE_TIMEOUT);
  EXPECT_EQ(Cam->ConnectionFrameCount(), 0);
  EXPECT_EQ(statuses.back(), stDisconnected);
  EXPECT_EQ(LogCount("Таймаут соедиения"), 1);

  // The timeout starts the wait afresh, so another full 1000 ms brings the next one. It adds a
  // reconnect and a log line, but no connection is left to lose.
  Env->Advance(1000);
  Cam->DoTimer();
  EXPECT_EQ(Cam->ReconnectCount(), 3);
  EXPECT_EQ(Disconnects, 1);  // once per lost connection
  EXPECT_EQ(LogCount("Таймаут соедиения"), 2);
}

TEST_F(CamRuntime, ACameraNeverConnectedReportsTheTimeOutToo) {
  Cam->SetLogging(true);
  // The default wait is exactly 10 s: 10000 ms triggers the timeout here, and 9999 ms after it
  // does not trigger another.
  Env->Advance(10000);
  Cam->DoTimer();
  EXPECT_EQ(Cam->ReconnectCount(), 2);
  EXPECT_EQ(Cam->LastError(), CAM_ERR_IMAGE_TIMEOUT);
  // The log file holds Windows-1251 bytes, so the searched text goes through Ansi. The search
  // starts at the dash to leave out the time.
  const std::string log = kxtest::ReadFileBytes(ToFsPath(Cam->LogFileName(Env->Clock)));
  EXPECT_NE(log.find(Ansi(" - Таймаут соедиения\r\n")), std::string::npos) << log;
  Env->Advance(9999);
  Cam->DoTimer();
  EXPECT_EQ(Cam->ReconnectCount(), 2);
}

TEST_F(CamRuntime, DamagedEndsCountAsBadPicturesAndOtherErrorsDoNot) {
  camsim::TCamSimOptions options;
  options.Mode = camsim::TServeMode::Single;
  options.Fault = camsim::TFault::TrailingBreaks;
  StartSim(options);
  Cam->Connect();
  ASSERT_TRUE(kxtest::WaitFor([&] { return Cam->BadFramesCount() >= 1; }));
  EXPECT_TRUE(HasError(CAM_ERR_TRAILING_BREAKS));
  EXPECT_GE(Cam->ConnectionBadFramesCount(), 1);
  EXPECT_GE(LogCount("Неожиданный конец JPEG-a"), 1);
  Cam->Disconnect();

  // Read after Disconnect, when no reader can add to it, so a change could only come from the
  // DoError call below.
  const std::int64_t bad = Cam->BadFramesCount();
  Cam->DoError(CAM_ERR_SEND);
  EXPECT_EQ(Cam->BadFramesCount(), bad);
  EXPECT_EQ(LogCount("Не удалось отправить запрос"), 1);
  EXPECT_EQ(Cam->LastError(), CAM_ERR_SEND);
  EXPECT_EQ(TIPCamCore::ErrorText(CAM_ERR_IMAGE_TIMEOUT), Ansi("Таймаут в приеме данных"));
  // A code without a text gives an empty string.
  EXPECT_EQ(TIPCamCore::ErrorText(99), "");
}

TEST_F(CamRuntime, LogFileOnlyWhileLoggingIsOn) {
  // With logging off not even the Log folder is created.
  Cam->WriteLog("one");
  EXPECT_FALSE(QDir(QString::fromStdString(ToFsPath(Root + "Log"))).exists());
  Cam->SetLogging(true);
  Cam->WriteLog("one");
  Env->Advance(1000);
  Cam->WriteLog(Ansi("два"));
  const std::string path = Cam->LogFileName(Env->Clock);
  EXPECT_EQ(path, Root + "Log/Camera/2026-12-14.log");
  // The whole file is compared, so the line written before logging was on would show up here if it
  // had been kept.
  EXPECT_EQ(kxtest::ReadFileBytes(ToFsPath(path)),
            "10:00:00 - one\r\n10:00:01 - " + Ansi("два") + "\r\n");
}

TEST_F(CamRuntime, FpsCountsTheFiveSecondWindowAndSpeedTheLastSecond) {
  std::vector<std::string> pictures = camsim::MakePictures(64, 48, 75, 1);
  TCamImage image;
  ASSERT_TRUE(image.LoadFromJpeg(pictures[0].data(), pictures[0].size()));
  TCamFrame frame;
  // The frame only points at the bytes and the image, so pictures and image must outlive each
  // DoNewFrame call.
  frame.Data = reinterpret_cast<const std::uint8_t*>(pictures[0].data());
  frame.Length = int(pictures[0].size());
  frame.Width = 64;
  frame.Height = 48;
  frame.Image = &image;

  Env->Advance(5000);
  Cam->DoNewFrame(frame);  // the first picture, 5 s after the window began
  // One picture in a window of 5 s: 1 / 5 = 0.2.
  EXPECT_DOUBLE_EQ(Cam->Fps(), 0.2);
  for (int i = 0; i < 50; ++i) {  // a steady 10 pictures a second
    Env->Advance(100);
    Cam->DoNewFrame(frame);
  }
  // The 50 pictures took 50 * 100 ms = 5 s, so 50 / 5 = 10. Had the first picture still been in
  // the window, it would be 51 / 5 = 10.2.
  EXPECT_DOUBLE_EQ(Cam->Fps(), 10);
  // No tick came before this one, so it takes up the bytes of all 51 pictures. It also empties the
  // sum, which is why the next tick reports 0.
  Cam->DoTimer();
  EXPECT_EQ(Cam->ConnectionSpeed(), 50 * frame.Length + frame.Length);
  Cam->DoTimer();
  EXPECT_EQ(Cam->ConnectionSpeed(), 0);
  // Counts DoTimer calls, not clock time: 10 s have passed on the clock, but there were two ticks.
  EXPECT_EQ(Cam->GlobalTime(), 2);
}

TEST_F(CamRuntime, DisconnectInsideAPictureEventNeitherHangsNorDeliversMore) {
  StartSim({});
  int frames = 0;
  // Runs while the reader waits for this very handler to return, so Disconnect has to end a reader
  // that is in the middle of a hand-off.
  Cam->OnNewFrame = [&](TIPCamCore& Sender, const std::uint8_t*, int) {
    ++frames;
    Sender.Disconnect();
  };
  Cam->SetEnableRecording(true);
  Cam->Connect();
  ASSERT_TRUE(kxtest::WaitFor([&] { return frames == 1; }));
  EXPECT_EQ(Cam->Thread(), nullptr);
  EXPECT_EQ(Cam->Scene(), nullptr);  // the picture was not recorded after the stop
  EXPECT_EQ(Cam->RecordFramesCount(), 0);
  // The condition never holds, so this just runs the event loop for 100 ms and gives a leftover
  // picture the chance to arrive.
  kxtest::WaitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(frames, 1);
  // And a reconnecting setter inside the event replaces the reader.
  Cam->OnNewFrame = [&](TIPCamCore& Sender, const std::uint8_t*, int) {
    // The count goes on from 1, so the first picture of the second connection is number 2. Only
    // that one changes the path; the third must then come after the change.
    if (++frames == 2) Sender.SetPath("/other");
  };
  Cam->Connect();
  ASSERT_TRUE(kxtest::WaitFor([&] { return frames >= 3; }));
  EXPECT_EQ(Cam->Path(), "/other");
}

// A Disconnect in any event raised for a picture ends that picture there: it
// is neither raised as OnNewFrame nor counted in the closed connection.
TEST_F(CamRuntime, DisconnectInAnEventOfAPictureDropsThatPicture) {
  StartSim({});
  struct TRow {
    const char* Event;
    // The three events have different signatures; each row wraps the same action in a handler that
    // fits its event.
    std::function<void(TIPCamCore&, std::function<void()>)> Hook;
  };
  const TRow rows[] = {
      {"OnRecording",
       [](TIPCamCore& C, auto Act) { C.OnRecording = [Act](TIPCamCore&, bool) { Act(); }; }},
      {"OnPreRecording",
       [](TIPCamCore& C, auto Act) { C.OnPreRecording = [Act](TIPCamCore&, bool) { Act(); }; }},
      {"OnStatus",
       [](TIPCamCore& C, auto Act) { C.OnStatus = [Act](TIPCamCore&, TCamStatus) { Act(); }; }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Event);
    // A fresh camera for each row replaces the one StartSim aimed, so host and port are set again.
    Cam = NewCamera();
    Cam->SetHost("127.0.0.1");
    Cam->SetPort(Sim->Port());
    bool stopped = false;
    int delivered = 0;
    row.Hook(*Cam, [&] {
      // Acts once, and only while there is a reader to stop. The flag is set before Disconnect
      // because that call may raise the same event again.
      if (stopped || !Cam->Thread()) return;
      stopped = true;
      Cam->Disconnect();
    });
    // Adds 1 only for a picture delivered after the stop; earlier ones are allowed.
    Cam->OnNewFrame = [&](TIPCamCore&, const std::uint8_t*, int) { delivered += stopped; };
    Cam->Connect();
    ASSERT_TRUE(kxtest::WaitFor([&] { return stopped; }));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(Cam->ConnectionFrameCount(), 0);
    EXPECT_EQ(Cam->ConnectionTrafCount(), 0);
    EXPECT_EQ(Cam->Thread(), nullptr);
    Cam.reset();  // its handlers refer to this row's locals
  }
}

TEST_F(CamRuntime, DestroyedWhileAPictureWaitsItEndsAtOnce) {
  StartSim({});
  Cam->Connect();
  Cam->OnNewFrame = [&](TIPCamCore&, const std::uint8_t*, int) { ADD_FAILURE() << "delivered"; };
  // Without the event loop running, the reader blocks handing its first picture over.
  const auto* reader = dynamic_cast<const readertest::TTestReader*>(Cam->Thread());
  ASSERT_NE(reader, nullptr);
  // SpinUntil waits without running the event loop. WaitFor would deliver the picture and spoil
  // the case.
  ASSERT_TRUE(kxtest::SpinUntil([&] { return reader->PendingHandoffs() != 0; }));
  ASSERT_EQ(reader->PendingHandoffs(), 1);
  Cam.reset();  // must not wait for a hand-off that never runs
  kxtest::WaitFor([] { return false; }, std::chrono::milliseconds(50));  // nothing queued may run
}

TEST_F(CamRuntime, ReconnectingSettersRestartAReaderAndOthersAreLive) {
  StartSim({});
  Cam->Connect();
  ASSERT_TRUE(WaitForFrames(1));
  const THTTPInputThread* first = Cam->Thread();
  Cam->SetFramePause(250);
  // The same pointer means the reader was not replaced and took the new value while running.
  EXPECT_EQ(Cam->Thread(), first);
  EXPECT_EQ(first->FramePause(), 250);
  Cam->SetChangeFramePauseOnMotion(true);
  EXPECT_EQ(first->FramePause(), Cam->FramePauseOnMotion());
  // Without live video nothing needs the decoded picture, so decoding stops; motion detection
  // needs it and turns it on again.
  Cam->SetLiveVideo(false);
  EXPECT_FALSE(first->FitToWindow());
  EXPECT_FALSE(first->DecodeFrames());
  Cam->SetMotionDetection(true);
  EXPECT_TRUE(first->DecodeFrames());
  Cam->SetUserName("operator");
  EXPECT_NE(Cam->Thread(), nullptr);
  // Asks the camera for its reader anew, because the one behind first may be gone after the
  // restart.
  EXPECT_EQ(Cam->Thread()->UserName(), "operator");
  // The new reader gets the camera's own 250: the motion pause given to the old reader did not
  // overwrite that setting.
  EXPECT_EQ(Cam->Thread()->FramePause(), 250);
  EXPECT_FALSE(Cam->IsConnected());
  EXPECT_TRUE(Cam->IsConnecting());
}

}  // namespace
