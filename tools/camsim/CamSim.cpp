/*
 * Runs an HTTP server on blocking sockets that answers with generated JPEG pictures, scripted
 * bytes, chosen faults or relayed traffic. Start makes the pictures, binds the listener and
 * launches AcceptLoop, which gives each connection a thread running Serve; that reads one request
 * head, records it and picks the reply. FLock guards the options, the request log, the view and
 * the lists of descriptors and threads, while the pictures are filled before the accept thread
 * exists and only read afterwards. Waiting goes through Wait and socket calls are broken by
 * shutdown, so Stop can wake the threads before it joins them.
 */
#include "CamSim.h"

#include "CamImage.h"
#include "Encoding.h"
#include "StringUtils.h"
#include "Utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace camsim {

namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;
// Also the length of the noise that Garbage keeps, so a request for this many bytes gets them all.
constexpr size_t kOversizedBytes = 3 * 1024 * 1024;

// Starts behind the first line break, so the request line can never match. Name must include its
// colon. The first match wins, and a missing header gives the same empty string as an empty value.
std::string HeaderValue(const std::string& Head, std::string_view Name) {
  size_t pos = 0;
  while ((pos = Head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (Head.size() - pos >= Name.size() && AnsiSameText(std::string_view(Head).substr(pos, Name.size()), Name)) {
      size_t start = pos + Name.size();
      while (start < Head.size() && Head[start] == ' ') ++start;
      return Head.substr(start, Head.find("\r\n", start) - start);
    }
  }
  return {};
}

bool HasCredentials(const std::string& Head, std::string_view HeaderName, const std::string& User,
                    const std::string& Password) {
  // Compares the whole value, scheme included: user "a" with password "b" must arrive as "Basic
  // YTpi".
  return HeaderValue(Head, HeaderName) == "Basic " + Base64Encode(User + ":" + Password);
}

// Bytes that are no JPEG and hold no marker (never FF), made once.
std::string Garbage(size_t Size) {
  // A function-local static is initialised once even when several connection threads arrive
  // together. The fixed start value gives the same bytes in every run.
  static const std::string noise = [] {
    std::string bytes(kOversizedBytes, '\0');
    uint32_t state = 12345;
    for (auto& b : bytes) {
      state = state * 1103515245u + 12345u;
      // The shift passes over the low bits, which repeat after short periods in a generator of
      // this kind.
      b = static_cast<char>((state >> 16) & 0x7F);
    }
    return bytes;
  }();
  return noise.substr(0, std::min(Size, noise.size()));
}

// Moves each of the Count bytes at Bytes by up to Noise either way.
void AddNoise(uint8_t* Bytes, int Count, int Noise, uint32_t& Seed) {
  for (int i = 0; i < Count; ++i) {
    Seed = Seed * 1664525u + 1013904223u;
    // With Noise 2 the remainder is 0 to 4, so the change is -2 to 2. Noise must not be negative.
    const int change = static_cast<int>((Seed >> 16) % static_cast<uint32_t>(2 * Noise + 1)) - Noise;
    // Without the clamp a bright 254 moved by 2 would wrap to 0 instead of stopping at 255.
    Bytes[i] = static_cast<uint8_t>(std::clamp(Bytes[i] + change, 0, 255));
  }
}

}  // namespace

// Equal arguments give equal pictures, since the noise starts from a fixed seed. One image is
// reused: every pixel is overwritten before each encoding.
std::vector<std::string> MakePictures(int Width, int Height, int Quality, int Count, int Noise) {
  std::vector<std::string> pictures;
  TCamImage image;
  if (Width <= 0 || Height <= 0 || !image.SetSize(Width, Height)) return pictures;
  // A quarter of the shorter side, but at least 8: 320 x 240 gives 60.
  const int side = std::max(8, std::min(Width, Height) / 4);
  uint32_t seed = 77;
  for (int n = 0; n < Count; ++n) {
    // The square travels along a circle, one step per picture.
    const double angle = 2 * M_PI * n / std::max(Count, 1);
    // The radius leaves room for the square: at width 320 and side 60 the centre runs from 60 to
    // 260, so the square stays inside.
    const int cx = static_cast<int>(Width / 2 + (Width / 2 - side) * std::cos(angle));
    const int cy = static_cast<int>(Height / 2 + (Height / 2 - side) * std::sin(angle));
    for (int y = 0; y < Height; ++y) {
      // The row index is mirrored: y = 0 fills ScanLine(Height - 1). The gradient and the square
      // are measured in y, not in that index.
      uint8_t* row = image.ScanLine(Height - 1 - y);
      const bool inRows = std::abs(y - cy) < side / 2;
      for (int x = 0; x < Width; ++x) {
        const bool inSquare = inRows && std::abs(x - cx) < side / 2;
        // The ramp stays within a byte: at width 320, x = 0 gives 64 and x = 319 gives 64 + 127 =
        // 191.
        row[3 * x + 0] = inSquare ? 40 : static_cast<uint8_t>(64 + 128 * x / std::max(Width, 1));
        row[3 * x + 1] = inSquare ? 220 : static_cast<uint8_t>(64 + 128 * y / std::max(Height, 1));
        row[3 * x + 2] = inSquare ? 250 : 96;
      }
      // The seed runs on through rows and pictures instead of restarting, so the noise differs
      // between pictures.
      if (Noise > 0) AddNoise(row, Width * 3, Noise, seed);
    }
    pictures.push_back(EncodeJpegToMemory(image, Quality));
  }
  return pictures;
}

// Names must match exactly. An unknown name returns false and leaves Mode as it was.
bool ParseServeMode(const std::string& Name, TServeMode& Mode) {
  static const std::pair<const char*, TServeMode> kModes[] = {
      {"single", TServeMode::Single}, {"multipart", TServeMode::Multipart},
      {"raw", TServeMode::Raw},       {"proxy", TServeMode::Proxy}};
  for (const auto& [name, mode] : kModes)
    if (Name == name) return Mode = mode, true;
  return false;
}

// Follows the same contract as ParseServeMode. "none" is a known name, so it returns true with
// TFault::None.
bool ParseFault(const std::string& Name, TFault& Fault) {
  static const std::pair<const char*, TFault> kFaults[] = {
      {"none", TFault::None},
      {"status", TFault::WrongStatus},
      {"media-type", TFault::WrongMediaType},
      {"no-boundary", TFault::MissingBoundary},
      {"garbage", TFault::Garbage},
      {"truncated", TFault::Truncated},
      {"trailing-breaks", TFault::TrailingBreaks},
      {"cut", TFault::CutMidPicture},
      {"oversized", TFault::Oversized},
      {"stall", TFault::Stall},
      {"silent", TFault::Silent}};
  for (const auto& [name, fault] : kFaults)
    if (Name == name) return Fault = fault, true;
  return false;
}

TCamSim::TCamSim(TCamSimOptions Options) : FOptions(std::move(Options)) {}

TCamSim::~TCamSim() { Stop(); }

bool TCamSim::Start(std::string* Error) {
  auto fail = [&](const std::string& What) {
    // The message is built before the close below, which could overwrite errno.
    if (Error) *Error = What + ": " + std::strerror(errno);
    if (FListenFd >= 0) ::close(FListenFd);
    FListenFd = -1;
    return false;
  };
  const TCamSimOptions options = Options();
  // A proxy needs no pictures. If SetOptions later changes the mode, ServePictures finds the list
  // empty and just returns.
  if (options.Mode != TServeMode::Proxy) {
    FPictures =
        MakePictures(options.Width, options.Height, options.Quality, std::max(options.FrameCount, 1), options.Noise);
    // Does not go through fail: no system call has failed, so errno would say nothing useful, and
    // no socket is open yet.
    if (FPictures.empty()) {
      if (Error)
        *Error = "picture size " + std::to_string(options.Width) + "x" + std::to_string(options.Height) +
                 " is not possible (1 to " + std::to_string(kMaxImageSide) + " pixels a side)";
      return false;
    }
  }
  FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListenFd < 0) return fail("socket");
  // SO_REUSEADDR lets a fixed port be bound again while connections of an earlier run still linger
  // in TIME_WAIT.
  const int on = 1;
  ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.Port));
  if (::inet_pton(AF_INET, options.Address.c_str(), &address.sin_addr) != 1) {
    // inet_pton returns 0 for malformed text without setting errno, so fail needs a value here.
    // Only numeric IPv4 addresses pass, not host names.
    errno = EINVAL;
    return fail("address " + options.Address);
  }
  if (::bind(FListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) return fail("bind");
  if (::listen(FListenFd, 64) < 0) return fail("listen");
  // Reads the address back, because with port 0 the system chooses the port during bind.
  socklen_t size = sizeof address;
  ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&address), &size);
  FPort = ntohs(address.sin_port);
  // Comes last, so the new thread finds the pictures, the listener and the port already set.
  FAcceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void TCamSim::Stop() {
  std::vector<std::thread> threads;
  {
    // The flag is set under the same lock that AcceptLoop holds to register a connection. Each
    // connection is therefore either in FOpenFds by now or gets closed by AcceptLoop itself.
    std::lock_guard<std::mutex> lock(FLock);
    if (FStopping) return;
    FStopping = true;
    // Shut down, never close, from here: only a connection's own thread closes it.
    if (FListenFd >= 0) ::shutdown(FListenFd, SHUT_RDWR);
    for (int fd : FOpenFds) ::shutdown(fd, SHUT_RDWR);
  }
  FStopped.notify_all();
  // The accept thread must end before FThreads is taken, or it could still add a thread that
  // nobody joins.
  if (FAcceptThread.joinable()) FAcceptThread.join();
  {
    // The threads are moved out and joined without the lock, because Serve needs FLock to finish;
    // joining under it would deadlock.
    std::lock_guard<std::mutex> lock(FLock);
    threads.swap(FThreads);
  }
  for (auto& thread : threads) thread.join();
  // Closed only after the accept thread has ended, so accept4 never runs on a descriptor number
  // that was given to something else.
  if (FListenFd >= 0) ::close(FListenFd);
  FListenFd = -1;
}

int TCamSim::Port() const { return FPort; }

std::string TCamSim::Url() const { return "http://" + Options().Address + ":" + std::to_string(FPort) + "/"; }

void TCamSim::SetOptions(const TCamSimOptions& Options) {
  std::lock_guard<std::mutex> lock(FLock);
  // The kept fields describe what Start already used for the socket and the pictures. Running
  // connections are not affected, as Serve works on its own copy.
  const TCamSimOptions kept = FOptions;
  FOptions = Options;
  FOptions.Address = kept.Address;
  FOptions.Port = kept.Port;
  FOptions.Width = kept.Width;
  FOptions.Height = kept.Height;
  FOptions.Quality = kept.Quality;
  FOptions.FrameCount = kept.FrameCount;
}

TCamSimOptions TCamSim::Options() const {
  // FLock is not recursive, so this must not be called while holding it. The result is a copy,
  // which later calls of SetOptions do not change.
  std::lock_guard<std::mutex> lock(FLock);
  return FOptions;
}

TPtzView TCamSim::PtzView() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FPtzView;
}

std::vector<std::string> TCamSim::Requests() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRequests;
}

void TCamSim::AcceptLoop() {
  for (;;) {
    // Blocks without the lock, or no other thread could use FLock until the next client came.
    const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(FLock);
    if (FStopping) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      // An interrupted call or a client that left before it was accepted does not affect the
      // listener. Other errors end the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ++FConnections;
    ++FOpenConnections;
    FOpenFds.push_back(fd);
    // Threads that ended are joined here, or a camera asked again and again
    // (a reader without the password, say) would keep every thread's stack.
    for (const auto id : FEnded) {
      // Joining under FLock cannot deadlock: Serve adds its id in its last locked block, so a
      // listed thread no longer needs the lock.
      const auto ended = std::find_if(FThreads.begin(), FThreads.end(), [&](const std::thread& t) { return t.get_id() == id; });
      if (ended == FThreads.end()) continue;
      ended->join();  // done serving: it only returns
      FThreads.erase(ended);
    }
    // A thread id may be reused after its join, so an old entry could otherwise match a thread
    // that is still serving.
    FEnded.clear();
    // Started with FLock held, so the thread cannot reach FEnded before its entry in FThreads
    // exists.
    FThreads.emplace_back([this, fd] { Serve(fd); });
  }
}

int TCamSim::ServingThreads() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FThreads.size());
}

// Sleeps for Ms unless Stop wakes it; the predicate keeps spurious wake-ups from cutting the time
// short. Wait(0) just checks the flag, and Wait(INT32_MAX), over 24 days, in effect holds until
// Stop. The caller must not hold FLock.
bool TCamSim::Wait(int Ms) {
  std::unique_lock<std::mutex> lock(FLock);
  return !FStopped.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FStopping; });
}

// Returns true once all bytes were handed to the socket, at once for empty input, and false on a
// send error or a stop during a gap. With WriteChunk 4, ten bytes go out as 4, 4 and 2 with two
// gaps.
bool TCamSim::WriteAll(int Fd, std::string_view Bytes, const TCamSimOptions& Options) {
  const size_t piece = Options.WriteChunk > 0 ? static_cast<size_t>(Options.WriteChunk) : Bytes.size();
  size_t done = 0;
  while (done < Bytes.size()) {
    const size_t end = std::min(Bytes.size(), done + piece);
    while (done < end) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the process. A send may take fewer bytes than offered, hence the inner loop.
      const ssize_t n = ::send(Fd, Bytes.data() + done, end - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    if (Options.WriteChunk > 0 && done < Bytes.size() && !Wait(Options.WriteGapMs)) return false;
  }
  return true;
}

void TCamSim::Serve(int Fd) {
  // TCP_NODELAY sends small pieces at once. Otherwise Nagle's algorithm could merge them and undo
  // the effect of WriteChunk and Script.
  const int on = 1;
  ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // One copy serves the whole connection, so a SetOptions in the middle of a reply cannot mix two
  // configurations.
  const TCamSimOptions options = Options();
  std::string head;
  char chunk[4096];
  // Searches the whole head each time, so an empty line split between two receives is still found.
  // The limit is checked before receiving, so the head can pass it by up to 4095 bytes.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    const ssize_t n = ::recv(Fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(chunk, static_cast<size_t>(n));
  }
  const size_t end = head.find("\r\n\r\n");
  // A head that never reached its empty line is neither recorded nor answered; the connection just
  // closes.
  if (end != std::string::npos) {
    // Drops whatever followed the head, such as a body, but keeps the closing empty line that
    // Relay relies on.
    head.resize(end + 4);
    const bool authorised =
        options.UserName.empty() || HasCredentials(head, "Authorization:", options.UserName, options.Password);
    const bool ptz = options.Ptz && options.Mode != TServeMode::Proxy && head.rfind("GET /ptz", 0) == 0;
    {
      // A pan/tilt/zoom command is applied before its request is seen, so a
      // client that waits for the request sees the view moved.
      std::lock_guard<std::mutex> lock(FLock);
      // Cuts out the request target: for "GET /ptz?x HTTP/1.0" the next space is at 10, so 10 - 4
      // = 6 characters give "/ptz?x". Without valid credentials the view stays put.
      if (ptz && authorised)
        ApplyPtzCommand(FPtzView, head.substr(4, head.find(' ', 4) - 4), options.Width, options.Height);
      FRequests.push_back(head);
    }
    // Tested first, so UserName plays no part in proxy mode; Relay checks ProxyUserName instead.
    if (options.Mode == TServeMode::Proxy)
      Relay(Fd, head, options);
    else if (!authorised)
      WriteAll(Fd,
               "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camsim\"\r\n"
               "Content-Type: text/html\r\nContent-Length: 0\r\n\r\n",
               options);
    else if (ptz)
      WriteAll(Fd, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", options);
    else if (!options.Script.empty()) {
      bool written = true;
      for (const auto& piece : options.Script) {
        written = written && WriteAll(Fd, piece, options);
        // Compares addresses, not texts, to find the last piece, since a script may hold equal
        // pieces. After a failed write the remaining ones are skipped.
        if (written && &piece != &options.Script.back()) written = Wait(options.WriteGapMs);
      }
      if (options.HoldAfterScript) Wait(INT32_MAX);
    } else
      ServePictures(Fd, options);
  }
  {
    // Unlisting and closing share one lock, so Stop never shuts down a descriptor number that
    // already belongs to another connection.
    std::lock_guard<std::mutex> lock(FLock);
    std::erase(FOpenFds, Fd);
    ::shutdown(Fd, SHUT_RDWR);
    ::close(Fd);
    --FOpenConnections;
    FEnded.push_back(std::this_thread::get_id());
  }
}

void TCamSim::ServePictures(int Fd, const TCamSimOptions& Options) {
  if (FPictures.empty()) return;  // started as a proxy: nothing to serve
  if (Options.Fault == TFault::Silent) {
    Wait(INT32_MAX);
    return;
  }
  if (Options.Fault == TFault::WrongStatus) {
    WriteAll(Fd, "HTTP/1.0 " + std::to_string(Options.FaultStatus) + " Not Found\r\nContent-Type: text/html\r\n\r\n",
             Options);
    return;
  }
  const bool multipart = Options.Mode == TServeMode::Multipart;
  const std::string boundaryParameter =
      Options.QuotedBoundary ? "\"" + Options.Boundary + "\"" : Options.Boundary;
  std::string mediaType = Options.Mode == TServeMode::Single ? "image/jpeg"
                          : multipart                        ? "multipart/x-mixed-replace"
                                                             : "application/octet-stream";
  // Quotes appear only in this parameter; the delimiter lines of the parts use the bare boundary.
  if (multipart && Options.Fault != TFault::MissingBoundary) mediaType += "; boundary=" + boundaryParameter;
  if (Options.Fault == TFault::WrongMediaType && !multipart) mediaType = "text/html";
  const std::string partType = Options.Fault == TFault::WrongMediaType ? "text/html" : "image/jpeg";

  auto pictureBytes = [&](int N) {
    // With still pictures, every round of moving pictures is followed by that
    // many repeats of the first one: motion comes and goes.
    const size_t round = FPictures.size() + size_t(std::max(Options.StillPictures, 0));
    // With 16 pictures and StillPictures 4 a round is 20: N = 15 gives the last picture, 16 to 19
    // repeat the first, and 20 starts again with it.
    const size_t k = static_cast<size_t>(N) % round;
    // Rendered anew for each picture from the current view, so a command on another connection
    // moves a stream that is already running.
    std::string picture = Options.Ptz ? RenderPtzPicture(PtzView(), Options.Width, Options.Height, Options.Quality)
                                      : FPictures[k < FPictures.size() ? k : 0];
    switch (Options.Fault) {
      case TFault::Garbage: return Garbage(picture.size());
      // A JPEG ends with the two-byte marker FF D9, which is what gets removed.
      case TFault::Truncated: picture.resize(picture.size() - 2); return picture;
      // Keeps the two-byte start marker, so the data begins like a JPEG and then goes on without
      // an end marker.
      case TFault::Oversized: return picture.substr(0, 2) + Garbage(kOversizedBytes);
      default: return picture;
    }
  };

  std::string header = "HTTP/1.0 200 OK\r\nServer: camsim\r\nCache-Control: no-cache\r\nContent-Type: " + mediaType + "\r\n";
  if (Options.Mode == TServeMode::Single) {
    const std::string picture = pictureBytes(0);
    // Line breaks behind a picture only show when the close ends it.
    if (Options.ContentLength && Options.Fault != TFault::TrailingBreaks)
      header += "Content-Length: " + std::to_string(picture.size()) + "\r\n";
    header += "\r\n";
    if (Options.Fault == TFault::Stall) {
      WriteAll(Fd, header, Options);
      Wait(INT32_MAX);
      return;
    }
    // Any Content-Length already in the header names the full size, so the client can tell that
    // half is missing.
    if (Options.Fault == TFault::CutMidPicture) {
      WriteAll(Fd, header + picture.substr(0, picture.size() / 2), Options);
      return;
    }
    std::string reply = header + picture;
    if (Options.Fault == TFault::TrailingBreaks) reply += "\r\n";
    // Counted only when the whole reply was written; a picture cut in half does not count.
    if (WriteAll(Fd, reply, Options)) ++FPicturesSent;
    return;
  }

  header += "\r\n";
  if (!WriteAll(Fd, header, Options)) return;
  if (Options.Fault == TFault::Stall || Options.Fault == TFault::MissingBoundary) {
    Wait(INT32_MAX);
    return;
  }
  // 10 pictures per second give 100000 microseconds. 0 means no pause, and the loop then only
  // checks for a stop between pictures.
  const auto interval = Options.Fps > 0 ? std::chrono::microseconds(static_cast<int64_t>(1e6 / Options.Fps))
                                        : std::chrono::microseconds(0);
  auto next = std::chrono::steady_clock::now();
  for (int n = 0;; ++n) {
    // With a limit of 3, pictures 0 to 2 go out whole. At n = 3 the connection closes, or with
    // CutMidPicture half of a fourth picture is sent first. Without a limit that fault cuts the
    // very first picture.
    const bool cut = Options.PicturesPerConnection > 0 && n == Options.PicturesPerConnection;
    if (cut && Options.Fault != TFault::CutMidPicture) return;
    std::string picture = pictureBytes(n);
    std::string part;
    if (multipart) {
      part = "--" + Options.Boundary + "\r\nContent-Type: " + partType + "\r\n";
      if (Options.ContentLength) part += "Content-Length: " + std::to_string(picture.size()) + "\r\n";
      part += "\r\n";
    }
    if (cut || (Options.Fault == TFault::CutMidPicture && Options.PicturesPerConnection <= 0)) {
      WriteAll(Fd, part + picture.substr(0, picture.size() / 2), Options);
      return;
    }
    part += picture;
    // This line break belongs to the delimiter that follows, so the part's Content-Length leaves
    // it out.
    if (multipart) part += "\r\n";
    if (!WriteAll(Fd, part, Options)) return;
    ++FPicturesSent;
    if (interval.count() > 0) {
      // Advances from the planned time, not from now, so sending time and rounding do not add up.
      // A late stream sends without pausing until it has caught up.
      next += interval;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
      if (wait.count() > 0 && !Wait(static_cast<int>(wait.count()))) return;
    } else if (!Wait(0)) {
      return;
    }
  }
}

// A plain relaying proxy: "GET http://host:port/path HTTP/x" goes to host:port
// as "GET /path HTTP/x" with the other header lines (but Proxy-Authorization),
// and the reply is passed back until either side closes.
void TCamSim::Relay(int Fd, const std::string& Head, const TCamSimOptions& Options) {
  if (!Options.ProxyUserName.empty() &&
      !HasCredentials(Head, "Proxy-Authorization:", Options.ProxyUserName, Options.ProxyPassword)) {
    WriteAll(Fd, "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"camsim\"\r\n\r\n",
             Options);
    return;
  }
  const size_t lineEnd = Head.find("\r\n");
  const std::string line = Head.substr(0, lineEnd);
  const size_t urlStart = line.find(" http://");
  const size_t urlEnd = line.rfind(' ');
  if (urlStart == std::string::npos || urlEnd <= urlStart) {
    WriteAll(Fd, "HTTP/1.0 400 Bad Request\r\n\r\n", Options);
    return;
  }
  const std::string url = line.substr(urlStart + 8, urlEnd - urlStart - 8);
  const size_t slash = url.find('/');
  const std::string authority = url.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  const size_t colon = authority.rfind(':');
  const std::string host = authority.substr(0, colon);
  const int port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);

  std::string forward = line.substr(0, urlStart + 1) + path + line.substr(urlEnd) + "\r\n";
  size_t pos = lineEnd + 2;
  while (pos < Head.size()) {
    // Always finds a line break, because Serve ends the head with an empty line. That line comes
    // out empty and is added again after the loop.
    const size_t next = Head.find("\r\n", pos);
    const std::string header = Head.substr(pos, next - pos);
    // "Proxy-Authorization:" has 20 characters. The header is meant for this proxy, so the origin
    // server does not get it.
    if (!header.empty() && !AnsiSameText(std::string_view(header).substr(0, 20), "Proxy-Authorization:"))
      forward += header + "\r\n";
    pos = next + 2;
  }
  forward += "\r\n";

  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = ResolveHost(host);
  {
    // Listing the socket and checking FStopping under one lock leaves no gap: either Stop finds it
    // in the list or the flag is seen here.
    std::lock_guard<std::mutex> lock(FLock);
    FOpenFds.push_back(upstream);
    if (FStopping) ::shutdown(upstream, SHUT_RDWR);
  }
  // Default options are used here and for the relayed reply, so WriteChunk does not slow relayed
  // data. A failed connect and a failed forward both end in the 502.
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      WriteAll(upstream, forward, TCamSimOptions{})) {
    char buffer[65536];
    for (;;) {
      // After the request head, data flows only from the origin server to the client, until that
      // server closes or a write to the client fails.
      const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !WriteAll(Fd, std::string_view(buffer, static_cast<size_t>(n)), TCamSimOptions{})) break;
    }
  } else {
    WriteAll(Fd, "HTTP/1.0 502 Bad Gateway\r\n\r\n", Options);
  }
  std::lock_guard<std::mutex> lock(FLock);
  // Unlisted before the close, as in Serve. The client's own descriptor is left for Serve to
  // close.
  std::erase(FOpenFds, upstream);
  ::close(upstream);
}

}  // namespace camsim
