#pragma once
// A simulated network camera: an HTTP server on loopback (or any address) that
// serves generated JPEG pictures with something moving in them, as single
// pictures, multipart streams or raw JPEG streams, with Basic authorisation and
// switchable misbehaviours. It can also act as a plain relaying HTTP proxy.
// Used by the tests, the benchmarks, the demo and the camsim program.
//
// Thread-safe: every member may be called from any thread. Each connection is
// served on a thread of its own; Stop (or the destructor) ends them all.
#include "CamSimPtz.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace camsim {

// How the pictures are served.
enum class TServeMode {
  Single,     // one picture per request (image/jpeg), then the connection closes
  Multipart,  // multipart/x-mixed-replace, one part per picture
  Raw,        // an HTTP header, then the JPEG pictures back to back
  Proxy,      // relays absolute-form requests to their origin server
};

// Misbehaviours, for tests of the reader's error paths.
enum class TFault {
  None,
  WrongStatus,       // replies with Options.FaultStatus (404 by default)
  WrongMediaType,    // the reply (or, in a stream, each part) is text/html
  MissingBoundary,   // multipart media type without a boundary parameter
  Garbage,           // bytes that are no JPEG where a picture should be
  Truncated,         // each picture lacks its last bytes (its end marker)
  TrailingBreaks,    // a single picture followed by CR LF before the close
  CutMidPicture,     // the connection is cut in the middle of a picture
  Oversized,         // a picture far beyond what a reader buffers, no end marker
  Stall,             // the reply header, then silence with the connection open
  Silent,            // reads the request and never answers
};

struct TCamSimOptions {
  std::string Address = "127.0.0.1";
  int Port = 0;  // 0: an ephemeral port, see TCamSim::Port
  int Width = 320;
  int Height = 240;
  int Quality = 75;
  double Fps = 10;  // pictures per second per connection; 0: as fast as possible
  int FrameCount = 16;  // distinct pictures generated (served in a loop)
  int Noise = 0;  // sensor noise of the pictures, see MakePictures
  int StillPictures = 0;  // >0: after each round of FrameCount, the first picture this many times
  TServeMode Mode = TServeMode::Multipart;
  bool ContentLength = true;    // send Content-Length (reply and parts)
  std::string Boundary = "kxframe";
  bool QuotedBoundary = false;  // boundary="..." instead of boundary=...
  std::string UserName;         // non-empty: Basic authorisation required (401 without)
  std::string Password;
  std::string ProxyUserName;    // proxy mode, non-empty: Proxy-Authorization required (407)
  std::string ProxyPassword;
  TFault Fault = TFault::None;
  int FaultStatus = 404;
  int PicturesPerConnection = 0;  // >0: close (or, with CutMidPicture, cut) after that many
  int WriteChunk = 0;  // >0: write in pieces of this many bytes, with WriteGapMs between
  int WriteGapMs = 2;
  // Non-empty: the reply is exactly these pieces (written one by one, WriteGapMs
  // apart) instead of pictures; then the connection closes, or stays open while
  // HoldAfterScript.
  std::vector<std::string> Script;
  bool HoldAfterScript = false;
  // Pan/tilt/zoom: the pictures are a view into a larger scene that requests
  // "/ptz?..." move (see CamSimPtz.h); such requests get an empty 200 reply.
  bool Ptz = false;
};

class TCamSim {
 public:
  explicit TCamSim(TCamSimOptions Options = {});
  ~TCamSim();
  TCamSim(const TCamSim&) = delete;
  TCamSim& operator=(const TCamSim&) = delete;

  // Generates the pictures, binds, listens and starts accepting. False with
  // *Error set when the address cannot be used or no picture has the size.
  bool Start(std::string* Error = nullptr);
  // Closes the listener and every connection and waits for their threads.
  void Stop();
  // The bound port (after Start).
  int Port() const;
  // "http://address:port/".
  std::string Url() const;

  // Replaces the options for connections accepted from now on (the address,
  // the port and the picture size stay as started).
  void SetOptions(const TCamSimOptions& Options);
  TCamSimOptions Options() const;

  // What was received: the head (request line and headers, up to the empty
  // line) of every request, in order of arrival.
  std::vector<std::string> Requests() const;
  int Connections() const { return FConnections; }
  int PicturesSent() const { return FPicturesSent; }
  // Connections currently open.
  int OpenConnections() const { return FOpenConnections; }
  // Connection threads not yet joined: those still serving, and at most those
  // that ended since the last connection was accepted.
  int ServingThreads() const;

  // Where the camera looks in pan/tilt/zoom mode.
  TPtzView PtzView() const;

  // The generated pictures (JPEG bytes), for comparisons in tests.
  const std::vector<std::string>& Pictures() const { return FPictures; }

 private:
  void AcceptLoop();
  void Serve(int Fd);
  bool Wait(int Ms);  // false when stopped
  bool WriteAll(int Fd, std::string_view Bytes, const TCamSimOptions& Options);
  void ServePictures(int Fd, const TCamSimOptions& Options);
  void Relay(int Fd, const std::string& Head, const TCamSimOptions& Options);

  TCamSimOptions FOptions;  // guarded by FLock
  std::vector<std::string> FPictures;
  mutable std::mutex FLock;
  std::condition_variable FStopped;
  bool FStopping = false;                 // guarded by FLock
  std::vector<std::string> FRequests;     // guarded by FLock
  TPtzView FPtzView;                      // guarded by FLock
  std::vector<int> FOpenFds;              // guarded by FLock
  std::vector<std::thread> FThreads;      // guarded by FLock
  std::vector<std::thread::id> FEnded;    // guarded by FLock: threads done serving, to join
  int FListenFd = -1;
  int FPort = 0;
  std::thread FAcceptThread;
  std::atomic<int> FConnections{0};
  std::atomic<int> FPicturesSent{0};
  std::atomic<int> FOpenConnections{0};
};

// Makes Count pictures of Width x Height at Quality: a gradient with a bright
// square that moves from picture to picture, each channel of each pixel moved
// by up to Noise either way (a real camera's sensor noise, which costs its
// decoder most of its time; 0: smooth pictures). None when no picture can have
// that size (a side below 1 or beyond kMaxImageSide).
std::vector<std::string> MakePictures(int Width, int Height, int Quality, int Count, int Noise = 0);

// The option and mode names used on the command line ("single", "cut", ...).
bool ParseServeMode(const std::string& Name, TServeMode& Mode);
bool ParseFault(const std::string& Name, TFault& Fault);

}  // namespace camsim
