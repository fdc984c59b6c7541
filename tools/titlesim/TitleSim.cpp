/*
 * Runs a TCP server on one thread that greets clients, checks logins and sends queued titles
 * events. Loop polls the listener, the connections and a wake pipe; it appends received bytes to a
 * connection's Input, where ReadFrom cuts out messages and Answer adds replies to Output for
 * WriteTo to send. The public calls change the clients' state or the flags under FLock and then
 * call Wake, so the socket reads and writes stay on the server thread. RunCommand and
 * ParseScriptLine turn text lines into those calls. Start must succeed before there is anything to
 * serve, and Stop joins the thread before closing the descriptors it uses.
 */
#include "TitleSim.h"

#include "Encoding.h"
#include "SCMP.h"

#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace titlesim {

namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";

std::string MakeChallenge() {
  // Each thread seeds its own generator once, on first use, so no lock is needed for it.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string challenge;
  for (int i = 0; i < 16; ++i) challenge += kDigits[generator() % 16];
  return challenge;
}

// One line of a value: a line break inside would end the line early, or even
// the message, on the wire.
std::string OneLine(std::string_view Text) {
  std::string line(Text);
  // Each break character becomes one blank, so the length stays the same: "a\r\nb" turns into "a",
  // two blanks and "b".
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

// Builds a complete message with its closing blank line. Empty fields are left out: Kind "Pong"
// with ActionID "7" and no Message gives "Response: Pong\r\nActionID: 7\r\n\r\n".
std::string Reply(std::string_view Kind, std::string_view ActionID, std::string_view Message) {
  std::string text = "Response: " + std::string(Kind) + "\r\n";
  if (!ActionID.empty()) text += "ActionID: " + std::string(ActionID) + "\r\n";
  if (!Message.empty()) text += "Message: " + std::string(Message) + "\r\n";
  return text + "\r\n";
}

}  // namespace

// State of one client, owned through the raw pointers in FClients and deleted by the close helper
// in Loop. Read and changed under FLock, since the public calls append to Output from other
// threads.
struct TTitleSim::TConnection {
  int Fd = -1;
  std::string Peer;
  // Bytes received but not yet ended by a terminator; a message may arrive in several pieces.
  std::string Input;
  // Bytes waiting to be sent. Loop asks for POLLOUT while this is not empty.
  std::string Output;
  // Stays empty unless the greeting is Hello with Challenge on; Answer then hashes the password
  // alone.
  std::string Challenge;
  bool LoggedIn = false;
  std::string UserName;
  std::string EventMask;
  // Set by a logoff: the connection stays open until Output has drained, so the goodbye still goes
  // out.
  bool CloseWhenSent = false;
};

TTitleSim::TTitleSim(TTitleSimOptions Options) : FOptions(std::move(Options)) {}

TTitleSim::~TTitleSim() { Stop(); }

bool TTitleSim::Start(std::string* Error) {
  auto fail = [&](const std::string& What) {
    // The errno text is taken before close, which could overwrite errno.
    if (Error) *Error = What + ": " + std::strerror(errno);
    if (FListenFd >= 0) ::close(FListenFd);
    FListenFd = -1;
    return false;
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(FOptions.Port));
  // Handled apart from fail because inet_pton returns 0 for a malformed address without setting
  // errno.
  if (inet_pton(AF_INET, FOptions.Address.c_str(), &address.sin_addr) != 1) {
    if (Error) *Error = "not a dotted IPv4 address";
    return false;
  }
  FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListenFd < 0) return fail("socket");
  const int yes = 1;
  ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(FListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail("bind");
  if (::listen(FListenFd, 16) != 0) return fail("listen");
  // With port 0 the system picks the port at bind, so the real number is read back here. This
  // happens before the thread starts, so Port() is valid once Start has returned true.
  socklen_t length = sizeof address;
  ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&address), &length);
  FPort = ntohs(address.sin_port);
  // Both ends are non-blocking: Loop drains the pipe until a read fails, and a blocking read there
  // would hang with FLock held.
  if (::pipe2(FWakeFds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  FThread = std::thread([this] { Loop(); });
  return true;
}

// May be called again or without a Start: the thread is then not joinable and the descriptors are
// -1, so nothing is closed twice.
void TTitleSim::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  Wake();
  // The join comes before the closes below because Loop still polls these descriptors until it
  // ends. FLock must be free here, as Loop needs it to see FStopping.
  if (FThread.joinable()) FThread.join();
  if (FListenFd >= 0) ::close(FListenFd);
  FListenFd = -1;
  for (int& fd : FWakeFds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void TTitleSim::Wake() {
  if (FWakeFds[1] < 0) return;
  const char byte = 1;
  // A full pipe makes the write fail, which does no harm: the bytes already in it will wake poll
  // anyway.
  [[maybe_unused]] const ssize_t written = ::write(FWakeFds[1], &byte, 1);
}

void TTitleSim::Log(const std::string& Line) const {
  if (FOptions.OnLog) FOptions.OnLog(Line);
}

void TTitleSim::Loop() {
  // Held for the whole loop except during poll, so the other members called from here run under
  // FLock and must not lock it again.
  std::unique_lock<std::mutex> lock(FLock);
  // Frees the connection but leaves its pointer in FClients; each caller has to clear or replace
  // the list afterwards.
  auto close = [&](TConnection* connection) {
    ::close(connection->Fd);
    Log("client " + connection->Peer + " closed");
    delete connection;
    --FOpenConnections;
  };
  while (!FStopping) {
    if (FDropAll) {
      for (TConnection* connection : FClients) {
        if (FResetAll) {
          // Lingering switched on with a time of zero makes close discard unsent data and send a
          // reset instead of an orderly end.
          const linger abort{1, 0};
          ::setsockopt(connection->Fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        close(connection);
      }
      FClients.clear();
      FDropAll = false;
      FResetAll = false;
    }
    // Rebuilt each round: entry 0 is the wake pipe, 1 the listener, and client i sits at i + 2.
    std::vector<pollfd> fds;
    fds.push_back({FWakeFds[0], POLLIN, 0});
    fds.push_back({FListenFd, POLLIN, 0});
    for (TConnection* connection : FClients) {
      short events = FReading ? POLLIN : 0;
      // Asked for only with output pending, as an idle socket is nearly always writable and poll
      // would return at once, over and over.
      if (!connection->Output.empty()) events |= POLLOUT;
      fds.push_back({connection->Fd, events, 0});
    }
    // Other threads can change flags and outputs from here on. A Wake that comes before poll is
    // not lost, because its byte stays in the pipe.
    lock.unlock();
    ::poll(fds.data(), fds.size(), -1);
    lock.lock();
    if (fds[0].revents & POLLIN) {
      char bytes[64];
      while (::read(FWakeFds[0], bytes, sizeof bytes) > 0) {
      }
    }
    // Checked again because Stop may have been called while the lock was released.
    if (FStopping) break;
    if (fds[1].revents & POLLIN) Accept();
    // Connections accepted just now come after the polled ones.
    std::vector<TConnection*> kept;
    for (std::size_t i = 0; i < FClients.size(); ++i) {
      TConnection* connection = FClients[i];
      // A connection accepted this round has no poll entry and counts as having no events; its
      // greeting is still tried below. With one old client fds.size() is 3, so i = 1 gives index 3
      // and takes the 0.
      const short revents = i + 2 < fds.size() ? fds[i + 2].revents : 0;
      bool open = true;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        // While reading is paused only a hang-up or an error is reported; the
        // connection is gone then, and polling it again would spin.
        open = FReading ? ReadFrom(*connection) : false;
      }
      // Tried even without POLLOUT, so replies queued by ReadFrom just now need not wait a round.
      // A full socket buffer keeps the connection open.
      if (open && !connection->Output.empty()) open = WriteTo(*connection);
      if (open && connection->CloseWhenSent && connection->Output.empty()) open = false;
      if (open)
        kept.push_back(connection);
      else
        close(connection);
    }
    FClients.swap(kept);
  }
  for (TConnection* connection : FClients) close(connection);
  FClients.clear();
}

// Takes one connection per round; if more are waiting, poll reports the listener again at once.
void TTitleSim::Accept() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // The client socket must be non-blocking, since ReadFrom reads until the call would block.
  const int fd = ::accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  auto* connection = new TConnection;
  connection->Fd = fd;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  connection->Peer = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
  // Just queues the greeting. After Busy or AccessDenied the connection stays open, and Answer
  // refuses its logins.
  switch (FOptions.Greeting) {
    case TGreeting::Hello:
      if (FOptions.Challenge) connection->Challenge = MakeChallenge();
      connection->Output = "Response: Hello\r\nMessage: Titles server simulator\r\nVersion: " + FOptions.Version +
                           "\r\n" + (FOptions.Challenge ? "MD5: " + connection->Challenge + "\r\n" : "") + "\r\n";
      break;
    case TGreeting::Busy:
      connection->Output = Reply("Error", {}, "Server busy");
      break;
    case TGreeting::AccessDenied:
      connection->Output = Reply("Error", {}, "Access denied");
      break;
  }
  FClients.push_back(connection);
  ++FConnections;
  ++FOpenConnections;
  Log("client " + connection->Peer + " connected");
}

// Reads until the socket is empty and answers each complete message on the way. An end of stream
// or a hard error returns false, and Loop then closes the connection.
bool TTitleSim::ReadFrom(TConnection& Connection) {
  char buffer[16384];
  while (true) {
    const ssize_t got = ::recv(Connection.Fd, buffer, sizeof buffer, 0);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      break;
    }
    Connection.Input.append(buffer, static_cast<std::size_t>(got));
    std::size_t head = 0;
    // Handles several messages in one read: for "A\r\n\r\nB" it finds the end at 1, answers "A",
    // moves head to 5 and leaves "B" for later. The search restarts at the front of the leftover
    // input, so a terminator split over two reads is found too.
    for (std::size_t end; (end = Connection.Input.find(kTerminator, head)) != std::string::npos;) {
      const std::string message = Connection.Input.substr(head, end - head);
      head = end + kTerminator.size();
      if (!message.empty()) Answer(Connection, message);
    }
    Connection.Input.erase(0, head);
    // Checked after the finished messages are erased, so the limit applies to the unfinished rest
    // alone; exactly 65536 bytes still pass.
    if (Connection.Input.size() > kMaxInputBytes) {
      Log("client " + Connection.Peer + " sent too much without a message end");
      return false;
    }
  }
  return true;
}

bool TTitleSim::WriteTo(TConnection& Connection) {
  // May send just part of Output; the rest stays for a later round. MSG_NOSIGNAL turns a write to
  // a closed peer into an error instead of a SIGPIPE that would end the process.
  const ssize_t sent = ::send(Connection.Fd, Connection.Output.data(), Connection.Output.size(), MSG_NOSIGNAL);
  if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  Connection.Output.erase(0, static_cast<std::size_t>(sent));
  return true;
}

void TTitleSim::Answer(TConnection& Connection, const std::string& Message) {
  // Recorded before parsing, so messages without a valid action are counted too.
  FActions.push_back(Message);
  TAttributes pairs;
  pairs.SetText(Message);
  // Lower-cased so that "Login" and "LOGIN" reach the same branch.
  const std::string action = AnsiLowerCase(pairs.Value("Action"));
  const std::string id = pairs.Value("ActionID");
  if (action.empty()) {
    Connection.Output += Reply("Error", id, "Missing action in request");
  } else if (action == "login") {
    const std::string user = pairs.Value("Username");
    const std::string secret = pairs.Value("Secret");
    // The digest covers the challenge followed directly by the password, in that order.
    const bool digestMatches = secret == MD5Hex(Connection.Challenge + FOptions.Password);
    const bool passwordMatches = !FOptions.RequireDigest && secret == FOptions.Password;
    const bool greeted = FOptions.Greeting == TGreeting::Hello;
    if (greeted && user == FOptions.UserName && (digestMatches || passwordMatches)) {
      Connection.LoggedIn = true;
      Connection.UserName = user;
      Connection.EventMask = pairs.Value("EventMask");
      ++FLoginsAccepted;
      Connection.Output += Reply("Success", id, "Authentication accepted");
      Log("login of " + user + " from " + Connection.Peer + " accepted");
    } else {
      // A failed login also ends an earlier successful one on the same connection.
      Connection.LoggedIn = false;
      ++FLoginsRefused;
      Connection.Output += Reply("Error", id, greeted ? "Authentication failed" : "Not allowed");
      Log("login of " + user + " from " + Connection.Peer + " refused");
    }
  } else if (action == "ping") {
    if (!Connection.LoggedIn)
      Connection.Output += Reply("Error", id, "Authentication required");
    else if (FOptions.AnswerPings)
      Connection.Output += Reply("Pong", id, {});
  } else if (action == "logoff") {
    ++FLogoffs;
    Connection.LoggedIn = false;
    Connection.Output += Reply("Goodbye", id, "Logged off");
    Connection.CloseWhenSent = true;
    Log("client " + Connection.Peer + " logged off");
  } else {
    Connection.Output += Reply("Error", id, "Invalid/unknown command");
  }
}

// Queues the message for clients that are logged in and whose mask from their last accepted login
// is true; Loop does the sending after Wake.
void TTitleSim::Broadcast(const std::string& Message) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    int count = 0;
    for (TConnection* connection : FClients) {
      if (!connection->LoggedIn || !TextIsTrue(connection->EventMask)) continue;
      connection->Output += Message;
      ++count;
    }
    Log("event sent to " + std::to_string(count) + " client(s)");
  }
  Wake();
}

void TTitleSim::PushTitles(int ChannelID, std::string_view Text) {
  Broadcast("Event: Titles\r\nPrivilege: titles,all\r\nTitlesChannelID: " + std::to_string(ChannelID) +
            "\r\nTitlesText: " + OneLine(Text) + "\r\n\r\n");
}

void TTitleSim::PushClear(int ChannelID) {
  Broadcast("Event: TitlesClear\r\nPrivilege: titles,all\r\nTitlesChannelID: " + std::to_string(ChannelID) +
            "\r\n\r\n");
}

void TTitleSim::PushEvent(std::string_view Name, const std::vector<std::pair<std::string, std::string>>& Keys) {
  std::string message = "Event: " + OneLine(Name) + "\r\n";
  for (const auto& [key, value] : Keys) message += OneLine(key) + ": " + OneLine(value) + "\r\n";
  Broadcast(message + "\r\n");
}

void TTitleSim::SendRaw(std::string_view Bytes) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Unlike Broadcast, this looks at neither login nor event mask.
    for (TConnection* connection : FClients) connection->Output.append(Bytes);
  }
  Wake();
}

void TTitleSim::DropConnections(bool Reset) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FDropAll = true;
    // Keeps an earlier request for a reset if a plain drop follows before Loop has acted.
    FResetAll = FResetAll || Reset;
  }
  Wake();
}

void TTitleSim::SetReading(bool On) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FReading = On;
  }
  // Loop may be waiting in poll with the old event set; waking it makes it build a new one.
  Wake();
}

std::vector<std::string> TTitleSim::Actions() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FActions;
}

int TTitleSim::ActionCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FActions.size());
}

// --- commands ---------------------------------------------------------------

namespace {

// Cuts the next word off Rest, skipping leading blanks but removing just one blank after the word.
// "1 Gate 3 open" gives "1" and leaves "Gate 3 open"; further blanks stay as part of the text.
std::string_view NextWord(std::string_view& Rest) {
  while (!Rest.empty() && Rest.front() == ' ') Rest.remove_prefix(1);
  const std::size_t end = std::min(Rest.find(' '), Rest.size());
  const std::string_view word = Rest.substr(0, end);
  Rest.remove_prefix(end);
  if (!Rest.empty()) Rest.remove_prefix(1);
  return word;
}

bool ParseInt(std::string_view Text, int& Value) {
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // The whole word has to be used up: "12a" stops at the "a" and fails, although Value is 12 by
  // then. Empty and out-of-range input fail as well.
  return error == std::errc() && end == Text.data() + Text.size() && !Text.empty();
}

std::string Ansi(std::string_view Utf8) {
  return QStringToAnsi(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

std::string Unescape(std::string_view Text) {
  std::string result;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    // A backslash before any character other than r or n yields that character, so a doubled one
    // gives a single backslash. One at the very end is kept as it stands.
    if (Text[i] == '\\' && i + 1 < Text.size()) {
      const char next = Text[++i];
      result += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    } else {
      result += Text[i];
    }
  }
  return result;
}

}  // namespace

bool RunCommand(TTitleSim& Sim, std::string_view Line, bool* Empty, std::string* Error) {
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  std::string_view rest = Line;
  const std::string_view verb = NextWord(rest);
  if (Empty) *Empty = verb.empty() || verb.front() == '#';
  if (verb.empty() || verb.front() == '#') return true;
  auto fail = [&](const std::string& What) {
    if (Error) *Error = What;
    return false;
  };
  int channel = 0;
  if (verb == "titles") {
    if (!ParseInt(NextWord(rest), channel)) return fail("titles needs a channel number and a text");
    Sim.PushTitles(channel, Ansi(rest));
  } else if (verb == "clear") {
    // Anything after the number is refused, so "clear 3 x" sends nothing.
    if (!ParseInt(NextWord(rest), channel) || !rest.empty()) return fail("clear needs a channel number");
    Sim.PushClear(channel);
  } else if (verb == "event") {
    const std::string_view name = NextWord(rest);
    if (name.empty()) return fail("event needs a name");
    std::vector<std::pair<std::string, std::string>> keys;
    // All pairs are checked before PushEvent, so a bad one means no event goes out. The split is
    // at the first "=": "a=b=c" gives key "a" and value "b=c", "a=" an empty value, and "=b" is
    // refused.
    for (std::string_view pair = NextWord(rest); !pair.empty(); pair = NextWord(rest)) {
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos || equals == 0) return fail("event keys are written key=value");
      keys.emplace_back(Ansi(pair.substr(0, equals)), Ansi(pair.substr(equals + 1)));
    }
    Sim.PushEvent(Ansi(name), keys);
  } else if (verb == "raw") {
    // Escapes are resolved on the UTF-8 bytes first; this cannot split a character, as the bytes
    // of a multi-byte one never equal a backslash.
    Sim.SendRaw(Ansi(Unescape(rest)));
  } else if (verb == "drop") {
    Sim.DropConnections();
  } else {
    return fail("unknown command (titles, clear, event, raw, drop)");
  }
  return true;
}

bool ParseScriptLine(std::string_view Line, double& Delay, std::string& Command) {
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  std::string_view rest = Line;
  const std::string_view first = NextWord(rest);
  Delay = 0;
  Command.clear();
  if (first.empty() || first.front() == '#') return true;
  // strtod needs a terminated string, which a view into the line does not provide.
  const std::string number(first);
  char* end = nullptr;
  Delay = std::strtod(number.c_str(), &end);
  // "1.5s" fails because parsing stops at the "s". The negated comparison also catches NaN, which
  // strtod accepts, and the upper bound catches infinity.
  if (end != number.c_str() + number.size() || !(Delay >= 0) || Delay > 86400) {
    Delay = 0;
    return false;
  }
  // Not checked here: "2" alone succeeds with Delay 2 and an empty Command.
  Command.assign(rest);
  return true;
}

}  // namespace titlesim
