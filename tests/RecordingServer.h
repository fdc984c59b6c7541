/*
 * The constructor opens the listening socket and starts a thread that runs a single poll loop over
 * a wake pipe, the listener and the accepted connections. Bytes from a connection gather in its
 * own buffer until the head is complete; the head is then stored under the lock and the one answer
 * chosen at construction is sent. The test's thread reads copies of the results under the same
 * lock, and the destructor ends the loop through the pipe.
 */
#pragma once
// A small HTTP server on loopback for tests of request senders: it records the
// head of every request it receives (up to the empty line) with the moment it
// was complete, and answers as told. Thread-safe; one thread of its own.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxtest {

class TRecordingServer {
 public:
  // Nothing leaves the connection open and silent, so the client waits until it gives up itself;
  // Reset drops it without a reply.
  enum class TAnswer { Nothing, Ok, Garbage, Reset };
  struct TRequest {
    std::string Head;
    std::chrono::steady_clock::time_point Received;
  };

  explicit TRecordingServer(TAnswer Answer = TAnswer::Nothing) : FAnswer(Answer) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left 0, so bind picks a free one and getsockname tells which; FPort stays 0 if
    // a step fails.
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(FListen, 16) == 0 &&
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      FPort = ntohs(address.sin_port);
    if (::pipe2(FWake, O_CLOEXEC) != 0) FWake[0] = FWake[1] = -1;
    // Started last, because the loop reads the descriptors set above.
    FThread = std::thread([this] { Loop(); });
  }
  ~TRecordingServer() {
    if (FWake[1] != -1) [[maybe_unused]] auto n = ::write(FWake[1], "x", 1);
    // Joined before the descriptors are closed, since the loop still polls them until it ends.
    FThread.join();
    for (int fd : {FListen, FWake[0], FWake[1]})
      if (fd != -1) ::close(fd);
  }
  TRecordingServer(const TRecordingServer&) = delete;
  TRecordingServer& operator=(const TRecordingServer&) = delete;

  int Port() const { return FPort; }
  std::vector<TRequest> Requests() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
  }
  std::vector<std::string> Heads() const {
    std::vector<std::string> heads;
    // Requests takes the lock itself; locking here too would deadlock.
    for (const TRequest& request : Requests()) heads.push_back(request.Head);
    return heads;
  }
  int Connections() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FConnections;
  }

 private:
  struct TClient {
    int Fd;
    std::string Input;
    bool Done = false;
  };

  void Loop() {
    std::vector<TClient> clients;
    for (;;) {
      std::vector<pollfd> entries{{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}};
      for (const TClient& client : clients) entries.push_back({client.Fd, POLLIN, 0});
      if (::poll(entries.data(), entries.size(), -1) < 0) continue;
      if (entries[0].revents) break;
      if (entries[1].revents & POLLIN) {
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd != -1) {
          clients.push_back({fd, {}});
          std::lock_guard<std::mutex> lock(FLock);
          ++FConnections;
        }
      }
      // A client accepted in this pass has no entry yet and waits for the next poll. Closed
      // clients are only marked with -1 until the pass ends, so entry i keeps matching client i -
      // 2.
      for (std::size_t i = 2; i < entries.size(); ++i) {
        if (!entries[i].revents) continue;
        TClient& client = clients[i - 2];
        char buffer[4096];
        const ssize_t n = ::recv(client.Fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(client.Fd);
          client.Fd = -1;
          continue;
        }
        client.Input.append(buffer, static_cast<std::size_t>(n));
        const auto end = client.Input.find("\r\n\r\n");
        // Only the first head of a connection is recorded and answered; later bytes are just
        // collected.
        if (client.Done || end == std::string::npos) continue;
        client.Done = true;
        {
          std::lock_guard<std::mutex> lock(FLock);
          // Stored before answering, so a client that has its reply finds its request listed. For
          // "GET / HTTP/1.0" and an empty line, end is 14 and 18 characters are kept.
          FRequests.push_back({client.Input.substr(0, end + 4), std::chrono::steady_clock::now()});
        }
        Answer(client);
      }
      std::erase_if(clients, [](const TClient& client) { return client.Fd == -1; });
    }
    for (const TClient& client : clients) ::close(client.Fd);
  }

  void Answer(TClient& Client) {
    switch (FAnswer) {
      case TAnswer::Nothing:
        break;
      case TAnswer::Ok: {
        static const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK";
        [[maybe_unused]] auto n = ::send(Client.Fd, kOk, sizeof kOk - 1, MSG_NOSIGNAL);
        break;
      }
      case TAnswer::Garbage: {
        const std::string junk(100000, '\x7f');
        // Without MSG_DONTWAIT a client that does not read could block the server's only thread;
        // what does not fit the socket buffer is dropped.
        [[maybe_unused]] auto n = ::send(Client.Fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
      }
      case TAnswer::Reset: {
        // Lingering for zero seconds makes close send a reset instead of an orderly end.
        const linger abort{1, 0};
        ::setsockopt(Client.Fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(Client.Fd);
        Client.Fd = -1;
        break;
      }
    }
  }

  const TAnswer FAnswer;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  int FPort = 0;
  mutable std::mutex FLock;
  std::vector<TRequest> FRequests;  // guarded by FLock
  int FConnections = 0;             // guarded by FLock
  std::thread FThread;
};

}  // namespace kxtest
