#pragma once
// The HTTP frame reader: one worker thread per connected camera. It connects to
// the camera (or an HTTP proxy), sends one GET request, cuts the reply into JPEG
// pictures and hands each to its owner, reconnecting after every failure until
// it is stopped.
//
// Thread-safety: settings may be read and written from any thread (each under
// the thread's lock); the reader reads the live ones at each use. Create,
// start, stop and destroy the object on its owner's thread: that is where the
// owner's messages run (from its event loop).
#include "CamBuff.h"
#include "CamImage.h"
#include "CamMessages.h"
#include "Worker.h"

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class THTTPInputThread {
 public:
  // States of the reply parser.
  enum TReplyState { ReplyReset = 0, ReplyHeader = 1, PartReset = 2, PartHeader = 3, Body = 4 };

  // Longest boundary kept; a longer one is cut to this many characters, which
  // still identifies boundary lines and the boundary behind a picture.
  static constexpr int kMaxBoundaryLength = 61;
  // One receive takes at most this many bytes; data arriving while the buffer
  // holds more than kMaxBufferedBytes ends the connection.
  static constexpr int32_t kReadChunkBytes = 0x40000;
  static constexpr int32_t kMaxBufferedBytes = 0x1FFFFF;

  // Target size 320 x 240, FitToWindow off. The thread runs at once unless
  // CreateSuspended. Env gives the clock of the frame pause and every wait of
  // the reader; null means the real system.
  explicit THTTPInputThread(bool CreateSuspended = true, std::shared_ptr<const TWorkerEnv> Env = nullptr);
  // Stops the thread (as Stop) and frees everything.
  virtual ~THTTPInputThread();
  THTTPInputThread(const THTTPInputThread&) = delete;
  THTTPInputThread& operator=(const THTTPInputThread&) = delete;

  // Starts a suspended thread; does nothing once started or after a stop.
  void Start();

  // The owner's stop, in three steps or at once with Stop. Never call them
  // from inside a handler of this reader's messages (the reader waits there).
  // ShutdownSocket shuts the open socket down (so a blocking wait in the reader fails at
  // once) without closing it: only the reader closes its descriptor.
  // Terminate marks the thread to stop, cuts its waits short and cancels a
  // hand-off in flight (the owner sees no picture after it). WaitFor joins.
  void ShutdownSocket();
  void Terminate();
  void WaitFor();
  void Stop();
  bool Terminated() const;
  // True once the thread body has returned.
  bool Finished() const { return FWorker.Finished(); }

  // Connection settings: read once per connection cycle.
  std::string Host() const;
  void SetHost(const std::string& Value);
  int Port() const;
  void SetPort(int Value);
  std::string Path() const;
  void SetPath(const std::string& Value);
  bool BasicAuthorization() const;
  void SetBasicAuthorization(bool Value);
  std::string UserName() const;
  void SetUserName(const std::string& Value);
  std::string Password() const;
  void SetPassword(const std::string& Value);
  bool UseProxy() const;
  void SetUseProxy(bool Value);
  std::string ProxyHost() const;
  void SetProxyHost(const std::string& Value);
  int ProxyPort() const;
  void SetProxyPort(int Value);
  bool ProxyBasicAuthorization() const;
  void SetProxyBasicAuthorization(bool Value);
  std::string ProxyUserName() const;
  void SetProxyUserName(const std::string& Value);
  std::string ProxyPassword() const;
  void SetProxyPassword(const std::string& Value);
  std::string HTTPVersion() const;
  void SetHTTPVersion(const std::string& Value);
  // 1: parse the reply as HTTP; anything else: cut pictures at JPEG markers.
  int ResponseType() const;
  void SetResponseType(int Value);
  // Milliseconds to wait for readable data before error 105; 20000 by default.
  int ReadTimeout() const;
  void SetReadTimeout(int Value);

  // Live settings: read at each picture.
  int FramePause() const;  // least milliseconds between two delivered pictures
  void SetFramePause(int Value);
  bool DropFrames() const;  // hand early pictures over as dropped instead of sleeping
  void SetDropFrames(bool Value);
  bool DecodeFrames() const;
  void SetDecodeFrames(bool Value);
  bool FitToWindow() const;
  void SetFitToWindow(bool Value);
  int TargetWidth() const;
  void SetTargetWidth(int Value);
  int TargetHeight() const;
  void SetTargetHeight(int Value);
  // The receiver of every message; must outlive this object. Null: none is sent.
  TCamReaderOwner* OwnerWindow() const;
  void SetOwnerWindow(TCamReaderOwner* Value);
  // The open socket, -1 when none.
  int Socket() const;

  // The request text of the current settings, exactly as it goes on the wire.
  std::string BuildRequestText() const;

 protected:
  // The hand-off to the owner, for tests that watch a hand-off in flight.
  const THandoff& Handoff() const { return FWorker.Handoff(); }
  // Reads one reply from Fd, a connected stream socket (closed here), on the
  // calling thread and hands its pictures over as the thread would, until the
  // reply ends. Drives the parser without a camera (the fuzz target); the
  // thread must not be running.
  void ReadReplyFrom(int Fd);

 private:
  struct TReplyValues;
  enum class TSplit { Complete, NeedMore };

  void Execute();
  void RunCycle();
  // Cuts and hands over pictures until the reply fails or ends or a stop.
  void ReadPictures();
  // The environment's clock and waits (reconnect waits, connect polling, the
  // frame pause; each returns early on a stop).
  int64_t NowMs() const { return FWorker.Env().NowMs(); }
  void Pause(int Ms);
  void BuildRequest();
  bool ConnectSocket();
  bool SendRequest();
  void DeliverPicture(const uint8_t* Picture, int32_t Length);
  int32_t ParseHttpReply();
  int32_t ScanRawJpeg();
  void CloseConnection();
  int32_t ReadSome();
  TSplit SplitLines(bool PartTerminators, int& LineCount, bool Part, TReplyValues& Values);
  void ExamineReplyLine(std::string_view Line, TReplyValues& Values);
  void ExaminePartLine(std::string_view Line, TReplyValues& Values);
  bool EvaluateReplyHeader(TReplyValues& Values);
  int32_t ReadBody(TReplyValues& Values);
  void PostCamMessage(unsigned Message, intptr_t WParam, intptr_t LParam);
  void CloseSocketDescriptor();

  mutable std::mutex FLock;

  // Settings, guarded by FLock.
  std::string FHost;
  int FPort = 80;
  std::string FPath = "/";
  bool FBasicAuthorization = false;
  std::string FUserName, FPassword;
  bool FUseProxy = false;
  std::string FProxyHost;
  int FProxyPort = 0;
  bool FProxyBasicAuthorization = false;
  std::string FProxyUserName, FProxyPassword;
  std::string FHTTPVersion = "1.0";
  int FResponseType = 1;
  int FReadTimeout = 20000;
  int FFramePause = 0;
  bool FDropFrames = false;
  bool FDecodeFrames = false;
  bool FFitToWindow = false;
  int FTargetWidth = 320;
  int FTargetHeight = 240;
  int FSocket = -1;  // written by the reader only; shut down by the owner

  // State of the reader thread only.
  sockaddr_in FAddress{};
  std::string FRequest;
  int FReadTimeoutMs = 20000;
  TReplyState FState = ReplyReset;
  bool FMultipart = false;
  std::string FBoundary, FDashBoundary;
  size_t FBoundarySearchFrom = 0;
  TBuffer FBuffer{0};
  std::vector<uint8_t> FScratch;
  TCamImage FImage, FScaled;
  int64_t FLastFrameMs = 0;
  std::chrono::steady_clock::time_point FLastReadAt{};  // of the last read that brought bytes
  int32_t FFrameWidth = 0, FFrameHeight = 0;

  TOwnerLink<TCamReaderOwner> FOwner;
  TWorker FWorker;
};
