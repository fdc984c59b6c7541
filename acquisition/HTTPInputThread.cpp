#include "HTTPInputThread.h"

#include "Encoding.h"
#include "LogHook.h"
#include "StringUtils.h"
#include "Utils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Header terminators: the exact runs of CR and LF bytes that end a header.
constexpr std::string_view kReplyTerminators[] = {"\n\n", "\r\n\n", "\r\n\r\n", "\r\n\r\n\r\n", "\r\n\r\n\n\n"};
constexpr std::string_view kPartTerminators[] = {"\n\n", "\r\n\r\n", "\r\n\r\n\n\n"};

// A part's header values are kept to this many characters.
constexpr size_t kMaxPartValue = 128;
// A header that is still incomplete after this many reads ends the cycle.
constexpr int kMaxHeaderReads = 10;

// Waits of the connection cycle, in milliseconds.
constexpr int kRetryAfterConnectOrSend = 1000;
constexpr int kRetryAfterFailure = 5;
constexpr int kConnectPollInterval = 50;

bool IsJpegMediaType(std::string_view Type) {
  return AnsiSameText(Type, "image/jpeg") || AnsiSameText(Type, "image/jpg") || AnsiSameText(Type, "image/pjpeg");
}

bool IsLineBreak(uint8_t Byte) { return Byte == '\r' || Byte == '\n'; }

std::string_view SkipSpaces(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  return Text;
}

// A whole decimal number that fits 32 bits (an optional sign, then digits
// only); 0 when the text is anything else.
int32_t WholeNumberOrZero(std::string_view Text) {
  bool negative = false;
  if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
    negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty()) return 0;
  int64_t value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// The run of digits at the front of Text as a 32-bit number; 0 when there is
// none or it does not fit.
int32_t LeadingNumberOrZero(std::string_view Text) {
  int64_t value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

// The offset of the first two-byte Marker in [Data, Data + Length), or -1.
int32_t FindMarker(const uint8_t* Data, int32_t Length, std::string_view Marker) {
  size_t left = 0;
  const char* text = reinterpret_cast<const char*>(Data);
  const char* hit = FindPair(text, Marker, static_cast<size_t>(Length), left);
  return hit ? static_cast<int32_t>(hit - text) : -1;
}

constexpr std::string_view kStartOfImage = "\xFF\xD8";
constexpr std::string_view kEndOfImage = "\xFF\xD9";

std::string Base64Credentials(const std::string& User, const std::string& Password) {
  // The header value is one line, however long the credentials are.
  std::string encoded = Base64Encode(User + ":" + Password);
  std::erase_if(encoded, [](char c) { return c == '\r' || c == '\n'; });
  return encoded;
}

}  // namespace

// The header values of one call of the parser, copied out of the buffer as
// each line is consumed.
struct THTTPInputThread::TReplyValues {
  bool StatusLineSeen = false;
  std::string StatusLine;
  bool LengthSeen = false;
  std::string LengthLine;
  bool TypeSeen = false;
  std::string TypeLine;
  bool BoundaryLineSeen = false;
  int32_t DeclaredLength = 0;
  std::string MediaType;
};

THTTPInputThread::THTTPInputThread(bool CreateSuspended, std::shared_ptr<const TWorkerEnv> Env)
    : FScratch(kReadChunkBytes), FWorker(std::move(Env)) {
  if (!CreateSuspended) Start();
}

THTTPInputThread::~THTTPInputThread() { Stop(); }

void THTTPInputThread::Start() {
  FWorker.Start("Frame reader", TWorker::BelowNormalPriority, [this](std::stop_token) { Execute(); });
}

void THTTPInputThread::ShutdownSocket() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FSocket != -1) ::shutdown(FSocket, SHUT_RDWR);
}

void THTTPInputThread::Terminate() { FWorker.RequestStop(); }

void THTTPInputThread::WaitFor() { FWorker.Join(); }

void THTTPInputThread::Stop() {
  // Marked first, so the reader woken by the shutdown takes it for a stop,
  // not for the camera closing the connection.
  Terminate();
  ShutdownSocket();
  WaitFor();
}

bool THTTPInputThread::Terminated() const { return FWorker.StopRequested(); }

std::string THTTPInputThread::Host() const { return LockedRead(FLock, FHost); }
void THTTPInputThread::SetHost(const std::string& Value) { LockedWrite(FLock, FHost, Value); }
int THTTPInputThread::Port() const { return LockedRead(FLock, FPort); }
void THTTPInputThread::SetPort(int Value) { LockedWrite(FLock, FPort, Value); }
std::string THTTPInputThread::Path() const { return LockedRead(FLock, FPath); }
void THTTPInputThread::SetPath(const std::string& Value) { LockedWrite(FLock, FPath, Value); }
bool THTTPInputThread::BasicAuthorization() const { return LockedRead(FLock, FBasicAuthorization); }
void THTTPInputThread::SetBasicAuthorization(bool Value) { LockedWrite(FLock, FBasicAuthorization, Value); }
std::string THTTPInputThread::UserName() const { return LockedRead(FLock, FUserName); }
void THTTPInputThread::SetUserName(const std::string& Value) { LockedWrite(FLock, FUserName, Value); }
std::string THTTPInputThread::Password() const { return LockedRead(FLock, FPassword); }
void THTTPInputThread::SetPassword(const std::string& Value) { LockedWrite(FLock, FPassword, Value); }
bool THTTPInputThread::UseProxy() const { return LockedRead(FLock, FUseProxy); }
void THTTPInputThread::SetUseProxy(bool Value) { LockedWrite(FLock, FUseProxy, Value); }
std::string THTTPInputThread::ProxyHost() const { return LockedRead(FLock, FProxyHost); }
void THTTPInputThread::SetProxyHost(const std::string& Value) { LockedWrite(FLock, FProxyHost, Value); }
int THTTPInputThread::ProxyPort() const { return LockedRead(FLock, FProxyPort); }
void THTTPInputThread::SetProxyPort(int Value) { LockedWrite(FLock, FProxyPort, Value); }
bool THTTPInputThread::ProxyBasicAuthorization() const { return LockedRead(FLock, FProxyBasicAuthorization); }
void THTTPInputThread::SetProxyBasicAuthorization(bool Value) { LockedWrite(FLock, FProxyBasicAuthorization, Value); }
std::string THTTPInputThread::ProxyUserName() const { return LockedRead(FLock, FProxyUserName); }
void THTTPInputThread::SetProxyUserName(const std::string& Value) { LockedWrite(FLock, FProxyUserName, Value); }
std::string THTTPInputThread::ProxyPassword() const { return LockedRead(FLock, FProxyPassword); }
void THTTPInputThread::SetProxyPassword(const std::string& Value) { LockedWrite(FLock, FProxyPassword, Value); }
std::string THTTPInputThread::HTTPVersion() const { return LockedRead(FLock, FHTTPVersion); }
void THTTPInputThread::SetHTTPVersion(const std::string& Value) { LockedWrite(FLock, FHTTPVersion, Value); }
int THTTPInputThread::ResponseType() const { return LockedRead(FLock, FResponseType); }
void THTTPInputThread::SetResponseType(int Value) { LockedWrite(FLock, FResponseType, Value); }
int THTTPInputThread::ReadTimeout() const { return LockedRead(FLock, FReadTimeout); }
void THTTPInputThread::SetReadTimeout(int Value) { LockedWrite(FLock, FReadTimeout, Value); }
int THTTPInputThread::FramePause() const { return LockedRead(FLock, FFramePause); }
void THTTPInputThread::SetFramePause(int Value) { LockedWrite(FLock, FFramePause, Value); }
bool THTTPInputThread::DropFrames() const { return LockedRead(FLock, FDropFrames); }
void THTTPInputThread::SetDropFrames(bool Value) { LockedWrite(FLock, FDropFrames, Value); }
bool THTTPInputThread::DecodeFrames() const { return LockedRead(FLock, FDecodeFrames); }
void THTTPInputThread::SetDecodeFrames(bool Value) { LockedWrite(FLock, FDecodeFrames, Value); }
bool THTTPInputThread::FitToWindow() const { return LockedRead(FLock, FFitToWindow); }
void THTTPInputThread::SetFitToWindow(bool Value) { LockedWrite(FLock, FFitToWindow, Value); }
int THTTPInputThread::TargetWidth() const { return LockedRead(FLock, FTargetWidth); }
void THTTPInputThread::SetTargetWidth(int Value) { LockedWrite(FLock, FTargetWidth, Value); }
int THTTPInputThread::TargetHeight() const { return LockedRead(FLock, FTargetHeight); }
void THTTPInputThread::SetTargetHeight(int Value) { LockedWrite(FLock, FTargetHeight, Value); }
TCamReaderOwner* THTTPInputThread::OwnerWindow() const { return FOwner.Get(); }
void THTTPInputThread::SetOwnerWindow(TCamReaderOwner* Value) { FOwner.Set(Value); }

int THTTPInputThread::Socket() const { return LockedRead(FLock, FSocket); }

void THTTPInputThread::Pause(int Ms) { FWorker.Pause(std::chrono::milliseconds(std::max(Ms, 0))); }

// ---------------------------------------------------------------------------
// Messages to the owner.

// Messages go to the owner set when they run on the owner's thread (see
// TOwnerLink): an owner that replaced or cleared itself may be gone by then.
void THTTPInputThread::PostCamMessage(unsigned Message, intptr_t WParam, intptr_t LParam) {
  FOwner.Post(FWorker.Handoff(),
              [Message, WParam, LParam](TCamReaderOwner& Owner) { Owner.CamPosted(Message, WParam, LParam); });
}

// ---------------------------------------------------------------------------
// The thread body and the connection cycle.

void THTTPInputThread::Execute() {
  FLastFrameMs = NowMs();
  while (!Terminated()) {
    try {
      RunCycle();
    } catch (...) {
      // A failure raised inside a cycle (memory, say) costs that cycle only.
      LogCaughtException("Frame reader");
      CloseConnection();
      Pause(kRetryAfterFailure);
    }
  }
  if (Socket() != -1) CloseConnection();
}

// One connection cycle: connect, send the request, cut and hand over pictures
// until the reply fails or ends (then the socket is closed) or a stop.
void THTTPInputThread::RunCycle() {
  BuildRequest();
  if (!ConnectSocket()) {
    CloseConnection();
    Pause(kRetryAfterConnectOrSend);
    return;
  }
  if (Terminated()) return;
  if (!SendRequest()) {
    PostCamMessage(WM_CAM_ERROR, CAM_ERR_SEND, errno);
    // Closed three times on purpose: owners and their tests expect this exact notice sequence.
    CloseConnection();
    Pause(kRetryAfterConnectOrSend);
    CloseConnection();
    CloseConnection();
    return;
  }
  ReadPictures();
}

void THTTPInputThread::ReadPictures() {
  const bool parseHttp = ResponseType() == 1;
  while (!Terminated()) {
    const int32_t length = parseHttp ? ParseHttpReply() : ScanRawJpeg();
    if (length < 0) {
      // Wait first, then close: the owner hears of the disconnect after the pause, not before it.
      Pause(kRetryAfterFailure);
      CloseConnection();
      return;
    }
    // A multipart stream that closed between parts yields an empty picture:
    // nothing to hand over; the next read ends the cycle.
    if (length == 0) continue;
    DeliverPicture(FBuffer.Take(length), length);
  }
}

void THTTPInputThread::ReadReplyFrom(int Fd) {
  FBuffer.Clear();
  FMultipart = false;
  FState = ReplyReset;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSocket = Fd;
    FReadTimeoutMs = FReadTimeout;
  }
  ReadPictures();
}

void THTTPInputThread::BuildRequest() {
  FBuffer.Clear();
  std::string host;
  int port;
  {
    std::lock_guard<std::mutex> lock(FLock);
    host = FUseProxy ? FProxyHost : FHost;
    port = FUseProxy ? FProxyPort : FPort;
    FReadTimeoutMs = FReadTimeout;
  }
  FAddress = sockaddr_in{};
  FAddress.sin_family = AF_INET;
  FAddress.sin_port = htons(static_cast<uint16_t>(port));
  FAddress.sin_addr.s_addr = ResolveHost(host);
  FRequest = BuildRequestText();
  FMultipart = false;
  PostCamMessage(WM_CAM_MODE, SINGLE_JPEG, 0);
  FState = ReplyReset;
  std::lock_guard<std::mutex> lock(FLock);
  FSocket = -1;
}

std::string THTTPInputThread::BuildRequestText() const {
  std::lock_guard<std::mutex> lock(FLock);
  const std::string hostAndPort = FHost + ":" + std::to_string(FPort);
  std::string text = "GET ";
  if (FUseProxy) text += "http://" + hostAndPort;
  text += FPath;
  text += " HTTP/" + FHTTPVersion;
  text += kCrLf;
  text += "Host: " + hostAndPort;
  text += kCrLf;
  text += "User-Agent: Mozilla/5.0";
  text += kCrLf;
  text += "Accept: */*";
  text += kCrLf;
  text += "Connection: close";
  if (FBasicAuthorization) {
    text += kCrLf;
    text += "Authorization: Basic " + Base64Credentials(FUserName, FPassword);
  }
  if (FUseProxy && FProxyBasicAuthorization) {
    text += kCrLf;
    text += "Proxy-Authorization: Basic " + Base64Credentials(FProxyUserName, FProxyPassword);
  }
  text += kCrLf;
  text += kCrLf;
  return text;
}

// Connects without blocking, so a stop is noticed while the connection is
// being made. Only a socket whose pending error is 0 counts as connected.
bool THTTPInputThread::ConnectSocket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSocket = fd;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&FAddress), sizeof FAddress) < 0) {
    if (errno != EINPROGRESS) return false;
    for (;;) {
      if (Terminated()) return false;
      pollfd entry{fd, POLLOUT, 0};
      const timespec wait{0, 100000};
      const int ready = ::ppoll(&entry, 1, &wait, nullptr);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        Pause(kConnectPollInterval);
        continue;
      }
      int error = 0;
      socklen_t size = sizeof error;
      if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0 ||
          !(entry.revents & POLLOUT)) {
        CloseSocketDescriptor();
        return false;
      }
      break;
    }
  }
  return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool THTTPInputThread::SendRequest() {
  const int fd = Socket();
  size_t sent = 0;
  while (sent < FRequest.size()) {
    const ssize_t n = ::send(fd, FRequest.data() + sent, FRequest.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Hands one cut picture over: as dropped (or slept out) when it came before the
// frame pause ended, as a frame when it is a complete JPEG of a size an image
// may take, else as error 114.
void THTTPInputThread::DeliverPicture(const uint8_t* Picture, int32_t Length) {
  int framePause;
  bool dropFrames, decodeFrames, fitToWindow;
  int targetWidth, targetHeight;
  {
    std::lock_guard<std::mutex> lock(FLock);
    framePause = FFramePause;
    dropFrames = FDropFrames;
    decodeFrames = FDecodeFrames;
    fitToWindow = FFitToWindow;
    targetWidth = FTargetWidth;
    targetHeight = FTargetHeight;
  }
  const int64_t elapsed = NowMs() - FLastFrameMs;
  // An early picture is discarded even after sleeping the pause out: it is stale by then,
  // and the clock of the last delivered picture must not move.
  if (elapsed < framePause) {
    if (dropFrames)
      FOwner.Send(FWorker.Handoff(), [&](TCamReaderOwner& Owner) { Owner.CamFrameDropped(Picture, Length); });
    else
      Pause(static_cast<int>(framePause - elapsed));
    return;
  }
  if (!IsCompleteJpeg(Picture, Length)) {
    PostCamMessage(WM_CAM_ERROR, CAM_ERR_DAMAGED_JPEG, 0);
    return;
  }
  int width = FFrameWidth, height = FFrameHeight;
  if (GetJpegSize(Picture, Length, width, height)) {
    if (!FitsImageLimits(width, height)) {  // no image may hold it: refused like a damaged one
      PostCamMessage(WM_CAM_ERROR, CAM_ERR_DAMAGED_JPEG, 0);
      return;
    }
    FFrameWidth = width;
    FFrameHeight = height;
  }
  TCamFrame frame;
  frame.Data = Picture;
  frame.Length = Length;
  frame.Width = FFrameWidth;
  frame.Height = FFrameHeight;
  // A picture is cut out as soon as its last byte is in: by the read just made.
  frame.Arrival = FLastReadAt;
  if (decodeFrames) {
    // A picture whose header cannot be read leaves the image as it was (the
    // previous picture): it is still handed over, as its bytes are whole.
    // A window much smaller than the picture gets it decoded at a reduced
    // scale that still covers it, then scaled as any picture.
    const int scale = fitToWindow ? JpegScaleToCover(FFrameWidth, FFrameHeight, targetWidth, targetHeight) : 1;
    FImage.LoadFromJpeg(Picture, Length, scale);
    frame.Image = frame.Handover = &FImage;
    // A target no image may have is not scaled to: the picture keeps its size.
    if (fitToWindow && targetWidth > 0 && targetHeight > 0 &&
        (targetWidth != FImage.Width() || targetHeight != FImage.Height()) &&
        FScaled.SetSize(targetWidth, targetHeight)) {
      FImage.ResizeTo(FScaled);
      frame.Image = frame.Handover = &FScaled;
    }
  }
  FLastFrameMs = NowMs();
  FOwner.Send(FWorker.Handoff(), [&](TCamReaderOwner& Owner) { Owner.CamFrame(frame); });
}

void THTTPInputThread::CloseSocketDescriptor() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FSocket == -1) return;
  ::shutdown(FSocket, SHUT_RDWR);
  ::close(FSocket);
  FSocket = -1;
}

void THTTPInputThread::CloseConnection() {
  // Announced on every call, also without a socket: the owner's log counts close attempts.
  PostCamMessage(WM_CAM_CLOSING, 0, 0);
  if (Socket() == -1) return;
  CloseSocketDescriptor();
  FMultipart = false;
  FState = ReplyReset;
  PostCamMessage(WM_CAM_DISCONNECTED, 0, 0);
}

// ---------------------------------------------------------------------------
// Reading.

// Appends what the socket has to the buffer, at most one chunk: the byte count,
// 0 when the camera closed the connection, -1 on failure. Without a socket
// (the camera closed it before) it fails silently: that is the normal end of
// a single-picture reply.
//
// One chunk per call, not everything readable: a socket's receive queue can
// hold several megabytes here, and swallowing it whole would push a fast
// camera's healthy stream over the buffer limit whenever the owner is slow.
int32_t THTTPInputThread::ReadSome() {
  const int fd = Socket();
  if (fd == -1 || Terminated()) return -1;
  int available = 0;
  // Data already waiting needs no wait (the wait would return at once).
  if (::ioctl(fd, FIONREAD, &available) < 0 || available <= 0) {
    errno = 0;  // a time-out carries 0 as its system error
    pollfd entry{fd, POLLIN, 0};
    int ready;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FReadTimeoutMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    if (Terminated()) return -1;
    if (ready == 0) {
      PostCamMessage(WM_CAM_ERROR, CAM_ERR_READ_TIMEOUT, errno);
      return -1;
    }
    if (ready < 0) {
      PostCamMessage(WM_CAM_ERROR, CAM_ERR_WAIT, errno);
      return -1;
    }
    if (::ioctl(fd, FIONREAD, &available) < 0) {
      PostCamMessage(WM_CAM_ERROR, CAM_ERR_READABLE, errno);
      return -1;
    }
    if (available <= 0) {
      CloseConnection();
      return 0;
    }
  }
  for (;;) {
    const ssize_t n = ::recv(fd, FScratch.data(), std::min(available, kReadChunkBytes), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      PostCamMessage(WM_CAM_ERROR, CAM_ERR_RECEIVE, errno);
      return -1;
    }
    if (n == 0) {
      CloseConnection();
      return 0;
    }
    // A camera that sends this much without a complete picture is not one.
    if (FBuffer.Length() > kMaxBufferedBytes) return -1;
    FBuffer.Append(FScratch.data(), static_cast<int32_t>(n));
    FLastReadAt = std::chrono::steady_clock::now();
    return static_cast<int32_t>(n);
  }
}

// ---------------------------------------------------------------------------
// HTTP parsing.

// Consumes header lines from the front of the buffer. Complete when, after at
// least one line, a run of CR and LF bytes is exactly one of the terminators;
// NeedMore when the data ends inside a line or inside a run of line breaks.
THTTPInputThread::TSplit THTTPInputThread::SplitLines(bool PartTerminators, int& LineCount, bool Part,
                                                      TReplyValues& Values) {
  for (;;) {
    const char* data = reinterpret_cast<const char*>(FBuffer.Data());
    const int32_t length = FBuffer.Length();
    const int32_t run = static_cast<int32_t>(SpanOf(data, kCrLf, static_cast<size_t>(length)));
    if (LineCount > 0 && run > 0) {
      const std::string_view breaks(data, run);
      bool terminator = false;
      if (PartTerminators) {
        for (auto t : kPartTerminators) terminator = terminator || breaks == t;
      } else {
        for (auto t : kReplyTerminators) terminator = terminator || breaks == t;
      }
      if (terminator) {
        FBuffer.Skip(run);
        return TSplit::Complete;
      }
    }
    if (run > 0) {
      if (run == length) return TSplit::NeedMore;
      FBuffer.Skip(run);
      continue;
    }
    const char* end = FindAnyChar(data, kCrLf, static_cast<size_t>(length));
    if (!end) return TSplit::NeedMore;
    const std::string_view line(data, end - data);
    ++LineCount;
    if (Part)
      ExaminePartLine(line, Values);
    else
      ExamineReplyLine(line, Values);
    FBuffer.Skip(static_cast<int32_t>(end - data));
  }
}

void THTTPInputThread::ExamineReplyLine(std::string_view Line, TReplyValues& Values) {
  if (!Values.StatusLineSeen && StartsWithNoCase(Line, "HTTP/")) {
    Values.StatusLineSeen = true;
    Values.StatusLine = Line;
  } else if (!Values.LengthSeen && StartsWithNoCase(Line, "Content-length:")) {
    Values.LengthSeen = true;
    Values.LengthLine = Line.substr(15);
  } else if (!Values.TypeSeen && StartsWithNoCase(Line, "Content-type:")) {
    Values.TypeSeen = true;
    Values.TypeLine = Line.substr(13);
  }
}

void THTTPInputThread::ExaminePartLine(std::string_view Line, TReplyValues& Values) {
  if (!Values.BoundaryLineSeen && (StartsWithNoCase(Line, FBoundary) || StartsWithNoCase(Line, FDashBoundary))) {
    Values.BoundaryLineSeen = true;
  } else if (!Values.LengthSeen && StartsWithNoCase(Line, "Content-length:")) {
    Values.LengthSeen = true;
    Values.LengthLine = Line.substr(15, kMaxPartValue);
  } else if (!Values.TypeSeen && StartsWithNoCase(Line, "Content-type:")) {
    Values.TypeSeen = true;
    Values.TypeLine = Line.substr(13, kMaxPartValue);
  }
}

// Evaluates a complete reply header; false (with its error posted) when the
// reply cannot carry pictures. Goes on to the body or to the first part.
bool THTTPInputThread::EvaluateReplyHeader(TReplyValues& Values) {
  if (!Values.StatusLineSeen) {
    PostCamMessage(WM_CAM_ERROR, CAM_ERR_HTTP, 0);
    return false;
  }
  std::string_view status = std::string_view(Values.StatusLine).substr(5);
  // Skips the version character by character (1, 0 and points) rather than parsing it: enough for 1.0 and 1.1.
  while (!status.empty() && (status.front() == '1' || status.front() == '0' || status.front() == '.'))
    status.remove_prefix(1);
  const int32_t code = LeadingNumberOrZero(SkipSpaces(status));
  if (code < 200 || code > 299) {
    PostCamMessage(WM_CAM_ERROR, code == 401 ? CAM_ERR_UNAUTHORIZED : CAM_ERR_HTTP, 0);
    return false;
  }
  Values.DeclaredLength = 0;
  // "Content-length:5" (no blank) counts as no length on purpose: the picture is then cut
  // at the boundary or at the end of the reply.
  if (Values.LengthSeen && !Values.LengthLine.empty() && Values.LengthLine.front() == ' ')
    Values.DeclaredLength = WholeNumberOrZero(SkipSpaces(Values.LengthLine));

  Values.MediaType.clear();
  FBoundary.clear();
  if (Values.TypeSeen) {
    const std::string_view value = SkipSpaces(Values.TypeLine);
    const size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos) {
      Values.MediaType = value;
    } else {
      Values.MediaType = value.substr(0, semicolon);
      std::string_view parameters = value.substr(semicolon);
      while (!parameters.empty() && (parameters.front() == ';' || parameters.front() == ' '))
        parameters.remove_prefix(1);
      if (StartsWithNoCase(parameters, "boundary=")) {
        parameters.remove_prefix(9);
        while (!parameters.empty() && parameters.front() == '"') parameters.remove_prefix(1);
        FBoundary = parameters.substr(0, std::min(parameters.find('"'), size_t{kMaxBoundaryLength}));
      }
    }
  }
  FDashBoundary = FBoundary.empty() ? std::string() : "--" + FBoundary;

  if (IsJpegMediaType(Values.MediaType)) {
    FMultipart = false;
    PostCamMessage(WM_CAM_MODE, SINGLE_JPEG, 0);
    FState = Body;
    return true;
  }
  if (AnsiSameText(Values.MediaType, "multipart/x-mixed-replace") || AnsiSameText(Values.MediaType, "multipart/mixed")) {
    if (FBoundary.empty()) {
      PostCamMessage(WM_CAM_ERROR, CAM_ERR_NO_BOUNDARY, 0);
      return false;
    }
    PostCamMessage(WM_CAM_MODE, MULTI_JPEG, 0);
    FMultipart = true;
    FState = PartReset;
    return true;
  }
  PostCamMessage(WM_CAM_ERROR, CAM_ERR_MEDIA_TYPE, 0);
  return false;
}

// The resumable reply parser: the length of the next picture at the front of
// the buffer, or -1 when the cycle must end (its error, if any, posted).
int32_t THTTPInputThread::ParseHttpReply() {
  TReplyValues values;
  int reads = 0;
  int lines = 0;
  while (!Terminated()) {
    switch (FState) {
      case ReplyReset:
        values = TReplyValues();
        FBoundary.clear();
        FDashBoundary.clear();
        FState = ReplyHeader;
        reads = 0;
        lines = 0;
        break;
      case ReplyHeader: {
        if (ReadSome() < 0) return -1;
        ++reads;
        if (SplitLines(false, lines, false, values) == TSplit::NeedMore) {
          if (reads > kMaxHeaderReads) return -1;
          break;
        }
        if (!EvaluateReplyHeader(values)) return -1;
        break;
      }
      case PartReset: {
        TReplyValues part;
        values = part;
        FState = PartHeader;
        reads = 0;
        lines = 0;
        break;
      }
      case PartHeader:
        if (SplitLines(true, lines, true, values) == TSplit::Complete && values.BoundaryLineSeen) {
          values.DeclaredLength = values.LengthSeen ? LeadingNumberOrZero(SkipSpaces(values.LengthLine)) : 0;
          values.MediaType = values.TypeSeen ? std::string(SkipSpaces(values.TypeLine)) : std::string();
          FState = Body;
          break;
        }
        if (reads > kMaxHeaderReads) return -1;
        if (ReadSome() < 0) return -1;
        ++reads;
        break;
      case Body:
        return ReadBody(values);
    }
  }
  return -1;
}

int32_t THTTPInputThread::ReadBody(TReplyValues& Values) {
  auto startsBadly = [this] {
    return FBuffer.Length() >= 2 && !(FBuffer.Data()[0] == 0xFF && FBuffer.Data()[1] == 0xD8);
  };
  if (!IsJpegMediaType(Values.MediaType)) {
    PostCamMessage(WM_CAM_ERROR, CAM_ERR_MEDIA_TYPE, 0);
    return -1;
  }
  if (startsBadly()) {
    PostCamMessage(WM_CAM_ERROR, CAM_ERR_NOT_JPEG, 0);
    return -1;
  }
  int32_t length = -1;
  if (Values.DeclaredLength > 0) {
    while (FBuffer.Length() < Values.DeclaredLength) {
      if (Terminated() || ReadSome() < 0) return -1;
    }
    length = Values.DeclaredLength;
  } else {
    // What was searched already holds no boundary; only its last bytes can
    // still begin one.
    FBoundarySearchFrom = 0;
    for (;;) {
      if (FMultipart) {
        const size_t size = static_cast<size_t>(FBuffer.Length());
        if (size >= FBoundary.size()) {
          const char* data = reinterpret_cast<const char*>(FBuffer.Data());
          const char* hit = FindText(data + FBoundarySearchFrom, FBoundary, size - FBoundarySearchFrom);
          if (hit) {
            length = static_cast<int32_t>(hit - data);
            break;
          }
          FBoundarySearchFrom = size - FBoundary.size() + 1;
        }
      }
      if (Terminated()) return -1;
      const int32_t read = ReadSome();
      if (read < 0) return -1;
      if (read == 0) {
        length = FBuffer.Length();
        if (!FMultipart) {
          const uint8_t* data = FBuffer.Data();
          bool cut = false;
          while (length > 0 && IsLineBreak(data[length - 1])) {
            --length;
            cut = true;
          }
          if (cut) PostCamMessage(WM_CAM_ERROR, CAM_ERR_TRAILING_BREAKS, 0);
        }
        break;
      }
    }
  }
  FState = FMultipart ? PartReset : ReplyReset;
  if (startsBadly()) {
    PostCamMessage(WM_CAM_ERROR, CAM_ERR_NOT_JPEG, 0);
    return -1;
  }
  return length;
}

// Cuts the next picture out of a raw byte stream: from the first FF D8 to the
// FF D9 behind it. Everything before a start marker is skipped unseen.
int32_t THTTPInputThread::ScanRawJpeg() {
  bool startFound = false;
  int32_t resumeAt = 0;
  while (!Terminated()) {
    if (!startFound && FBuffer.Length() > 2) {
      const int32_t start = FindMarker(FBuffer.Data(), FBuffer.Length(), kStartOfImage);
      if (start >= 0) {
        FBuffer.Skip(start);
        startFound = true;
      } else {
        // Keep a last FF: it may begin a start marker that the next read completes.
        const bool keepLast = FBuffer.DataEnd()[-1] == 0xFF;
        FBuffer.Skip(FBuffer.Length() - (keepLast ? 1 : 0));
      }
    }
    if (startFound && FBuffer.Length() > 2) {
      const int32_t end = FindMarker(FBuffer.Data() + resumeAt, FBuffer.Length() - resumeAt, kEndOfImage);
      if (end >= 0) return resumeAt + end + 2;
      resumeAt = FBuffer.Length() - 2;
    }
    if (ReadSome() < 0) return -1;
  }
  return -1;
}
