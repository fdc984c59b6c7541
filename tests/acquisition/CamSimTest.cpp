#include "CamImage.h"
#include "CamSim.h"
#include "CommandFixture.h"
#include "CommandThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A blocking client socket connected to the simulated camera on loopback, or -1.
int Connect(int Port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(Port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// Picture sizes no picture can have are refused when starting, not when the
// first picture is drawn.
TEST(CamSim, RefusesPictureSizesItCannotMake) {
  for (const auto& [width, height] : {std::pair{20000, 240}, std::pair{320, 0}}) {
    camsim::TCamSimOptions options;
    options.Width = width;
    options.Height = height;
    options.Fault = camsim::TFault::Truncated;
    camsim::TCamSim sim(options);
    std::string error;
    EXPECT_FALSE(sim.Start(&error)) << width << "x" << height;
    EXPECT_NE(error.find("picture size"), std::string::npos) << error;
  }
}

// Sensor noise makes pictures that cost what a real camera's do: the same
// size, each picture different from the smooth one and far larger.
TEST(CamSim, NoiseMakesLargerPicturesOfTheSameSize) {
  const auto smooth = camsim::MakePictures(320, 240, 75, 2);
  const auto noisy = camsim::MakePictures(320, 240, 75, 2, 12);
  ASSERT_EQ(noisy.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    int width = 0, height = 0;
    ASSERT_TRUE(GetJpegSize(noisy[i].data(), noisy[i].size(), width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_GT(noisy[i].size(), smooth[i].size() * 2) << i;
  }
  EXPECT_NE(noisy[0], noisy[1]);
}

// A proxy switched to serving pictures has none to serve: the connection
// closes instead of the server failing.
TEST(CamSim, AProxySwitchedToPicturesClosesTheConnection) {
  camsim::TCamSimOptions options;
  options.Mode = camsim::TServeMode::Proxy;
  camsim::TCamSim sim(options);
  ASSERT_TRUE(sim.Start());
  options.Mode = camsim::TServeMode::Multipart;
  sim.SetOptions(options);
  const int fd = Connect(sim.Port());
  ASSERT_GE(fd, 0);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
  }
  EXPECT_EQ(n, 0);  // closed by the server
  ::close(fd);
  EXPECT_EQ(sim.PicturesSent(), 0);
}

// A camera asked again and again keeps no thread per past connection.
TEST(CamSim, ReleasesTheThreadsOfEndedConnections) {
  camsim::TCamSimOptions options;
  options.UserName = "admin";  // every request is answered 401 and closed at once
  camsim::TCamSim sim(options);
  ASSERT_TRUE(sim.Start());
  for (int i = 0; i < 20; ++i) {
    const int fd = Connect(sim.Port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[1024];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
    ASSERT_TRUE(kxtest::WaitFor([&] { return sim.OpenConnections() == 0; }));
  }
  EXPECT_LE(sim.ServingThreads(), 2);
}

}  // namespace

namespace {

// Still pictures: each round of moving pictures is followed by the first one
// repeated, so a motion detector sees motion come and go.
TEST(CamSim, StillPicturesFollowEachRoundOfMovingOnes) {
  camsim::TCamSimOptions options;
  options.Mode = camsim::TServeMode::Raw;
  options.Fps = 0;
  options.FrameCount = 2;
  options.StillPictures = 2;
  options.PicturesPerConnection = 7;
  camsim::TCamSim sim(options);
  ASSERT_TRUE(sim.Start());
  const int fd = Connect(sim.Port());
  ASSERT_GE(fd, 0);
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string reply;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, size_t(n));
  ::close(fd);
  const auto& p = sim.Pictures();
  const std::string expected = p[0] + p[1] + p[0] + p[0] + p[0] + p[1] + p[0];
  ASSERT_GE(reply.size(), expected.size());
  EXPECT_EQ(reply.substr(reply.size() - expected.size()), expected);
}

// Pan/tilt/zoom mode: the command sender's requests move the view, and the
// pictures show the view.
TEST(CamSim, PtzRequestsMoveTheView) {
  camsim::TCamSimOptions options;
  options.Mode = camsim::TServeMode::Single;
  options.Ptz = true;
  options.UserName = "admin";
  options.Password = "pw";
  camsim::TCamSim sim(options);
  ASSERT_TRUE(sim.Start());
  auto fetch = [&] {
    const int fd = Connect(sim.Port());
    const std::string request = "GET / HTTP/1.0\r\nAuthorization: Basic YWRtaW46cHc=\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    ::close(fd);
    return reply.substr(reply.find("\r\n\r\n") + 4);
  };
  const std::string home = fetch();
  ASSERT_EQ(home.substr(0, 2), "\xff\xd8");

  // One at a time: without the sender's real pauses, connections in a row
  // could be served in any order.
  TCamCommand sender(std::make_shared<commandtest::TFastEnv>());
  const std::string camera = "http://admin:pw@127.0.0.1:" + std::to_string(sim.Port());
  auto send = [&](const std::string& Address) {
    const std::size_t before = sim.Requests().size();
    sender.EnqueueCommand(Address);
    ASSERT_TRUE(kxtest::WaitFor([&] { return sim.Requests().size() == before + 1; }));
  };
  for (const char* command : {"/ptz?move=right", "/ptz?move=stop", "/ptz?move=down", "/ptz?zoom=in", "/ptz?focus=far"})
    send(camera + command);
  camsim::TPtzView view = sim.PtzView();
  EXPECT_DOUBLE_EQ(view.Pan, 0.2);  // a tenth of the view, 2 units wide
  EXPECT_DOUBLE_EQ(view.Tilt, 0.15);
  EXPECT_DOUBLE_EQ(view.Zoom, 1.25);
  EXPECT_NE(fetch(), home);

  send(camera + "/ptz?move=home");
  send("http://admin:wrong@127.0.0.1:" + std::to_string(sim.Port()) + "/ptz?preset=2");
  view = sim.PtzView();
  EXPECT_EQ(view.Pan, 0);  // home; the preset without the password changed nothing
  EXPECT_EQ(view.Zoom, 1);
  EXPECT_EQ(fetch(), home);
}

TEST(CamSim, PtzViewStaysInTheSceneAndCentresOnAPoint) {
  camsim::TPtzView view;
  for (int i = 0; i < 100; ++i) camsim::ApplyPtzCommand(view, "/ptz?move=left", 320, 240);
  EXPECT_DOUBLE_EQ(view.Pan, -1.0);  // the view's left edge on the scene's
  for (int i = 0; i < 100; ++i) camsim::ApplyPtzCommand(view, "/ptz?zoom=in", 320, 240);
  EXPECT_DOUBLE_EQ(view.Zoom, 8);
  view = {};
  EXPECT_TRUE(camsim::ApplyPtzCommand(view, "/ptz?x=240&y=60", 320, 240));
  EXPECT_DOUBLE_EQ(view.Pan, 0.5);
  EXPECT_DOUBLE_EQ(view.Tilt, -0.375);
  EXPECT_TRUE(camsim::ApplyPtzCommand(view, "/ptz?x=1e999&y=", 320, 240));
  EXPECT_TRUE(camsim::ApplyPtzCommand(view, "/ptz?x=nan&y=inf", 320, 240));
  EXPECT_DOUBLE_EQ(view.Pan, 0.5);
  EXPECT_FALSE(camsim::ApplyPtzCommand(view, "/video.cgi?move=left", 320, 240));
}

}  // namespace
