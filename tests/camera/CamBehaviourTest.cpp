// Rules of the camera checked without a camera on the network: caption text,
// the frame pause on motion, OnConnect after an image time-out, the remover's
// settings.
#include "CameraTestSupport.h"

#include "CamImage.h"
#include "CamSim.h"
#include "FormatSettings.h"
#include "HTTPInputThread.h"
#include "MotionDetector.h"

namespace {

using camtest::Ansi;
using camtest::CameraTest;

class CamBehaviour : public CameraTest {
 protected:
  std::vector<std::string> Pictures = camsim::MakePictures(160, 120, 75, 4);
  std::vector<std::unique_ptr<TCamImage>> Images;

  void SetUp() override {
    CameraTest::SetUp();
    for (const std::string& picture : Pictures) {
      Images.push_back(std::make_unique<TCamImage>());
      ASSERT_TRUE(Images.back()->LoadFromJpeg(picture.data(), picture.size()));
    }
  }
  TCamFrame Frame(int K) {
    TCamFrame frame;
    frame.Data = reinterpret_cast<const std::uint8_t*>(Pictures[K].data());
    frame.Length = int(Pictures[K].size());
    frame.Width = 160;
    frame.Height = 120;
    frame.Image = Images[K].get();
    return frame;
  }
  // A reader that never delivers (nothing listens on the port), so that the
  // camera's own handling of its messages can be driven by the test.
  void ConnectNowhere() {
    Cam->SetHost("127.0.0.1");
    Cam->SetPort(9);
    Cam->Connect();
    ASSERT_NE(Cam->Thread(), nullptr);
  }
};

TEST_F(CamBehaviour, CaptionLineAndVariables) {
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  comma.ShortDateFormat = "dd.mm.yyyy";
  comma.LongTimeFormat = "hh:nn:ss";
  TScopedFormatSettings scoped(comma);
  Cam->SetCaption("Gate");
  Cam->SetDateTimeFormatString("yyyy-mm-dd hh:nn");
  // 63 pictures in the first five seconds: Fps 63 / 5, written with the
  // locale's decimal comma.
  for (int i = 1; i <= 63; ++i) {
    Env->Advance(i == 63 ? 5000 - 62 * 79 : 79);
    Cam->DoNewFrame(Frame(0));
  }
  ASSERT_DOUBLE_EQ(Cam->Fps(), 12.6);
  EXPECT_EQ(Cam->CaptionText(), "Gate 2026-12-14 10:00  (12,6 fps) ");
  Cam->SetShowCaption(false);
  Cam->SetShowDateTime(false);
  Cam->SetShowFPS(false);
  EXPECT_EQ(Cam->CaptionText(), "");

  Cam->SetPassword("abcd");
  const struct {
    const char* Text;
    std::string Expected;
  } cases[] = {
      {"{HOST}:{PORT}", "192.168.0.20:80"},
      {"{PASSWORD}", "****"},
      {"{USERNAME}@{PATH}", "admin@/video.cgi"},
      {"{MODE}", "JPEG"},
      {"{FRAMESIZE}", "160x120"},
      {"{FRAMESCOUNT}", "63"},
      {"{FPS}", "12,6"},
      {"{DATE} {TIME}", "14.12.2026 10:00:05"},
      {"[{LASTERR}]", "[]"},
      {"{host}", "{host}"},  // letter case counts
  };
  for (const auto& c : cases) EXPECT_EQ(Cam->ExpandCaption(c.Text), c.Expected) << c.Text;
  Cam->DoMode(MULTI_JPEG);
  Cam->DoError(CAM_ERR_NO_BOUNDARY);
  EXPECT_EQ(Cam->ExpandCaption("{MODE} {LASTERR}"), "MJPEG " + Ansi("Не обнаружен разделитель"));
}

TEST_F(CamBehaviour, FramePauseFollowsMotionWhileTheReaderRuns) {
  ConnectNowhere();
  Cam->SetMotionDetection(true);
  Cam->SetFramePause(200);
  Cam->SetFramePauseOnMotion(20);
  Cam->SetChangeFramePauseOnMotion(true);
  Cam->SetChangeFramePauseOnMotion(false);
  EXPECT_EQ(Cam->Thread()->FramePause(), 200);
  Cam->SetChangeFramePauseOnMotion(true);
  Cam->SetReturnFramePauseTime(3);
  int motion = 0, quiet = 0;
  Cam->OnMotionDetected = [&](TMotionDetector&, double) { ++motion; };
  Cam->OnMotionNotDetected = [&](TMotionDetector&, double) { ++quiet; };
  Cam->DoNewFrame(Frame(0));
  Cam->Thread()->SetFramePause(200);
  Env->Advance(1000);
  Cam->DoNewFrame(Frame(1));  // motion
  EXPECT_EQ(motion, 1);
  EXPECT_EQ(Cam->Thread()->FramePause(), 20);
  Env->Advance(2999);
  Cam->DoNewFrame(Frame(1));
  EXPECT_EQ(Cam->Thread()->FramePause(), 20);  // not yet three seconds
  Env->Advance(1);
  Cam->DoNewFrame(Frame(1));
  EXPECT_EQ(Cam->Thread()->FramePause(), 200);
  EXPECT_EQ(quiet, 3);  // the reference picture and the two quiet ones
}

TEST_F(CamBehaviour, OnConnectAgainAfterAnImageTimeOut) {
  ConnectNowhere();
  int connects = 0, disconnects = 0, sizes = 0;
  Cam->OnConnect = [&](TIPCamCore&) { ++connects; };
  Cam->OnDisconnect = [&](TIPCamCore&) { ++disconnects; };
  Cam->OnChangeFrameSize = [&](TIPCamCore&) { ++sizes; };
  Cam->CamFrame(Frame(0));
  Cam->CamFrame(Frame(0));
  EXPECT_EQ(connects, 1);
  EXPECT_TRUE(Cam->IsConnected());
  Env->Advance(Cam->ImageTimeOut());
  Cam->DoTimer();
  EXPECT_FALSE(Cam->IsConnected());
  EXPECT_EQ(disconnects, 1);
  Cam->CamFrame(Frame(0));
  EXPECT_EQ(connects, 2);
  EXPECT_EQ(sizes, 3);  // the first picture of each connection, and the new size once
  EXPECT_EQ(LogCount("Соединение установлено"), 2);

  // A dropped picture connects without OnConnect.
  Env->Advance(Cam->ImageTimeOut());
  Cam->DoTimer();
  Cam->CamFrameDropped(reinterpret_cast<const std::uint8_t*>("x"), 1);
  EXPECT_TRUE(Cam->IsConnected());
  EXPECT_EQ(connects, 2);
  // Without a reader, pictures are not taken at all.
  Cam->Disconnect();
  Cam->CamFrame(Frame(0));
  EXPECT_FALSE(Cam->IsConnected());
}

TEST_F(CamBehaviour, TheRemoverGetsTheLimitsAsTheyAreSet) {
  TSceneRemover& remover = Cam->SceneRemover();
  EXPECT_TRUE(remover.Active());
  EXPECT_TRUE(remover.UseMaxSceneAge());  // the camera's own defaults from the start
  EXPECT_EQ(remover.MaxSceneAge(), 7);
  Cam->SetUseMinDiskFreeSpace(true);
  Cam->SetMinDiskFreeSpace(5);  // raised to 1 MiB
  Cam->SetUseMaxCameraUsedDiskSpace(true);
  Cam->SetMaxCameraUsedDiskSpace(3000000);
  Cam->SetUseMaxSceneAge(false);
  Cam->SetMaxSceneAge(30);
  EXPECT_TRUE(remover.UseMinDiskFreeSpace());
  EXPECT_EQ(remover.MinDiskFreeSpace(), 1048576);
  EXPECT_TRUE(remover.UseMaxCameraUsedDiskSpace());
  EXPECT_EQ(remover.MaxCameraUsedDiskSpace(), 3000000);
  EXPECT_FALSE(remover.UseMaxSceneAge());
  EXPECT_EQ(remover.MaxSceneAge(), 30);
  Cam->SetCamName("Yard");
  EXPECT_EQ(remover.RootFolder(), Root + "storage/Yard/");
  // The used space it reports is the camera's.
  Cam->CamUsedSpace(123456);
  EXPECT_EQ(Cam->UsedDiskSpace(), 123456);
}

}  // namespace
