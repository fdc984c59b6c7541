// The camera's titles feed against the simulated titles server.
#include "CameraTestSupport.h"
#include "ClosedPort.h"

#include "ArchiveFormat.h"
#include "CamImage.h"
#include "CamSim.h"
#include "SCMPTitles.h"
#include "Scene.h"
#include "SceneReader.h"
#include "TitleSim.h"

namespace {

using camtest::Ansi;
using camtest::CameraTest;
using kxtest::WaitFor;

// These three are UTF-8 here, while the camera keeps Windows-1251, so comparisons go through Ansi.
// The blanks beside the line breaks are part of the text and must match.
const char kEstablished[] = "Связь с сервером\r\nтитрования установлена\r\n";
const char kLost[] = "Связь с сервером \r\nтитрования потеряна\r\n";
const char kNoConnection[] = "Нет связи\r\n с сервером титрования\r\n";

// Each test gets a running titles server that demands a password, and a camera aimed at channel 1
// with its titles still off.
class CamTitles : public CameraTest {
 protected:
  std::unique_ptr<titlesim::TTitleSim> Sim;
  std::string ServerLog;
  // Guards ServerLog, since the simulator may log from a thread other than the test's.
  std::mutex ServerLogLock;

  void SetUp() override {
    CameraTest::SetUp();
    titlesim::TTitleSimOptions options;
    options.Password = "s3cret-pass";
    options.RequireDigest = true;  // the camera's safe login by default
    options.OnLog = [this](const std::string& Line) {
      std::lock_guard<std::mutex> lock(ServerLogLock);
      ServerLog += Line + "\n";
    };
    Sim = std::make_unique<titlesim::TTitleSim>(options);
    ASSERT_TRUE(Sim->Start());
    // Only after Start, because Aim asks the running server for its port.
    Aim(*Cam, 1);
  }
  void TearDown() override {
    Cam.reset();
    // Must not be left to the destructor: OnLog writes to ServerLog, which is declared after Sim
    // and would be destroyed before it.
    Sim.reset();
    CameraTest::TearDown();
  }
  // Leaves the server's address at the camera's default. The password has to match the one given
  // to the simulator in SetUp.
  void Aim(TIPCamCore& Camera, int Channel) {
    Camera.SetTitlesServerPort(Sim->Port());
    Camera.SetTitlesServerPass("s3cret-pass");
    Camera.SetTitlesChannelID(Channel);
  }
  // Switches titles on and waits for the login.
  void StartTitles(TIPCamCore& Camera) {
    // Taken before the switch so a quick login is not missed, and compared relatively so that
    // several cameras can be started in turn. The wait needs both sides: the server has accepted,
    // and the camera has shown it.
    const int before = Sim->LoginsAccepted();
    Camera.SetShowTitles(true);
    ASSERT_TRUE(WaitFor([&] { return Sim->LoginsAccepted() > before && Camera.Titles() == Ansi(kEstablished); }));
  }
  // Pushes a line to channel 1 and waits until the camera has it.
  void PushAndWait(TIPCamCore& Camera, const std::string& Line) {
    // The wait looks at the last line only, so Line must differ from the one already there;
    // otherwise it ends before the push has arrived.
    Sim->PushTitles(1, Line);
    ASSERT_TRUE(WaitFor([&] { return !Camera.TitleLines().empty() && Camera.TitleLines().back() == Line; }));
  }
};

TEST_F(CamTitles, TheTitlesTextFollowsEveryStateOfTheFeed) {
  Cam->SetTitles("old\r\nlines");
  EXPECT_EQ(Cam->TitleLines(), (std::vector<std::string>{"old", "lines"}));
  Cam->SetShowTitles(false);  // already off: nothing
  EXPECT_EQ(Cam->TitlesClient(), nullptr);

  Cam->SetShowTitles(true);
  // Titles() ends every line with a break, so the two lines come back with one more CRLF than was
  // set. The old lines stay until the login replaces them.
  EXPECT_EQ(Cam->Titles(), "old\r\nlines\r\n");  // started, before the login
  ASSERT_TRUE(WaitFor([&] { return Cam->Titles() == Ansi(kEstablished); }));

  PushAndWait(*Cam, "Gate 3 open");
  EXPECT_EQ(Cam->Titles(), Ansi(kEstablished) + "Gate 3 open\r\n");
  // Three messages a camera on channel 1 must ignore: a line for another channel, one without a
  // channel, and a clear for another channel. "second" is sent after them, so once it is there,
  // they have been dealt with.
  Sim->PushTitles(2, "other channel");
  Sim->PushEvent("titles", {{"TitlesText", "channel 0"}});
  Sim->PushClear(2);
  PushAndWait(*Cam, "second");
  EXPECT_EQ(Cam->Titles(), Ansi(kEstablished) + "Gate 3 open\r\nsecond\r\n");

  Sim->PushClear(1);
  ASSERT_TRUE(WaitFor([&] { return Cam->TitleLines().empty(); }));

  Sim->DropConnections();
  ASSERT_TRUE(WaitFor([&] { return Cam->Titles() == Ansi(kLost); }));
  // The server away: every reconnect tick shows the lost connection again.
  const int port = Sim->Port();
  Sim->Stop();
  const kxtest::TClosedPort closed(port);  // nobody else takes the port meanwhile
  // Empties the text, so the lost message seen next can only come from the new attempt and not
  // from the dropped connection.
  Cam->SetTitles("");
  Cam->TitlesClient()->Tick();
  ASSERT_TRUE(WaitFor([&] { return Cam->Titles() == Ansi(kLost); }));
  EXPECT_EQ(Cam->TitlesClient()->ServerPort(), port);

  Cam->SetShowTitles(false);
  EXPECT_EQ(Cam->TitlesClient(), nullptr);
  EXPECT_EQ(Cam->Titles(), Ansi(kLost));
  // Neither log may show the password. The lock ends with the test body, before TearDown stops a
  // simulator whose OnLog needs it.
  std::lock_guard<std::mutex> lock(ServerLogLock);
  EXPECT_EQ(ServerLog.find("s3cret-pass"), std::string::npos);
  for (const std::string& line : Log) EXPECT_EQ(line.find("s3cret-pass"), std::string::npos);
}

TEST_F(CamTitles, AnAttemptThatCannotStartShowsNoConnectionAndSwitchingOffLogsOff) {
  // An address that cannot be parsed fails inside SetShowTitles itself, so the text is checked
  // without any wait.
  Cam->SetTitlesServerIP("not-an-address");
  Cam->SetShowTitles(true);
  EXPECT_EQ(Cam->Titles(), Ansi(kNoConnection));
  Cam->SetShowTitles(false);

  Cam->SetTitlesServerIP("127.0.0.1");
  StartTitles(*Cam);
  // Server settings changed while on wait for the next start.
  Cam->SetTitlesServerIP("127.0.0.2");
  EXPECT_EQ(Cam->TitlesClient()->ServerIP(), "127.0.0.1");
  Cam->SetShowTitles(false);
  EXPECT_EQ(Cam->Titles(), Ansi(kLost));
  // Exactly one logoff: the first attempt never reached the server.
  EXPECT_TRUE(WaitFor([&] { return Sim->Logoffs() == 1; }));
}

TEST_F(CamTitles, ALoadedCameraStartsItsClientWithTheLoadedServerSettings) {
  // ShowTitles stands before the port and the password, so the client may start only once the
  // whole file is read. The channel is not given and must come out as the default, 1.
  const std::string file = WriteCamFile("Gate.cam",
                                        "[Titles]\r\nShowTitles=1\r\nTitlesServerPort=" +
                                            std::to_string(Sim->Port()) + "\r\nTitlesServerPass=s3cret-pass\r\n");
  auto cam = NewCamera();
  ASSERT_TRUE(cam->Load(file));
  EXPECT_EQ(cam->TitlesChannelID(), 1);
  ASSERT_TRUE(WaitFor([&] { return cam->Titles() == Ansi(kEstablished); }));
  // The fixture's own camera has its titles off, so this login is the loaded camera's.
  EXPECT_EQ(Sim->LoginsAccepted(), 1);
}

TEST_F(CamTitles, ChannelZeroTakesTitlesWithoutAChannelAndTwoCamerasEachGetTheLines) {
  auto second = NewCamera();
  Aim(*second, 1);
  auto zero = NewCamera();
  Aim(*zero, 0);
  StartTitles(*Cam);
  StartTitles(*second);
  StartTitles(*zero);
  EXPECT_EQ(Sim->Connections(), 3);
  // Sent before the line for channel 1, so if Cam wrongly took it, it would be among its lines by
  // the time of the count below.
  Sim->PushEvent("titles", {{"TitlesText", "to channel 0"}});
  PushAndWait(*Cam, "to channel 1");
  // Each camera has its own connection, and nothing orders arrivals between them, so each gets its
  // own wait.
  ASSERT_TRUE(WaitFor([&] { return second->TitleLines().back() == "to channel 1"; }));
  EXPECT_EQ(Cam->Titles(), second->Titles());
  ASSERT_TRUE(WaitFor([&] { return zero->TitleLines().back() == "to channel 0"; }));
  EXPECT_EQ(std::count(Cam->TitleLines().begin(), Cam->TitleLines().end(), "to channel 0"), 0);
}

TEST_F(CamTitles, TheLinesAreBoundedBetweenClearEvents) {
  StartTitles(*Cam);
  for (int i = 0; i < int(TIPCamCore::kMaxTitleLines) + 5; ++i) Sim->PushTitles(1, "line " + std::to_string(i));
  const std::string last = "line " + std::to_string(TIPCamCore::kMaxTitleLines + 4);
  ASSERT_TRUE(WaitFor([&] { return Cam->TitleLines().back() == last; }));
  EXPECT_EQ(Cam->TitleLines().size(), TIPCamCore::kMaxTitleLines);
  EXPECT_EQ(Cam->TitleLines().front(), "line 5");

  // Long lines are bounded by their bytes as well: the newest stay.
  Sim->PushClear(1);
  ASSERT_TRUE(WaitFor([&] { return Cam->TitleLines().empty(); }));
  // Enough lines to pass the byte limit: a limit of 1000000 would give 10 + 5 = 15 lines of a
  // little over 100000 bytes each.
  const std::size_t lines = TIPCamCore::kMaxTitleBytes / 100000 + 5;
  for (std::size_t i = 0; i < lines; ++i) Sim->PushTitles(1, std::to_string(i) + std::string(100000, 'x'));
  ASSERT_TRUE(WaitFor([&] {
    return !Cam->TitleLines().empty() && Cam->TitleLines().back().rfind(std::to_string(lines - 1) + "x", 0) == 0;
  }));
  EXPECT_LE(Cam->Titles().size(), TIPCamCore::kMaxTitleBytes);
  // A line is its number, 100000 letters and CRLF, at most 100010 bytes for numbers of up to 8
  // digits. More room than that would mean one line too many was dropped.
  EXPECT_GE(Cam->Titles().size(), TIPCamCore::kMaxTitleBytes - 100010);
}

// Pictures recorded while titles arrive carry the titles of their moment.
TEST_F(CamTitles, ARecordedSceneCarriesTheTitlesFrameByFrame) {
  const std::string picture = camsim::MakePictures(160, 120, 75, 1)[0];
  TCamImage image;
  ASSERT_TRUE(image.LoadFromJpeg(picture.data(), picture.size()));
  auto feed = [&] {
    // Each picture gets its own moment, 100 ms after the one before.
    Env->Advance(100);
    TCamFrame frame;
    frame.Data = reinterpret_cast<const std::uint8_t*>(picture.data());
    frame.Length = int(picture.size());
    frame.Width = 160;
    frame.Height = 120;
    frame.Image = &image;
    Cam->DoNewFrame(frame);
  };
  Cam->SetEnableRecording(true);
  StartTitles(*Cam);
  PushAndWait(*Cam, "before the scene");
  feed();  // opens the scene; titles not recorded yet
  ASSERT_NE(Cam->Scene(), nullptr);
  // The scene is given the titles even while they are not being recorded.
  EXPECT_EQ(Cam->Scene()->TitlesText(), Cam->Titles());
  Cam->SetRecordTitles(true);
  feed();
  PushAndWait(*Cam, "in the scene");
  feed();
  Sim->PushClear(1);
  ASSERT_TRUE(WaitFor([&] { return Cam->TitleLines().empty(); }));
  feed();
  Cam->SetTitles("set\r\nby hand");
  feed();
  // Asked for while the scene is still open; CloseScene then finishes the file before the reader
  // opens it.
  const std::string data = Cam->Scene()->DataFileName();
  Cam->CloseScene();

  TSceneReader reader;
  ASSERT_EQ(reader.Open(data), TSceneOpenResult::Ok);
  ASSERT_EQ(reader.FrameCount(), 5);
  // The reader gives a caption without the blanks and line breaks around it.
  const std::string head = Ansi(kEstablished) + "before the scene";
  // One entry per feed() call: titles not recorded yet, the line from before the scene, the added
  // line, cleared, set by hand.
  const std::string expected[] = {"", head, head + "\r\nin the scene", "", "set\r\nby hand"};
  for (int k = 1; k <= 5; ++k) {
    // The reader numbers frames from 1 and the array from 0, hence k - 1.
    TFrameMetadata metadata;
    ASSERT_TRUE(reader.ReadMetadata(k, metadata));
    EXPECT_EQ(metadata.Caption, expected[k - 1]) << k;
  }
}

}  // namespace
