// The frame reader's reply parsing: status line, headers, multipart parts and
// the raw scan, fed from a socket pair instead of a camera. The first byte
// chooses the settings: bit 0 the raw scan, bit 1 decoding, bit 2 fit to window.
#include "FuzzSupport.h"
#include "HTTPInputThread.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// No real waits: the reader's pauses return at once and its clock moves a
// millisecond at each look, so the frame pause never drops a picture.
class TFuzzEnv : public TWorkerEnv {
 public:
  std::int64_t NowMs() const override { return ++FClock; }
  void Pause(std::chrono::milliseconds, std::stop_token) const override {}

 private:
  mutable std::int64_t FClock = 0;
};

class TFuzzReader : public THTTPInputThread {
 public:
  TFuzzReader() : THTTPInputThread(true, std::make_shared<TFuzzEnv>()) {}
  using THTTPInputThread::ReadReplyFrom;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  kxfuzz::EnsureApplication();
  const uint8_t flags = Data[0];
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // The reply is written before it is read: what the socket cannot hold is cut.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  for (size_t at = 1; at < Size;) {
    const ssize_t n = ::write(fds[1], Data + at, Size - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::close(fds[1]);  // the camera closes: the reply ends there
  TFuzzReader reader;
  reader.SetResponseType(flags & 1 ? 0 : 1);
  reader.SetDecodeFrames(flags & 2);
  reader.SetFitToWindow(flags & 4);
  reader.SetTargetWidth(160);
  reader.SetTargetHeight(120);
  reader.ReadReplyFrom(fds[0]);
  return 0;
}
