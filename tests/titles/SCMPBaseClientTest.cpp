// The protocol client on loopback against the simulated titles server.
#include "LogCapture.h"
#include "SCMP.h"
#include "ClosedPort.h"
#include "TestSupport.h"
#include "TitleSim.h"
#include "WinSockErrors.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using kxtest::WaitFor;

// StartSim gives the server this same password, so a TRecordingClient logs in by default; a test
// that wants a refusal has to call SetPassword before connecting.
const char kPassword[] = "s3cret-pw";

// A client that records its notifications and knows one response and one
// event kind of its own.
class TRecordingClient : public TSCMPBaseClient {
 public:
  // Counts its own destruction through a reference into the client, which lets a test see that the
  // client frees what CreateResponse handed it. The counter must still exist when the response is
  // destroyed.
  struct TCustomResponse : TServerResponse {
    explicit TCustomResponse(int& Freed) : FFreed(Freed) {}
    ~TCustomResponse() override { ++FFreed; }
    int& FFreed;
  };
  struct TCustomEvent : TServerEvent {};

  // The handlers capture this and write to the members below, which already exist when the
  // constructor body runs. A test that assigns its own handler replaces the recording one, so it
  // has to count or log for itself.
  TRecordingClient() : TSCMPBaseClient(kPassword) {
    OnConnect = [this](TSCMPBaseClient&) { Log.push_back("connect"); };
    OnDisconnect = [this](TSCMPBaseClient&) { Log.push_back("disconnect"); };
    OnAuthAccepted = [this](TSCMPBaseClient&) { Log.push_back("auth"); };
    OnError = [this](TSCMPBaseClient&, int Code) {
      Log.push_back("error");
      Errors.push_back(Code);
    };
    OnResponse = [this](TSCMPBaseClient&, TServerResponse& Response) {
      // typeid applied to a polymorphic reference yields the class of the actual object, not
      // TServerResponse. The type and a copy of the text are kept because the response object does
      // not live as long as the test's checks.
      Responses.emplace_back(typeid(Response));
      ResponseTexts.push_back(Response.RawText());
      // Kept so that tests can compute the expected Secret themselves. It stays empty when the
      // hello carries no challenge, and a later hello overwrites it.
      if (auto* hello = dynamic_cast<THelloResponse*>(&Response)) Challenge = hello->MD5();
      Log.push_back("response");
    };
    OnEvent = [this](TSCMPBaseClient&, TServerEvent& Event) {
      Events.emplace_back(typeid(Event));
      EventTexts.push_back(Event.RawText());
    };
  }
  // The base destructor disconnects: nothing of this object may be touched then.
  ~TRecordingClient() override {
    // Log and Errors are destroyed before the base destructor runs, so a handler still set at that
    // point would write into dead vectors.
    OnDisconnect = nullptr;
    OnError = nullptr;
  }

  // Counts whole entries that match exactly, since the start or since a test last cleared Log.
  int Count(const std::string& Entry) const { return static_cast<int>(std::count(Log.begin(), Log.end(), Entry)); }

  std::vector<std::string> Log;
  std::vector<int> Errors;
  std::vector<std::type_index> Responses;
  std::vector<std::string> ResponseTexts;
  std::vector<std::type_index> Events;
  std::vector<std::string> EventTexts;
  std::string Challenge;
  int CustomFreed = 0;

 protected:
  // Kind arrives in lower case: "Response: Custom" matches here. Null leaves the choice of class
  // to the base, which is how the built-in kinds still get their own types.
  std::unique_ptr<TServerResponse> CreateResponse(const std::string& Kind, const std::string&) override {
    if (Kind == "custom") return std::make_unique<TCustomResponse>(CustomFreed);
    return nullptr;
  }
  // Works like CreateResponse; an event name that is unknown here and to the base still arrives,
  // as a plain TServerEvent.
  std::unique_ptr<TServerEvent> CreateEvent(const std::string& Name) override {
    if (Name == "custom") return std::make_unique<TCustomEvent>();
    return nullptr;
  }
};

// A server end the test drives itself, without a thread: what Send sends is
// waiting in the client's socket once Send returns.
class TRawPeer {
 public:
  // With Backlog 0 the system queues one connection and leaves the attempts
  // beyond it pending until one is accepted.
  explicit TRawPeer(int Backlog = 1) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed structure leaves the port at 0, which makes bind pick a free one, so parallel
    // runs do not collide on a fixed number.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(FListener, Backlog);
    // Has to follow bind, since the port the system chose can be read back only then.
    socklen_t length = sizeof address;
    ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is stored in network byte order. Port 8080 is held as the bytes 1F 90, which a
    // little-endian machine would read as 36895 without ntohs.
    FPort = ntohs(address.sin_port);
  }
  ~TRawPeer() {
    // The descriptor is -1 until Accept has succeeded, so a peer that was never connected closes
    // just its listener.
    if (FConnection >= 0) ::close(FConnection);
    ::close(FListener);
  }
  int Port() const { return FPort; }
  // Takes the client's connection, which the system completes without the
  // client's event loop.
  bool Accept() {
    // Waits at most ten seconds, so a client that does not connect fails the test instead of
    // blocking it in accept4. A timeout gives 0 and an error -1; both return false.
    pollfd listener{FListener, POLLIN, 0};
    if (::poll(&listener, 1, 10000) != 1) return false;
    FConnection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    return FConnection >= 0;
  }
  // Needs a successful Accept first. MSG_NOSIGNAL turns a connection closed by the client into a
  // false result, where SIGPIPE would end the whole test process. A partial send counts as failure
  // too.
  bool Send(std::string_view Bytes) {
    return ::send(FConnection, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
  }

 private:
  int FListener = -1;
  int FConnection = -1;
  int FPort = 0;
};

// Gives each test a running server before its body starts. The tests then act on the client or the
// server, wait with WaitFor for the last effect they expect, and compare the recorded logs and the
// server's counters. Checks made without a wait state that the effect happens inside the call
// itself.
class SCMPBaseClient : public ::testing::Test {
 protected:
  void SetUp() override { StartSim(); }

  // Called again by tests that need other options. Options is taken by value so that the password
  // can be filled in here. A failed ASSERT leaves this helper only, not the test that called it.
  void StartSim(titlesim::TTitleSimOptions Options = {}) {
    Options.Password = kPassword;
    // The assignment destroys the previous server before the new one starts. Tests that loop over
    // cases declare their client inside the loop, so it is gone before its server is replaced.
    FSim = std::make_unique<titlesim::TTitleSim>(Options);
    std::string error;
    ASSERT_TRUE(FSim->Start(&error)) << error;
  }

  // Returns once the client is logged in, which says nothing about how many responses were
  // recorded. Tests that count them also wait for the second one, the accepted login.
  void ConnectAndLogIn(TSCMPBaseClient& Client) {
    Client.SetServerPort(FSim->Port());
    Client.Connect();
    ASSERT_TRUE(WaitFor([&] { return Client.LoggedIn(); }));
  }

  // Sends a pong with Marker as its ID and waits until the client has taken
  // it: everything the server sent before it has been handled by then.
  void Sync(TRecordingClient& Client, const std::string& Marker) {
    // Relies on the connection keeping the order of bytes. Marker must not already occur in the
    // latest response, or the wait would end before the pong arrives.
    FSim->SendRaw("Response: Pong\r\nActionID: " + Marker + "\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] {
      return !Client.ResponseTexts.empty() && Client.ResponseTexts.back().find(Marker) != std::string::npos;
    }));
  }

  std::vector<std::string> ActionsNamed(const std::string& Name) const {
    // rfind with position 0 tests for a prefix. The line end belongs to it, so "Log" would not
    // match "Action: Login". The order of arrival is kept, so index 1 is the second such action.
    std::vector<std::string> found;
    for (const std::string& action : FSim->Actions())
      if (action.rfind("Action: " + Name + "\r\n", 0) == 0) found.push_back(action);
    return found;
  }

  std::unique_ptr<titlesim::TTitleSim> FSim;
};

TEST_F(SCMPBaseClient, LogsInOnHelloAndRaisesTheNotificationsInOrder) {
  TRecordingClient client;
  ConnectAndLogIn(client);
  ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 2; }));
  // "auth" stands before the second "response": OnAuthAccepted is raised before OnResponse
  // delivers the same accepting message.
  EXPECT_EQ(client.Log, (std::vector<std::string>{"connect", "response", "auth", "response"}));
  EXPECT_EQ(client.Responses[0], std::type_index(typeid(THelloResponse)));
  EXPECT_EQ(client.Responses[1], std::type_index(typeid(TAuthAcceptResponse)));
  const std::vector<std::string> logins = ActionsNamed("Login");
  ASSERT_EQ(logins.size(), 1u);
  TAttributes login;
  login.SetText(logins[0]);
  EXPECT_EQ(login.Value("Username"), "root");
  EXPECT_EQ(login.Value("EventMask"), "on");
  // The digest covers the challenge followed directly by the password, with no separator.
  EXPECT_EQ(login.Value("Secret"), MD5Hex(client.Challenge + kPassword));
  // The matched prefix already fixes Action as the first line, at index 0, so this pins ActionID
  // to the second.
  EXPECT_EQ(login.Get(1)->Key, "ActionID");
  EXPECT_EQ(login.Value("ActionID").size() >= 18, true);

  client.Tick();  // logged in: a ping, answered with a pong
  ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 3; }));
  EXPECT_EQ(client.Responses[2], std::type_index(typeid(TPongResponse)));
  EXPECT_TRUE(client.Connected());

  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.LoggedIn());
  EXPECT_EQ(client.Count("disconnect"), 1);
  // The server takes in the Logoff and the close after Disconnect has returned, so its counters
  // need a wait while the client's state above does not.
  ASSERT_TRUE(WaitFor([&] { return FSim->Logoffs() == 1 && FSim->OpenConnections() == 0; }));
}

TEST_F(SCMPBaseClient, SecretModesWithAndWithoutChallenge) {
  // Mode 0 sends the password itself even when challenged, mode 1 sends a digest in both cases,
  // and mode 2 sends a digest only when the server gave a challenge.
  static const struct {
    int Mode;
    bool Challenge;
    bool Digest;  // else the password itself
  } kCases[] = {
      {0, true, false}, {0, false, false}, {1, true, true}, {1, false, true}, {2, true, true}, {2, false, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::to_string(test.Mode) + (test.Challenge ? " with challenge" : " without challenge"));
    titlesim::TTitleSimOptions options;
    options.Challenge = test.Challenge;
    StartSim(options);
    TRecordingClient client;
    client.SetSecretMode(test.Mode);
    ConnectAndLogIn(client);
    EXPECT_EQ(client.Challenge.empty(), !test.Challenge);
    const std::vector<std::string> logins = ActionsNamed("Login");
    ASSERT_EQ(logins.size(), 1u);
    TAttributes login;
    login.SetText(logins[0]);
    // Without a challenge the recorded Challenge is empty, so the digest expected in mode 1 is
    // that of the password alone.
    EXPECT_EQ(login.Value("Secret"), test.Digest ? MD5Hex(client.Challenge + kPassword) : std::string(kPassword));
  }
}

TEST_F(SCMPBaseClient, WrongPasswordIsRefusedAndSendsNoPings) {
  TRecordingClient client;
  client.SetPassword("wrong");
  client.SetServerPort(FSim->Port());
  client.Connect();
  ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 2; }));
  EXPECT_EQ(client.Responses[1], std::type_index(typeid(TAuthFailedResponse)));
  EXPECT_FALSE(client.LoggedIn());
  // A refused login leaves the connection open; the client is connected but not logged in, and in
  // this state Tick sends no ping.
  EXPECT_TRUE(client.Connected());
  client.Tick();  // data was received just now: no ping, no reconnect
  Sync(client, "after-tick");
  EXPECT_TRUE(ActionsNamed("Ping").empty());
  EXPECT_EQ(client.Count("disconnect"), 0);
}

TEST_F(SCMPBaseClient, BusyAndAccessDeniedGreetingsTriggerNoLogin) {
  // Both greetings arrive as an ordinary first response, so the count of one below shows that the
  // greeting was handled before the probe goes out.
  static const struct {
    titlesim::TGreeting Greeting;
    std::type_index Expected;
  } kCases[] = {
      {titlesim::TGreeting::Busy, typeid(TServerBusyResponse)},
      {titlesim::TGreeting::AccessDenied, typeid(TAccessDeniedResponse)},
  };
  for (const auto& test : kCases) {
    titlesim::TTitleSimOptions options;
    options.Greeting = test.Greeting;
    StartSim(options);
    TRecordingClient client;
    client.SetServerPort(FSim->Port());
    client.Connect();
    ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 1; }));
    EXPECT_EQ(client.Responses[0], test.Expected);
    // A login would have been sent before this ping.
    client.Ping("probe");
    ASSERT_TRUE(WaitFor([&] { return !FSim->Actions().empty(); }));
    EXPECT_EQ(FSim->Actions()[0].rfind("Action: Ping\r\nActionID: probe", 0), 0u);
    EXPECT_FALSE(client.LoggedIn());
  }
}

TEST_F(SCMPBaseClient, MessagesSplitAcrossReadsAndSeveralInOneRead) {
  TRecordingClient client;
  ConnectAndLogIn(client);
  ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 2; }));
  // Ends three bytes into the four-byte terminator. All 32 bytes (16 for the first line, 13 for
  // the second without its end, 3 of the terminator) must stay pending and raise nothing.
  const std::string first = "Response: Pong\r\nActionID: one\r\n\r";
  FSim->SendRaw(first);
  ASSERT_TRUE(WaitFor([&] { return client.PendingInput() == first.size(); }));
  EXPECT_EQ(client.Responses.size(), 2u);
  // The leading line feed completes message "one". Then come a whole pong, a whole event, a bare
  // terminator that makes an empty message and raises nothing, and the 4 bytes "Resp" that remain
  // pending.
  FSim->SendRaw("\nResponse: Pong\r\nActionID: two\r\n\r\nEvent: Shutdown\r\n\r\n\r\n\r\nResp");
  ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 4 && client.Events.size() == 1; }));
  EXPECT_EQ(client.PendingInput(), 4u);
  EXPECT_NE(client.ResponseTexts[2].find("one"), std::string::npos);
  EXPECT_NE(client.ResponseTexts[3].find("two"), std::string::npos);
  EXPECT_EQ(client.Events[0], std::type_index(typeid(TShutdownEvent)));
  // Joins the pending "Resp" to "Response: Goodbye", so the message is recognised although its key
  // was cut in two.
  FSim->SendRaw("onse: Goodbye\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 5; }));
  EXPECT_EQ(client.Responses[4], std::type_index(typeid(TLogOffResponse)));
  EXPECT_EQ(client.PendingInput(), 0u);
}

TEST_F(SCMPBaseClient, ResponsesAndEventsAreClassedByKindNameAndMessage) {
  enum TKind { Response, Event };
  // Responses stand before events, because the failure texts below find event i at
  // kCases[responses.size() + i]; with 15 responses, event 0 is row 15. The row with three Message
  // lines shows that an empty value is passed over, the first non-empty one decides, and the case
  // of the key does not matter.
  static const struct {
    const char* Text;
    TKind Kind;
    std::type_index Expected;
  } kCases[] = {
      {"RESPONSE: pong\r\nMessage: whatever", Response, typeid(TPongResponse)},
      {"Response: Success\r\nMessage: Server commands list", Response, typeid(TListCommandsResponse)},
      {"Response: success\r\nmessage: \r\nMESSAGE: Server Time\r\nMessage: other", Response,
       typeid(TGetTimeResponse)},
      {"Response: Success\r\nMessage: The message is sent", Response, typeid(TSendMessageResponse)},
      {"Response: Success\r\nMessage: EventMask changed\r\nEventMask: off", Response, typeid(TEventMaskResponse)},
      {"Response: Error\r\nMessage: Missing action in request", Response, typeid(TMissingActionResponse)},
      {"Response: Error\r\nMessage: Invalid/unknown command", Response, typeid(TInvalidCommandResponse)},
      {"Response: Error\r\nMessage: Authentication failed", Response, typeid(TAuthFailedResponse)},
      {"Response: Error\r\nMessage: Authentication required", Response, typeid(TAuthRequiredResponse)},
      {"Response: Error\r\nMessage: User not found", Response, typeid(TUserNotFoundResponse)},
      {"Response: Error\r\nMessage: Not allowed", Response, typeid(TNotAllowedResponse)},
      {"Response: Error\r\nMessage: Something else", Response, typeid(TServerResponse)},
      {"Response: Success\r\nMessage: Something else", Response, typeid(TServerResponse)},
      {"Response: Custom", Response, typeid(TRecordingClient::TCustomResponse)},
      {"Response: Goodbye", Response, typeid(TLogOffResponse)},
      {"Event: Shutdown\r\nPrivilege: system", Event, typeid(TShutdownEvent)},
      {"event: LOGIN\r\nUsername: op\r\nAuth: on", Event, typeid(TLoginEvent)},
      {"Event: Logoff\r\nUsername: op", Event, typeid(TLogOffEvent)},
      {"Event: Message\r\nFromUser: a\r\nToUser: b\r\nMessageText: hi", Event, typeid(TMessageEvent)},
      {"Event: Titles\r\nTitlesChannelID: 1\r\nTitlesText: gate", Event, typeid(TServerEvent)},
      {"Event: Custom", Event, typeid(TRecordingClient::TCustomEvent)},
  };
  TRecordingClient client;
  ConnectAndLogIn(client);
  ASSERT_TRUE(WaitFor([&] { return client.Responses.size() == 2; }));
  // Dropped without notice: no kind key, a colon without a blank, an event
  // without a name, other texts.
  std::string all = "Response:Pong\r\n\r\nResponses: x\r\n\r\nHello: there\r\n\r\nEvent:Shutdown\r\n\r\n"
                    "Event: \r\nPrivilege: none\r\n\r\n";
  // Split by kind because the client records responses and events in separate lists; within each
  // list the order of the table is kept.
  std::vector<std::type_index> responses, events;
  for (const auto& test : kCases) {
    all += std::string(test.Text) + "\r\n\r\n";
    (test.Kind == Response ? responses : events).push_back(test.Expected);
  }
  FSim->SendRaw(all);
  ASSERT_TRUE(WaitFor([&] { return client.Events.size() == events.size(); }));  // the events come last
  // The 2 stands for the hello and the accepted login. A message that should have been dropped but
  // was raised would make this count or the next one too high.
  ASSERT_EQ(client.Responses.size(), 2 + responses.size());
  ASSERT_EQ(client.Events.size(), events.size());
  for (std::size_t i = 0; i < responses.size(); ++i)
    EXPECT_EQ(client.Responses[2 + i], responses[i]) << kCases[i].Text;
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(client.Events[i], events[i]) << kCases[responses.size() + i].Text;
  // One row creates a TCustomResponse, and it has been freed by now although the client is still
  // connected.
  EXPECT_EQ(client.CustomFreed, 1);
}

TEST_F(SCMPBaseClient, LowerCaseHelloLogsInAgain) {
  TRecordingClient client;
  ConnectAndLogIn(client);
  FSim->SendRaw("response: HELLO\r\nMD5: feed\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return ActionsNamed("Login").size() == 2; }));
  TAttributes login;
  login.SetText(ActionsNamed("Login")[1]);
  // The second login must use the challenge of the new hello, not the one from the start of the
  // connection.
  EXPECT_EQ(login.Value("Secret"), MD5Hex(std::string("feed") + kPassword));
}

TEST_F(SCMPBaseClient, PushedTitlesReachLoggedInClientsInWindows1251) {
  TRecordingClient client;
  ConnectAndLogIn(client);
  std::string error;
  // The command text is UTF-8, where these 13 Cyrillic letters take two bytes each.
  ASSERT_TRUE(titlesim::RunCommand(*FSim, "titles 3 Ворота открыты", nullptr, &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return client.Events.size() == 1; }));
  TAttributes event;
  event.SetText(client.EventTexts[0]);
  EXPECT_EQ(event.Value("Event"), "Titles");
  EXPECT_EQ(event.IntValue("TitlesChannelID"), 3);
  // The same text with one byte per letter: 14 bytes including the blank, where UTF-8 would need
  // 27.
  EXPECT_EQ(event.Value("TitlesText"), "\xC2\xEE\xF0\xEE\xF2\xE0 \xEE\xF2\xEA\xF0\xFB\xF2\xFB");
  ASSERT_TRUE(titlesim::RunCommand(*FSim, "clear 3", nullptr, &error)) << error;
  ASSERT_TRUE(WaitFor([&] { return client.Events.size() == 2; }));
  EXPECT_NE(client.EventTexts[1].find("TitlesClear"), std::string::npos);
}

TEST_F(SCMPBaseClient, SettersIgnoreValuesOutOfRange) {
  TRecordingClient client;
  EXPECT_EQ(client.ServerIP(), "127.0.0.1");
  EXPECT_EQ(client.ServerPort(), 111);
  EXPECT_EQ(client.UserName(), "root");
  EXPECT_EQ(client.EventMask(), "on");
  EXPECT_EQ(client.SecretMode(), 2);
  // 0 and 65536 lie just outside the valid range. Cut down to 16 bits, -1 would become 65535 and
  // 70000 would become 4464, so the unchanged 111 shows that the value is rejected, not truncated.
  for (int port : {0, -1, 65536, 70000}) {
    client.SetServerPort(port);
    EXPECT_EQ(client.ServerPort(), 111) << port;
  }
  client.SetServerPort(65535);
  EXPECT_EQ(client.ServerPort(), 65535);
  // One above and one below the modes 0 to 2; both calls leave the earlier mode in place.
  client.SetSecretMode(3);
  client.SetSecretMode(-1);
  EXPECT_EQ(client.SecretMode(), 2);
  EXPECT_EQ(TSCMPBaseClient().Password(), "tovy");  // the factory password, a setting
  EXPECT_TRUE(client.Log.empty());  // nothing connected, nothing raised
}

TEST_F(SCMPBaseClient, SettingChangesWhileLoggedInLogOffAndReconnectAtOnce) {
  enum TSetting { Port, Address, User };
  for (TSetting setting : {Port, Address, User}) {
    SCOPED_TRACE(setting);
    StartSim();
    // Another server: on another port, or on another loopback address.
    titlesim::TTitleSimOptions options;
    options.Password = kPassword;
    if (setting == Address) {
      options.Address = "127.0.0.2";
      options.Port = FSim->Port();
    }
    titlesim::TTitleSim other(options);
    std::string error;
    ASSERT_TRUE(other.Start(&error)) << error;

    TRecordingClient client;
    ConnectAndLogIn(client);
    // Drops the entries of the login, so that the comparison below sees just what the setter
    // raised.
    client.Log.clear();
    if (setting == Port) client.SetServerPort(other.Port());
    if (setting == Address) client.SetServerIP("127.0.0.2");
    if (setting == User) client.SetUserName("operator");
    // Within the call: Logoff sent, OnDisconnect raised, a new attempt started.
    EXPECT_EQ(client.Log, std::vector<std::string>{"disconnect"});
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(WaitFor([&] { return FSim->Logoffs() == 1; }));
    if (setting == User) {
      // The same server, which knows no "operator".
      ASSERT_TRUE(WaitFor([&] { return FSim->LoginsRefused() == 1; }));
      // The first login and the new attempt both went to this server. In the other cases the new
      // attempt goes to the other server and the count here stays at 1.
      EXPECT_EQ(FSim->Connections(), 2);
      EXPECT_FALSE(client.LoggedIn());
    } else {
      ASSERT_TRUE(WaitFor([&] { return client.LoggedIn(); }));
      EXPECT_EQ(other.LoginsAccepted(), 1);
      EXPECT_EQ(FSim->Connections(), 1);
    }
    client.Log.clear();
    client.SetServerIP(std::string(client.ServerIP()));  // an equal text changes nothing
    client.SetServerPort(client.ServerPort());
    EXPECT_TRUE(client.Log.empty());
  }
}

TEST_F(SCMPBaseClient, EveryTickStartsANewAttemptWhileTheServerIsDown) {
  FSim->Stop();
  kxtest::TClosedPort closed;
  const int port = closed.Port();
  ASSERT_NE(port, 0);
  TRecordingClient client;
  client.SetTickInterval(20);
  client.SetServerPort(port);
  client.Connect();
  // Connect starts one attempt, so three failures can come only from the ticks. A refused attempt
  // raises both OnError and OnDisconnect, although OnConnect was not raised.
  ASSERT_TRUE(WaitFor([&] { return client.Count("disconnect") >= 3 && client.Count("error") >= 3; }));
  for (int code : client.Errors) EXPECT_EQ(code, WSAECONNREFUSED);
  EXPECT_FALSE(client.Connected());

  // The server is back: the next tick gets in.
  titlesim::TTitleSimOptions options;
  options.Password = kPassword;
  options.Port = port;
  // The port has to be given up before the server can bind it.
  closed.Release();
  FSim = std::make_unique<titlesim::TTitleSim>(options);
  ASSERT_TRUE(FSim->Start());
  // No call to Connect is needed: the ticks have kept trying the same port all along.
  ASSERT_TRUE(WaitFor([&] { return client.LoggedIn(); }));
}

TEST_F(SCMPBaseClient, EveryTickAbandonsAnAttemptThatHasNotCompleted) {
  // A listener whose queue is full: further attempts neither fail nor complete.
  TRawPeer listener(0);
  std::vector<int> fillers;
  // The first filler takes the single place in the queue and the others stay pending. The sockets
  // are non-blocking because a blocking connect would hang here once the queue is full.
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener.Port()));
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  // Reading the directory opens a descriptor of its own, which is listed as well. That happens in
  // each call, so it cancels out when two counts are compared.
  auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = openDescriptors();
  TRecordingClient client;
  client.SetTickInterval(20);
  client.SetServerPort(listener.Port());
  client.Connect();
  ASSERT_TRUE(WaitFor([&] { return client.Count("disconnect") >= 5; }));
  // Giving up a pending attempt raises OnDisconnect alone, unlike a refused one, which reports an
  // error first.
  EXPECT_TRUE(client.Errors.empty());
  EXPECT_EQ(client.Count("connect"), 0);
  EXPECT_FALSE(client.Connected());
  client.Disconnect();
  EXPECT_EQ(openDescriptors(), before);  // every abandoned attempt's socket was closed
  // Connect during a pending attempt starts a new one in its place.
  for (int i = 0; i < 3; ++i) client.Connect();
  // Closes the one attempt still pending. If a repeated Connect had left its predecessor's socket
  // open, the count below would be higher than before.
  client.Disconnect();
  EXPECT_EQ(openDescriptors(), before);
  // The fillers are part of the count in before, and they keep the queue full, so they stay open
  // until the last comparison.
  for (int fd : fillers) ::close(fd);
}

TEST_F(SCMPBaseClient, SilenceOfTheSilencePeriodReconnects) {
  titlesim::TTitleSimOptions options;
  // A pong would count as activity and restart the silence the test wants to measure.
  options.AnswerPings = false;
  StartSim(options);
  TDateTime now = Now();
  TRecordingClient client;
  // The clock reads now by reference, so assigning to it moves the client's time. It is set before
  // the login so that the activity of the login is stamped with it.
  client.SetClock([&] { return now; });
  client.SetTickInterval(3600 * 1000);  // ticks come from the test only
  ConnectAndLogIn(client);
  EXPECT_EQ(client.LastActivity(), now);
  const TDateTime start = now;

  // One millisecond short of the limit. At exactly 10000 below, the client reconnects, so the
  // limit itself already counts as silence.
  now = IncMilliSecond(start, 9999);
  client.Tick();  // a ping, and no reconnect yet
  ASSERT_TRUE(WaitFor([&] { return ActionsNamed("Ping").size() == 1; }));
  EXPECT_EQ(client.Count("disconnect"), 0);
  // Sending a ping is no activity; only received data moves this time.
  EXPECT_EQ(client.LastActivity(), start);

  now = IncMilliSecond(start, 10000);
  client.Tick();  // a ping, then Logoff and a new attempt
  EXPECT_EQ(client.Count("disconnect"), 1);
  // The second ping shows that Tick still pings before it gives the connection up.
  ASSERT_TRUE(WaitFor([&] { return FSim->Logoffs() == 1 && ActionsNamed("Ping").size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return client.LoggedIn() && FSim->Connections() == 2; }));
}

TEST_F(SCMPBaseClient, PongsKeepTheConnectionOpen) {
  TDateTime now = Now();
  TRecordingClient client;
  client.SetClock([&] { return now; });
  client.SetTickInterval(3600 * 1000);
  ConnectAndLogIn(client);
  for (int i = 1; i <= 3; ++i) {
    // Three steps of 9000 ms make 27000, well past the 10000 ms limit, while each single step
    // stays below it. The connection survives only because the pongs move LastActivity.
    now = IncMilliSecond(now, 9000);
    client.Tick();
    // Without this wait the clock could advance again before the pong is handled; the gap would
    // then be 18000 ms and the next tick would reconnect.
    ASSERT_TRUE(WaitFor([&] { return client.LastActivity() == now; }));
  }
  EXPECT_EQ(client.Count("disconnect"), 0);
  EXPECT_EQ(FSim->Connections(), 1);
}

TEST_F(SCMPBaseClient, TheServerEndingTheConnectionEndsItHereAndTheTickReconnects) {
  // An orderly close ends the connection without an error; a reset raises OnError first and
  // OnDisconnect after it.
  static const struct {
    const char* Name;
    bool Reset;
    std::vector<std::string> Log;
    std::vector<int> Errors;
  } kCases[] = {
      {"closed", false, {"disconnect"}, {}},
      {"reset: reported first", true, {"error", "disconnect"}, {WSAECONNRESET}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.Name);
    StartSim();
    TRecordingClient client;
    // An hour between ticks, so the client stays disconnected until the test calls Tick itself.
    client.SetTickInterval(3600 * 1000);
    ConnectAndLogIn(client);
    client.Log.clear();
    FSim->DropConnections(test.Reset);
    ASSERT_TRUE(WaitFor([&] { return client.Count("disconnect") == 1; }));
    EXPECT_EQ(client.Log, test.Log);
    EXPECT_EQ(client.Errors, test.Errors);
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.LoggedIn());
    client.Tick();
    ASSERT_TRUE(WaitFor([&] { return client.LoggedIn(); }));
    EXPECT_EQ(FSim->Connections(), 2);
  }
}

TEST_F(SCMPBaseClient, AddressIsNeverLookedUpAsAName) {
  TRecordingClient client;
  client.SetServerIP("localhost");
  client.Connect();
  // Checked without a wait, because the error is raised inside Connect.
  EXPECT_EQ(client.Errors, std::vector<int>{WSAEADDRNOTAVAIL});
  EXPECT_EQ(client.Log, std::vector<std::string>{"error"});  // a failed start raises OnError alone
  client.Disconnect();
}

TEST_F(SCMPBaseClient, EndlessInputWithoutTerminatorEndsTheConnection) {
  TRecordingClient client;
  ConnectAndLogIn(client);
  // One byte more than the limit and no terminator anywhere, so no message can be taken out to
  // make room. The client gives up with WSAEMSGSIZE and discards what it had buffered.
  FSim->SendRaw(std::string(TSCMPBaseClient::kMaxInputBytes + 1, 'x'));
  ASSERT_TRUE(WaitFor([&] { return client.Count("disconnect") == 1; }));
  EXPECT_EQ(client.Errors, std::vector<int>{WSAEMSGSIZE});
  EXPECT_EQ(client.PendingInput(), 0u);
}

TEST_F(SCMPBaseClient, OutputTheSocketCannotTakeAtOnceFollowsInOrder) {
  titlesim::TTitleSimOptions options;
  // Keeps the server from answering thousands of pings, so that the traffic runs in one direction.
  options.AnswerPings = false;
  StartSim(options);
  TRecordingClient client;
  ConnectAndLogIn(client);
  FSim->SetReading(false);
  const int count = 6144;
  std::string all;
  for (int i = 0; i < count; ++i) {
    std::string id = std::to_string(i);
    // Pads the number with leading zeros to 1000 characters. A message is then 14 + 10 + 1000 + 4
    // = 1028 bytes, and 6144 of them make 6,316,032.
    id.insert(0, 1000 - id.size(), '0');
    all += "Action: Ping\r\nActionID: " + id + "\r\n\r\n";
  }
  client.SendText(all);
  EXPECT_GT(client.PendingOutput(), 0u);  // 6 MiB is more than the socket buffers hold
  FSim->SetReading(true);
  // The one extra action is the login.
  ASSERT_TRUE(WaitFor([&] { return FSim->ActionCount() == count + 1; }));
  EXPECT_EQ(client.PendingOutput(), 0u);
  const std::vector<std::string> pings = ActionsNamed("Ping");
  for (int i = 0; i < count; ++i) {
    TAttributes ping;
    ping.SetText(pings[static_cast<std::size_t>(i)]);
    // stoi reads decimal by default, so the leading zeros do not matter. A lost, doubled or
    // reordered piece of output would show up as a wrong number here.
    ASSERT_EQ(std::stoi(ping.Value("ActionID")), i);
  }
}

TEST_F(SCMPBaseClient, ObjectsAreFreedAndLaterMessagesDeliveredWhenAHandlerThrows) {
  kxtest::TLogCapture log;
  TRecordingClient client;
  ConnectAndLogIn(client);
  int delivered = 0;
  // Replaces the recording handler, so Responses no longer grows and delivered takes its place.
  client.OnResponse = [&](TSCMPBaseClient&, TServerResponse&) {
    ++delivered;
    throw std::runtime_error("handler failed");
  };
  // Both messages go out in one piece, so the second may already be buffered when the handler
  // throws on the first; it must be delivered all the same.
  FSim->SendRaw("Response: Custom\r\n\r\nResponse: Custom\r\n\r\n");
  ASSERT_TRUE(WaitFor([&] { return delivered == 2; }));
  EXPECT_EQ(client.CustomFreed, 2);
  // A throwing handler does not cost the client its connection.
  EXPECT_TRUE(client.LoggedIn());
  // What the event loop caught leaves a trace.
  ASSERT_TRUE(WaitFor([&] { return !log.Lines().empty(); }));
  for (const std::string& line : log.Lines())
    EXPECT_EQ(line, "Message-server client: a notification handler failed: handler failed");

  // Raised from a public operation, the exception reaches its caller.
  client.OnDisconnect = [](TSCMPBaseClient&) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(client.Disconnect(), std::runtime_error);
  // The connection has ended even though the handler threw out of Disconnect.
  EXPECT_FALSE(client.Connected());
  client.OnDisconnect = nullptr;
}

TEST_F(SCMPBaseClient, AHandlerRunningANestedEventLoopGetsTheMessagesInOrderAndNothingIsLost) {
  TRawPeer peer;
  TRecordingClient client;
  std::vector<std::string> ids;
  client.OnResponse = [&](TSCMPBaseClient&, TServerResponse& Response) {
    ids.push_back(Response.ActionID());
    // Only the first message starts the nested loop; the later ones are just recorded, so the
    // nesting does not repeat itself.
    if (Response.ActionID() != "1") return;
    // More arrives while the handler runs an event loop of its own, as a
    // modal dialog does.
    ASSERT_TRUE(peer.Send("Response: Pong\r\nActionID: 3\r\n\r\nResponse: Po"));
    // Lets the client read its socket again while its delivery of message 1 has not yet returned.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  client.SetServerPort(peer.Port());
  client.Connect();
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.Send("Response: Pong\r\nActionID: 1\r\n\r\nResponse: Pong\r\nActionID: 2\r\n\r\n"));
  ASSERT_TRUE(WaitFor([&] { return ids.size() >= 3; }));
  // Completes the "Response: Po" sent from inside the handler, which shows that the fragment read
  // in the nested loop was kept.
  ASSERT_TRUE(peer.Send("ng\r\nActionID: 4\r\n\r\n"));
  ASSERT_TRUE(WaitFor([&] { return ids.size() >= 4; }));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(SCMPBaseClient, AHandlerThatReconnectsOrDisconnectsOnAnErrorIsObeyed) {
  for (const bool reconnect : {true, false}) {
    SCOPED_TRACE(reconnect ? "Reconnect" : "Disconnect");
    StartSim();
    TRecordingClient client;
    client.SetTickInterval(3600 * 1000);  // no tick would make up for a lost attempt
    ConnectAndLogIn(client);
    // Logged in: the handler's Logoff goes to the reset connection and fails too.
    client.OnError = [&](TSCMPBaseClient& Sender, int Code) {
      client.Errors.push_back(Code);
      if (reconnect)
        Sender.Reconnect();
      else
        Sender.Disconnect();
    };
    FSim->DropConnections(/*Reset=*/true);
    ASSERT_TRUE(WaitFor([&] { return client.Count("disconnect") > 0; }));
    // Looks at the first error alone, since the failing Logoff may add more. at throws on an empty
    // list, where an index would be undefined.
    EXPECT_EQ(client.Errors.at(0), WSAECONNRESET);
    if (reconnect) {
      // No tick is due within the test, so this login can come only from the attempt the handler
      // started. Ending the reset connection must not take that attempt down with it.
      ASSERT_TRUE(WaitFor([&] { return client.LoggedIn(); }));
    } else {
      EXPECT_FALSE(client.Connected());
      EXPECT_FALSE(client.LoggedIn());
    }
  }
}

TEST_F(SCMPBaseClient, AFailedAttemptEndsAlsoWhenTheErrorHandlerThrows) {
  FSim->Stop();
  const kxtest::TClosedPort closed;
  const int port = closed.Port();
  ASSERT_NE(port, 0);
  TRecordingClient client;
  // Keeps ticks from starting further attempts, so exactly one error and one disconnect are
  // expected.
  client.SetTickInterval(3600 * 1000);
  client.OnError = [&](TSCMPBaseClient&, int Code) {
    // Recorded before the throw, or the code would be lost with the exception.
    client.Errors.push_back(Code);
    throw std::runtime_error("handler failed");
  };
  client.SetServerPort(port);
  client.Connect();
  // OnDisconnect is raised although OnError threw just before it, so the attempt does not remain
  // half open.
  ASSERT_TRUE(WaitFor([&] { return client.Count("disconnect") == 1; }));
  EXPECT_EQ(client.Errors, std::vector<int>{WSAECONNREFUSED});
  EXPECT_EQ(client.Count("connect"), 0);
  EXPECT_FALSE(client.Connected());
}

TEST_F(SCMPBaseClient, AHandlerThatDisconnectsOnTheAcceptedLoginLeavesTheClientLoggedOut) {
  TRecordingClient client;
  client.OnAuthAccepted = [&](TSCMPBaseClient& Sender) {
    // This handler replaces the recording one, so it has to log the entry the wait below looks
    // for.
    client.Log.push_back("auth");
    Sender.Disconnect();
  };
  client.SetServerPort(FSim->Port());
  client.Connect();
  ASSERT_TRUE(WaitFor([&] { return client.Count("auth") == 1; }));
  // The login was accepted just before the handler ran, so this checks that nothing marks the
  // client as logged in again once the handler returns.
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.LoggedIn());
  // The accepting response belonged to the connection the handler ended.
  EXPECT_EQ(client.Responses, std::vector<std::type_index>{typeid(THelloResponse)});
}

}  // namespace
