#pragma once
// A loopback port where nobody listens, held for as long as the object lives:
// a socket bound to it that never listens, so a connect is refused at once and
// no other program (tests of other engineers, another server of this test)
// can take the port meanwhile. A port merely closed again is free for anyone.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cstdint>

namespace kxtest {

class TClosedPort {
 public:
  // Port 0: any free port. Another port: taken over right after its server
  // stopped (SO_REUSEADDR: the stopped server's connections may linger);
  // Port() is 0 when that failed.
  explicit TClosedPort(int Port = 0) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (Port != 0) ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(Port));
    socklen_t size = sizeof address;
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      FPort = ntohs(address.sin_port);
  }
  ~TClosedPort() { Release(); }
  TClosedPort(const TClosedPort&) = delete;
  TClosedPort& operator=(const TClosedPort&) = delete;

  int Port() const { return FPort; }
  // Frees the port, for a server that is to come back on it.
  void Release() {
    if (FSocket >= 0) ::close(FSocket);
    FSocket = -1;
  }

 private:
  int FSocket = -1;
  int FPort = 0;
};

}  // namespace kxtest
