#include "CommandThread.h"

#include "LogHook.h"
#include "StringUtils.h"
#include "Utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

constexpr char kCrLf[] = "\r\n";

// The port as a number 1..65535 written in decimal digits only; a port that
// is no such number drops the command.
bool ParsePort(const std::string& Text, int& Port) {
  if (Text.empty() || Text.size() > 5) return false;
  int value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  Port = value;
  return true;
}

}  // namespace

std::string CommandRequestText(const TSplitUrl& Url, int Port) {
  std::string credentials = Base64Encode(Url.User + ":" + Url.Password);
  credentials.erase(std::remove_if(credentials.begin(), credentials.end(),
                                   [](char c) { return c == '\r' || c == '\n'; }),
                    credentials.end());
  std::string text;
  text += "GET " + Url.Path + "?" + Url.Query + " HTTP/1.1" + kCrLf;
  text += std::string("Accept: */*") + kCrLf;
  text += std::string("Pragma: no-cache") + kCrLf;
  text += std::string("User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Win32)") + kCrLf;
  text += "Host: " + Url.Host + ":" + std::to_string(Port) + kCrLf;
  text += "Authorization: Basic " + credentials + kCrLf;
  text += std::string("Connection: Keep-Alive") + kCrLf;
  text += kCrLf;
  return text;
}

TCamCommand::TCamCommand(std::shared_ptr<const TWorkerEnv> Env) : FWorker(std::move(Env)) {
  FWorker.Start("Command sender", TWorker::NormalPriority, [this](std::stop_token Stop) { Execute(Stop); });
}

TCamCommand::~TCamCommand() {
  ClearCommands();
  FWorker.RequestStop();
  {
    // Only the thread closes the descriptor; a shut-down socket makes a
    // send in progress fail at once.
    std::lock_guard<std::mutex> lock(FLock);
    if (FSocket != -1) ::shutdown(FSocket, SHUT_RDWR);
  }
  FWorker.Join();
}

void TCamCommand::EnqueueCommand(std::string Address) {
  if (Address.empty()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FQueue.push_back(TCommandData{std::move(Address)});
  }
  FQueued.notify_one();
}

void TCamCommand::ClearCommands() {
  std::lock_guard<std::mutex> lock(FLock);
  FQueue.clear();
}

int TCamCommand::Pending() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FQueue.size());
}

// The queue is locked only to take a command out of it, never while the
// command is on the network, so queuing never waits for a slow camera.
void TCamCommand::Execute(std::stop_token Stop) {
  while (!Stop.stop_requested()) {
    TCommandData command;
    {
      std::unique_lock<std::mutex> lock(FLock);
      if (!FQueued.wait(lock, Stop, [this] { return !FQueue.empty(); })) break;
      command = std::move(FQueue.front());
      FQueue.pop_front();
    }
    try {
      Send(command.Address, Stop);
    } catch (...) {
      CloseSocket();
      LogCaughtException("Command sender");
    }
    FWorker.Pause(std::chrono::milliseconds(kAfterCommandMs));
  }
}

void TCamCommand::Send(const std::string& Address, std::stop_token Stop) {
  const TSplitUrl url = SplitUrl(Address);
  int port = 0;
  if (!ParsePort(url.Port, port)) return;
  const std::string request = CommandRequestText(url, port);
  const std::uint32_t host = ResolveHost(url.Host);
  if (host == kNoAddress) return;

  const int fd = ConnectSocket(host, port, Stop);
  if (fd < 0) return;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    CloseSocket();
  } else {
    FWorker.Pause(std::chrono::milliseconds(kLingerMs));
    CloseSocket();
  }
  FWorker.Pause(std::chrono::milliseconds(kAfterCloseMs));
}

// Connects without blocking, polling so that a stop or the time limit ends
// the wait. Only a socket whose pending error is 0 counts as connected.
int TCamCommand::ConnectSocket(std::uint32_t Address, int Port, std::stop_token Stop) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSocket = fd;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(Port));
  address.sin_addr.s_addr = Address;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    CloseSocket();
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    if (errno != EINPROGRESS) {
      CloseSocket();
      return -1;
    }
    const std::int64_t start = FWorker.Env().NowMs();
    for (;;) {
      pollfd entry{fd, POLLOUT, 0};
      const timespec wait{0, 100000};
      const int ready = ::ppoll(&entry, 1, &wait, nullptr);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (Stop.stop_requested() || FWorker.Env().NowMs() - start >= kConnectLimitMs) {
          CloseSocket();
          return -1;
        }
        FWorker.Pause(std::chrono::milliseconds(kConnectPollMs));
        continue;
      }
      int error = 0;
      socklen_t size = sizeof error;
      if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0 ||
          !(entry.revents & POLLOUT)) {
        CloseSocket();
        return -1;
      }
      break;
    }
  }
  if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    CloseSocket();
    return -1;
  }
  return fd;
}

void TCamCommand::CloseSocket() {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(FLock);
    std::swap(fd, FSocket);
  }
  if (fd != -1) ::close(fd);
}
