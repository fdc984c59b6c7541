// The command sender against a loopback server that records what it receives.
#include "CommandFixture.h"
#include "CommandThread.h"
#include "NetUtils.h"
#include "RecordingServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using kxtest::TRecordingServer;
using commandtest::TFastEnv;
using namespace std::chrono_literals;

namespace {

std::string Loopback(int Port) { return "127.0.0.1:" + std::to_string(Port); }

std::string RequestText(const std::string& Target, const std::string& HostPort, const std::string& Credentials) {
  return "GET " + Target + " HTTP/1.1\r\nAccept: */*\r\nPragma: no-cache\r\n"
         "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)\r\nHost: " + HostPort +
         "\r\nAuthorization: Basic " + Credentials + "\r\nConnection: Keep-Alive\r\n\r\n";
}

// A listening port whose backlog is full, so that a new connection to it never
// completes: the camera that never answers.
class TBlackHole {
 public:
  TBlackHole() {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(FListen, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(FListen, 0);
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), size);
      FFillers.push_back(fd);
    }
  }
  ~TBlackHole() {
    for (int fd : FFillers) ::close(fd);
    ::close(FListen);
  }
  int Port() const { return FPort; }

 private:
  int FListen = -1;
  int FPort = 0;
  std::vector<int> FFillers;
};

}  // namespace

TEST(SplitUrl, EveryPartByTheRules) {
  struct {
    const char* Address;
    TSplitUrl Expected;
  } cases[] = {
      {"http://admin:@192.168.0.20:80/ptz.cgi?move=left",
       {"http", "admin", "", "192.168.0.20", "80", "/ptz.cgi?move=left", "/ptz.cgi", "move=left"}},
      {"http://u:p@cam:8080/stop", {"http", "u", "p", "cam", "8080", "/stop", "/stop", ""}},
      {"http://u:p@[fe80::1]:81/a?b=c?d", {"http", "u", "p", "fe80::1", "81", "/a?b=c?d", "/a", "b=c?d"}},
      {"http://[::1]/x", {"http", "", "", "::1", "80", "/x", "/x", ""}},
      {"/cgi/preset1", {"http", "", "", "localhost", "80", "/cgi/preset1", "/cgi/preset1", ""}},
      // A password with "@" ends the user information at that "@".
      {"http://u:p@ss@cam:81/x", {"http", "u", "p", "ss@cam", "81", "/x", "/x", ""}},
      {"HTTPS://cam/x", {"HTTPS", "", "", "cam", "443", "/x", "/x", ""}},
      {"Ftp://cam", {"Ftp", "", "", "cam", "21", "/", "/", ""}},
      {"cam:9/a/b", {"http", "", "", "cam", "9", "/a/b", "/a/b", ""}},
      {"http://admin@cam/", {"http", "admin", "", "cam", "80", "/", "/", ""}},
      // An "@" after the first "/" belongs to the path.
      {"http://cam/a@b", {"http", "", "", "cam", "80", "/a@b", "/a@b", ""}},
      {"http://u:p@:81/x", {"http", "u", "p", "localhost", "81", "/x", "/x", ""}},
      {"http://%41:b@cam/%20", {"http", "%41", "b", "cam", "80", "/%20", "/%20", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    const TSplitUrl url = SplitUrl(c.Address);
    EXPECT_EQ(url.Scheme, c.Expected.Scheme);
    EXPECT_EQ(url.User, c.Expected.User);
    EXPECT_EQ(url.Password, c.Expected.Password);
    EXPECT_EQ(url.Host, c.Expected.Host);
    EXPECT_EQ(url.Port, c.Expected.Port);
    EXPECT_EQ(url.FullPath, c.Expected.FullPath);
    EXPECT_EQ(url.Path, c.Expected.Path);
    EXPECT_EQ(url.Query, c.Expected.Query);
  }
}

TEST(CommandRequestText, IPv6HostAndLongCredentialsStayOnOneLine) {
  EXPECT_EQ(CommandRequestText(SplitUrl("http://[fe80::1]:81/stop"), 81),
            RequestText("/stop?", "fe80::1:81", "Og=="));
  const std::string user(60, 'u');
  const std::string text = CommandRequestText(SplitUrl("http://" + user + ":pw@cam/x"), 80);
  const std::string encoded = text.substr(text.find("Basic ") + 6);
  EXPECT_EQ(encoded.find('\r'), encoded.size() - std::string("\r\nConnection: Keep-Alive\r\n\r\n").size());
}

TEST(CamCommand, SendsEachRequestByteForByteInOrder) {
  TRecordingServer server;
  const std::string host = Loopback(server.Port());
  auto env = std::make_shared<TFastEnv>();
  {
    TCamCommand sender(env);
    sender.EnqueueCommand("http://admin:@" + host + "/ptz.cgi?move=left");
    sender.EnqueueCommand("");  // ignored
    sender.EnqueueCommand("http://:@" + host + "/stop");
    sender.EnqueueCommand("http://a:b@127.0.0.1:8x/dropped");  // no numeric port
    sender.EnqueueCommand("http://a:b@127.0.0.1:99999/dropped");
    sender.EnqueueCommand(host + "/cgi/preset1");
    ASSERT_TRUE(kxtest::WaitFor([&] { return server.Requests().size() == 3; }));
  }
  const auto heads = server.Heads();
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0], RequestText("/ptz.cgi?move=left", host, "YWRtaW46"));
  EXPECT_EQ(heads[1], RequestText("/stop?", host, "Og=="));
  EXPECT_EQ(heads[2], RequestText("/cgi/preset1?", host, "Og=="));
  EXPECT_EQ(server.Connections(), 3);  // the dropped commands made no connection
}

TEST(CamCommand, EachCommandLingersAndWaitsBeforeTheNext) {
  TRecordingServer server;
  auto env = std::make_shared<TFastEnv>();
  {
    TCamCommand sender(env);
    for (int i = 0; i < 2; ++i) sender.EnqueueCommand("http://u:p@" + Loopback(server.Port()) + "/m");
    ASSERT_TRUE(kxtest::WaitFor([&] { return env->Pauses().size() >= 6; }));
  }
  const std::vector<int> pauses = env->Pauses();
  EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 6), (std::vector<int>{100, 100, 100, 100, 100, 100}));
}

TEST(CamCommand, MoveThenStopGoOutAtLeast200msApartInOrder) {
  TRecordingServer server;
  TCamCommand sender;
  sender.EnqueueCommand("http://u:p@" + Loopback(server.Port()) + "/move");
  sender.EnqueueCommand("http://u:p@" + Loopback(server.Port()) + "/stop");
  ASSERT_TRUE(kxtest::WaitFor([&] { return server.Requests().size() == 2; }));
  const auto requests = server.Requests();
  EXPECT_EQ(requests[0].Head.substr(0, 10), "GET /move?");
  EXPECT_EQ(requests[1].Head.substr(0, 10), "GET /stop?");
  EXPECT_GE(requests[1].Received - requests[0].Received, 200ms);
}

TEST(CamCommand, CamerasThatResetOrAnswerGarbageCostOneCommandEach) {
  for (auto answer : {TRecordingServer::TAnswer::Reset, TRecordingServer::TAnswer::Garbage,
                      TRecordingServer::TAnswer::Ok}) {
    TRecordingServer server(answer);
    TCamCommand sender(std::make_shared<TFastEnv>());
    for (int i = 0; i < 3; ++i)
      sender.EnqueueCommand("http://u:p@" + Loopback(server.Port()) + "/c" + std::to_string(i));
    ASSERT_TRUE(kxtest::WaitFor([&] { return server.Requests().size() == 3; }));
    EXPECT_EQ(server.Heads()[2].substr(0, 8), "GET /c2?");
  }
}

TEST(CamCommand, AnUnreachableCameraIsGivenUpAfterTheConnectLimit) {
  TBlackHole hole;
  TRecordingServer server;
  auto env = std::make_shared<TFastEnv>();
  TCamCommand sender(env);
  sender.EnqueueCommand("http://u:p@" + Loopback(hole.Port()) + "/never");
  sender.EnqueueCommand("http://u:p@" + Loopback(server.Port()) + "/next");
  ASSERT_TRUE(kxtest::WaitFor([&] { return server.Requests().size() == 1; }));
  // Polls of 50 ms until 5000 ms have passed on the sender's clock.
  const std::vector<int> pauses = env->Pauses();
  int polls = 0;
  for (int pause : pauses) polls += pause == TCamCommand::kConnectPollMs;
  EXPECT_EQ(polls, TCamCommand::kConnectLimitMs / TCamCommand::kConnectPollMs);
}

TEST(CamCommand, QueuingNeverWaitsAndDestroyEndsASendInProgressAtOnce) {
  TBlackHole hole;
  // On this clock the connect never reaches its time limit: only the stop of
  // the destroy can end it, so the destroy returning at all shows it cut the
  // send short (a destroy that waited would hang until the test's time-out).
  auto sender = std::make_unique<TCamCommand>(std::make_shared<commandtest::TStandStillEnv>());
  sender->EnqueueCommand("http://u:p@" + Loopback(hole.Port()) + "/never");
  ASSERT_TRUE(kxtest::WaitFor([&] { return sender->Pending() == 0; }));  // taken: connecting now
  for (int i = 0; i < 100; ++i) sender->EnqueueCommand("http://u:p@" + Loopback(hole.Port()) + "/more");
  EXPECT_EQ(sender->Pending(), 100);
  sender.reset();
}
