#pragma once
// What the frame reader tells its owner: message numbers, the frame record,
// stream modes, camera status and error codes, and the owner's interface.
#include "Handoff.h"

#include <chrono>
#include <cstdint>
#include <string>

class TCamImage;

// Message numbers, private to the camera component that receives them.
constexpr unsigned WM_CAM_FRAME = WM_USER + 100;          // sent: a complete picture
constexpr unsigned WM_CAM_FRAME_DROPPED = WM_USER + 101;  // sent: a picture skipped by the frame pause
constexpr unsigned WM_CAM_ERROR = WM_USER + 102;          // posted: error code, socket error or 0
constexpr unsigned WM_CAM_DISCONNECTED = WM_USER + 104;   // posted: the reader closed its socket
constexpr unsigned WM_CAM_CLOSING = WM_USER + 106;        // posted: the close routine starts
constexpr unsigned WM_CAM_MODE = WM_USER + 107;           // posted: a TModes value

// Stream mode of a camera.
enum TModes { SINGLE_JPEG = 0, MULTI_JPEG = 1 };

// Connection status of a camera.
enum TCamStatus { stConnecting, stConnected, stDisconnecting, stDisconnected };

// Error codes carried by WM_CAM_ERROR (and 115, the camera's image time-out).
enum TCamErrorCode {
  CAM_ERR_UNAUTHORIZED = 100,      // reply status 401
  CAM_ERR_STARTUP = 101,           // the socket layer could not start; the reader ends
  CAM_ERR_SOCKET = 102,            // socket creation (not raised by the reader)
  CAM_ERR_CONNECT = 103,           // connection (not raised by the reader)
  CAM_ERR_SEND = 104,              // sending the request failed
  CAM_ERR_READ_TIMEOUT = 105,      // no data within the read time-out
  CAM_ERR_WAIT = 106,              // waiting for data failed
  CAM_ERR_READABLE = 107,          // asking for the readable byte count failed
  CAM_ERR_RECEIVE = 108,           // receiving failed
  CAM_ERR_HTTP = 109,              // no status line, or a status outside 200..299 and not 401
  CAM_ERR_MEDIA_TYPE = 110,        // unsupported media type of the reply or a part
  CAM_ERR_NO_BOUNDARY = 111,       // a multipart reply without a boundary
  CAM_ERR_NOT_JPEG = 112,          // picture data does not begin with FF D8
  CAM_ERR_TRAILING_BREAKS = 113,   // a single picture had line breaks behind it
  CAM_ERR_DAMAGED_JPEG = 114,      // a cut picture failed the completeness check or is too large
  CAM_ERR_IMAGE_TIMEOUT = 115,     // the camera's own image time-out
};

// The texts of an error code as Windows-1251 bytes: the log text and the
// short text shown on the picture. Empty for a code without a text.
std::string CamErrorLogText(int Code);
std::string CamErrorShortText(int Code);

// The record handed over with WM_CAM_FRAME. Everything it points to belongs to
// the reader and is valid only while the owner handles the message.
struct TCamFrame {
  const uint8_t* Data = nullptr;  // first byte of the picture (FF D8)
  int32_t Length = 0;             // bytes of the picture
  int32_t Width = 0;              // from the JPEG header; the previous picture's when unreadable
  int32_t Height = 0;
  const TCamImage* Image = nullptr;  // the decoded (and maybe scaled) picture, or null
  // The same picture as Image when the owner may take its pixels instead of
  // copying them, by swapping them with an image of its own (TCamImage::Swap):
  // the reader then decodes the next picture into what it got back. Null when
  // the picture must be copied.
  TCamImage* Handover = nullptr;
  // When the reader had the picture's last byte: the time of the read that
  // brought it (the system's monotonic clock), for measuring how long a
  // picture takes from the camera to the screen.
  std::chrono::steady_clock::time_point Arrival{};
};

// The receiver of a reader's messages (its "owner window"). Every member runs
// on the thread that created the reader, from that thread's event loop.
class TCamReaderOwner {
 public:
  virtual ~TCamReaderOwner() = default;
  // WM_CAM_FRAME: the reader waits until this returns; copy what you keep.
  virtual void CamFrame(const TCamFrame& Frame) = 0;
  // WM_CAM_FRAME_DROPPED: the reader waits until this returns; Data is the reader's.
  virtual void CamFrameDropped(const uint8_t* Data, int32_t Length) = 0;
  // WM_CAM_ERROR, WM_CAM_DISCONNECTED, WM_CAM_CLOSING, WM_CAM_MODE with their
  // parameters: values only, queued in order with the frames.
  virtual void CamPosted(unsigned Message, intptr_t WParam, intptr_t LParam) = 0;
};
