// TSCMPBaseClient: a non-blocking socket watched by socket notifiers and a
// timer, all on the creating thread's event loop.
#include "SCMP.h"

#include "Encoding.h"
#include "LogHook.h"
#include "WinSockErrors.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <exception>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";
// One receive takes at most this much; the notifier calls again for the rest.
constexpr std::size_t kReadChunkBytes = 256 * 1024;

int LastSocketError() { return WinSockErrorFromErrno(errno); }

template <class T>
std::unique_ptr<TServerResponse> Make() {
  return std::make_unique<T>();
}

// Responses the base client knows, by lower-cased kind and message (nullptr:
// any message). The first matching row decides.
struct TResponseRow {
  const char* Kind;
  const char* Message;
  std::unique_ptr<TServerResponse> (*Create)();
};
const TResponseRow kResponses[] = {
    {"pong", nullptr, Make<TPongResponse>},
    {"hello", nullptr, Make<THelloResponse>},
    {"success", "authentication accepted", Make<TAuthAcceptResponse>},
    {"success", "server commands list", Make<TListCommandsResponse>},
    {"success", "server time", Make<TGetTimeResponse>},
    {"success", "the message is sent", Make<TSendMessageResponse>},
    {"success", "eventmask changed", Make<TEventMaskResponse>},
    {"error", "access denied", Make<TAccessDeniedResponse>},
    {"error", "server busy", Make<TServerBusyResponse>},
    {"error", "missing action in request", Make<TMissingActionResponse>},
    {"error", "invalid/unknown command", Make<TInvalidCommandResponse>},
    {"error", "authentication failed", Make<TAuthFailedResponse>},
    {"error", "authentication required", Make<TAuthRequiredResponse>},
    {"error", "user not found", Make<TUserNotFoundResponse>},
    {"error", "not allowed", Make<TNotAllowedResponse>},
    {"goodbye", nullptr, Make<TLogOffResponse>},
};

}  // namespace

TSCMPBaseClient::TSCMPBaseClient(std::string Password)
    : FPassword(std::move(Password)), FContext(std::make_unique<QObject>()) {
  FTimer = new QTimer(FContext.get());
  QObject::connect(FTimer, &QTimer::timeout, FContext.get(), [this] { FromEventLoop([this] { Tick(); }); });
}

TSCMPBaseClient::~TSCMPBaseClient() {
  FTimer->stop();
  try {
    Disconnect();
  } catch (...) {
    // A handler's failure cannot leave a destructor.
    LogCaughtException("Message-server client: a notification handler failed");
  }
}

// --- settings ---------------------------------------------------------------

void TSCMPBaseClient::SetTextSetting(std::string& Field, const std::string& Value) {
  if (Field == Value) return;
  Field = Value;
  if (FConnected) Reconnect();
}

void TSCMPBaseClient::SetServerIP(const std::string& Value) { SetTextSetting(FServerIP, Value); }
void TSCMPBaseClient::SetUserName(const std::string& Value) { SetTextSetting(FUserName, Value); }
void TSCMPBaseClient::SetPassword(const std::string& Value) { SetTextSetting(FPassword, Value); }

void TSCMPBaseClient::SetServerPort(int Value) {
  if (Value <= 0 || Value > 65535 || Value == FServerPort) return;
  FServerPort = Value;
  if (FConnected) Reconnect();
}

void TSCMPBaseClient::SetSecretMode(int Value) {
  if (Value >= 0 && Value <= 2) FSecretMode = Value;
}

void TSCMPBaseClient::SetTickInterval(int Ms) {
  if (Ms > 0) FTickMs = Ms;
}

void TSCMPBaseClient::SetSilencePeriod(int Ms) {
  if (Ms > 0) FSilenceMs = Ms;
}

void TSCMPBaseClient::SetClock(std::function<TDateTime()> Clock) { FClock = std::move(Clock); }

TDateTime TSCMPBaseClient::Clock() const { return FClock ? FClock() : Now(); }

// --- connection -------------------------------------------------------------

void TSCMPBaseClient::Connect() {
  FTimer->start(FTickMs);
  if (FConnected || FConnecting) return;
  // An attempt still pending is abandoned: its socket is closed, not leaked.
  CloseSocket();
  FLoggedIn = false;
  FInput.clear();
  FOutput.clear();
  FOutputHead = 0;
  StartAttempt();
}

void TSCMPBaseClient::StartAttempt() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(FServerPort));
  // Dotted text only: inet_aton never looks a name up.
  if (inet_aton(FServerIP.c_str(), &address.sin_addr) == 0) {
    DoError(WSAEADDRNOTAVAIL);
    return;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    DoError(LastSocketError());
    return;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // Connected at once: the connect notification below still makes it known.
    FConnecting = true;
  } else if (errno != EINPROGRESS) {
    const int error = LastSocketError();
    ::close(fd);
    DoError(error);
    return;
  }
  FSocket = fd;
  ++FSocketSerial;
  FReadNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, FContext.get());
  FReadNotifier->setEnabled(false);  // read once connected
  QObject::connect(FReadNotifier, &QSocketNotifier::activated, FContext.get(),
                   [this] { FromEventLoop([this] { OnReadable(); }); });
  FWriteNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, FContext.get());
  QObject::connect(FWriteNotifier, &QSocketNotifier::activated, FContext.get(),
                   [this] { FromEventLoop([this] { OnWritable(); }); });
}

void TSCMPBaseClient::CloseSocket() {
  // The notifiers go first: a notifier must never watch a closed descriptor
  // number that the system may hand out again at once.
  for (QSocketNotifier** notifier : {&FReadNotifier, &FWriteNotifier}) {
    if (!*notifier) continue;
    (*notifier)->setEnabled(false);
    QObject::disconnect(*notifier, nullptr, nullptr, nullptr);
    (*notifier)->deleteLater();  // it may be the one whose signal runs now
    *notifier = nullptr;
  }
  if (FSocket >= 0) {
    ::shutdown(FSocket, SHUT_RDWR);
    ::close(FSocket);
    FSocket = -1;
    ++FSocketSerial;
  }
}

void TSCMPBaseClient::EndConnection() {
  CloseSocket();
  FConnected = false;
  FLoggedIn = false;
  // Also an attempt that completed at once: the next tick must start a new one.
  FConnecting = false;
  DoDisconnect();
}

void TSCMPBaseClient::FailConnection(int ErrorCode) {
  const unsigned serial = FSocketSerial;
  try {
    DoError(ErrorCode);
  } catch (...) {
    if (serial == FSocketSerial) EndConnection();
    throw;
  }
  if (serial == FSocketSerial) EndConnection();
}

void TSCMPBaseClient::Disconnect() {
  if (FLoggedIn) {
    // Cleared first: when the Logoff cannot be sent, a handler of the error
    // may disconnect again, which must not send another Logoff.
    FLoggedIn = false;
    Logoff();
  }
  FTimer->stop();
  CloseSocket();
  FConnected = false;
  FConnecting = false;
  FLoggedIn = false;
  DoDisconnect();
}

void TSCMPBaseClient::Reconnect() {
  Disconnect();
  Connect();
}

void TSCMPBaseClient::Tick() {
  if (FLoggedIn) Ping();
  if (FConnected && MilliSecondsBetween(Clock(), FLastActivity) < FSilenceMs) return;
  if (!FConnecting) Reconnect();
}

// --- socket notifications ---------------------------------------------------

template <class F>
void TSCMPBaseClient::FromEventLoop(F&& Step) {
  // Nothing may be thrown into the event loop: a handler's exception ends
  // here, once the objects it was given are freed.
  try {
    Step();
  } catch (...) {
    LogCaughtException("Message-server client: a notification handler failed");
  }
}

void TSCMPBaseClient::OnWritable() {
  if (FSocket < 0) return;
  if (FConnected) {
    Flush();
    return;
  }
  // A non-blocking connect has ended: writable means connected only when the
  // socket holds no error.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    FailConnection(WinSockErrorFromErrno(error));
    return;
  }
  FLastActivity = Clock();
  FConnecting = false;
  FConnected = true;
  FReadNotifier->setEnabled(true);
  SetWriteWatch(PendingOutput() > 0);
  const unsigned serial = FSocketSerial;
  DoConnect();
  // What was queued during the attempt goes out now.
  if (serial == FSocketSerial && PendingOutput() > 0) Flush();
}

void TSCMPBaseClient::OnReadable() {
  if (FSocket < 0 || !FConnected) return;
  int waiting = 0;
  if (::ioctl(FSocket, FIONREAD, &waiting) != 0) {
    FailConnection(LastSocketError());
    return;
  }
  if (waiting <= 0) {
    // Readable with nothing waiting: the peer closed, or the socket failed.
    char probe;
    const ssize_t got = ::recv(FSocket, &probe, 1, MSG_PEEK);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got < 0) {
      FailConnection(LastSocketError());
      return;
    }
    if (got == 0) {
      EndConnection();
      return;
    }
    waiting = 1;  // data arrived since the query
  }
  FLastActivity = Clock();
  std::string chunk(std::min<std::size_t>(static_cast<std::size_t>(waiting), kReadChunkBytes), '\0');
  const ssize_t got = ::recv(FSocket, chunk.data(), chunk.size(), 0);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    FailConnection(LastSocketError());
    return;
  }
  if (got == 0) {
    EndConnection();
    return;
  }
  FInput.append(chunk.data(), static_cast<std::size_t>(got));
  // The socket is not read while its messages are handed out: a handler may
  // run a nested event loop (a modal dialog), and what arrives meanwhile must
  // follow the messages not yet delivered. Until then it waits in the socket.
  const unsigned serial = FSocketSerial;
  FReadNotifier->setEnabled(false);
  const auto resume = [&] {
    if (serial == FSocketSerial) FReadNotifier->setEnabled(true);
  };
  try {
    ParseInput();
  } catch (...) {
    resume();
    throw;
  }
  resume();
}

void TSCMPBaseClient::ParseInput() {
  // Messages are taken from a copy, so that a handler that reconnects (and so
  // empties the buffer) ends the delivery of the old connection's messages.
  const unsigned serial = FSocketSerial;
  std::string pending;
  pending.swap(FInput);
  std::size_t head = 0;
  std::exception_ptr failure;
  while (serial == FSocketSerial) {
    const std::size_t end = pending.find(kTerminator, head);
    if (end == std::string::npos) break;
    const std::string message = pending.substr(head, end - head);
    head = end + kTerminator.size();
    if (message.empty()) continue;
    try {
      HandleMessage(message);
    } catch (...) {
      // The remaining messages are still delivered; the first failure is
      // passed on afterwards.
      if (!failure) failure = std::current_exception();
    }
  }
  if (serial == FSocketSerial) {
    FInput = pending.substr(head);
    if (FInput.size() > kMaxInputBytes) {
      // No terminator in sight: a peer that does not speak this protocol.
      FInput.clear();
      FailConnection(WSAEMSGSIZE);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TSCMPBaseClient::HandleMessage(const std::string& Text) {
  if (StartsWithNoCase(Text, "Event")) {
    if (std::unique_ptr<TServerEvent> event = BuildEvent(Text)) DoEvent(event.get());
  } else if (StartsWithNoCase(Text, "Response")) {
    const unsigned serial = FSocketSerial;
    std::unique_ptr<TServerResponse> response = BuildResponse(Text);
    // A handler of the accepted login that ended or replaced the connection
    // has left this response behind: it must not mark the new one logged in.
    if (response && serial == FSocketSerial) DoResponse(*response);
  }
}

std::unique_ptr<TServerResponse> TSCMPBaseClient::BuildResponse(const std::string& Text) {
  TAttributes pairs;
  pairs.SetText(Text);
  if (!pairs.Has("Response")) return nullptr;
  const std::string kind = AnsiLowerCase(pairs.Value("Response"));
  const std::string message = AnsiLowerCase(pairs.Value("Message"));
  std::unique_ptr<TServerResponse> response;
  for (const TResponseRow& row : kResponses) {
    if (kind != row.Kind || (row.Message && message != row.Message)) continue;
    response = row.Create();
    break;
  }
  // The accepted login is announced before the response itself.
  if (response && typeid(*response) == typeid(TAuthAcceptResponse)) DoAuthAccepted();
  if (!response) response = CreateResponse(kind, message);
  if (!response) response = std::make_unique<TServerResponse>();
  response->Parse(Text);
  return response;
}

std::unique_ptr<TServerEvent> TSCMPBaseClient::BuildEvent(const std::string& Text) {
  TAttributes pairs;
  pairs.SetText(Text);
  if (!pairs.Has("Event")) return nullptr;
  const std::string name = AnsiLowerCase(pairs.Value("Event"));
  std::unique_ptr<TServerEvent> event;
  if (name == "shutdown") event = std::make_unique<TShutdownEvent>();
  else if (name == "login") event = std::make_unique<TLoginEvent>();
  else if (name == "logoff") event = std::make_unique<TLogOffEvent>();
  else if (name == "message") event = std::make_unique<TMessageEvent>();
  else event = CreateEvent(name);
  if (!event) event = std::make_unique<TServerEvent>();
  event->Parse(Text);
  return event;
}

std::unique_ptr<TServerEvent> TSCMPBaseClient::CreateEvent(const std::string&) { return nullptr; }

std::unique_ptr<TServerResponse> TSCMPBaseClient::CreateResponse(const std::string&, const std::string&) {
  return nullptr;
}

// --- actions and sending ----------------------------------------------------

void TSCMPBaseClient::Login(const std::string& UserName, const std::string& Password,
                            const std::string& EventMask, const std::string& Challenge,
                            const std::string& ActionID) {
  SendText("Action: Login\r\nActionID: " + (ActionID.empty() ? MakeActionID() : ActionID) +
           "\r\nUsername: " + UserName + "\r\nSecret: " + LoginSecret(FSecretMode, Challenge, Password) +
           "\r\nEventMask: " + EventMask + "\r\n\r\n");
}

void TSCMPBaseClient::Logoff(const std::string& ActionID) {
  SendText("Action: Logoff\r\nActionID: " + (ActionID.empty() ? MakeActionID() : ActionID) + "\r\n\r\n");
}

void TSCMPBaseClient::Ping(const std::string& ActionID) {
  SendText("Action: Ping\r\nActionID: " + (ActionID.empty() ? MakeActionID() : ActionID) + "\r\n\r\n");
}

void TSCMPBaseClient::SendText(std::string_view Text) {
  FOutput.append(Text);
  Flush();
}

void TSCMPBaseClient::SetWriteWatch(bool On) {
  if (FWriteNotifier) FWriteNotifier->setEnabled(On);
}

void TSCMPBaseClient::Flush() {
  if (FSocket < 0) {
    if (PendingOutput() == 0) return;
    FOutput.clear();
    FOutputHead = 0;
    DoError(WSAENOTCONN);
    return;
  }
  if (!FConnected) return;  // sent once the attempt has connected
  if (PendingOutput() > 0) {
    const ssize_t sent =
        ::send(FSocket, FOutput.data() + FOutputHead, PendingOutput(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      FailConnection(LastSocketError());
      return;
    }
    if (sent > 0) FOutputHead += static_cast<std::size_t>(sent);
    if (PendingOutput() == 0) {
      FOutput.clear();
      FOutputHead = 0;
    } else if (FOutputHead > FOutput.size() / 2) {
      FOutput.erase(0, FOutputHead);
      FOutputHead = 0;
    }
  }
  // The rest goes out when the socket can take more.
  SetWriteWatch(PendingOutput() > 0);
}

// --- notifications ----------------------------------------------------------

void TSCMPBaseClient::DoResponse(TServerResponse& Response) {
  if (typeid(Response) == typeid(THelloResponse)) {
    Login(FUserName, FPassword, FEventMask, static_cast<THelloResponse&>(Response).MD5());
  } else if (typeid(Response) == typeid(TAuthAcceptResponse)) {
    FLoggedIn = true;
  }
  if (OnResponse) OnResponse(*this, Response);
}

void TSCMPBaseClient::DoEvent(TServerEvent* Event) {
  if (Event && OnEvent) OnEvent(*this, *Event);
}

void TSCMPBaseClient::DoConnect() {
  if (OnConnect) OnConnect(*this);
}

void TSCMPBaseClient::DoAuthAccepted() {
  if (OnAuthAccepted) OnAuthAccepted(*this);
}

void TSCMPBaseClient::DoDisconnect() {
  if (OnDisconnect) OnDisconnect(*this);
}

void TSCMPBaseClient::DoError(int ErrorCode) {
  if (OnError) OnError(*this, ErrorCode);
}
