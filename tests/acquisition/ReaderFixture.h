#pragma once
// A reader against a simulated camera on loopback, with an owner that records
// every message, and a reader whose clock and waits the test controls.
#include "CamImage.h"
#include "CamMessages.h"
#include "CamSim.h"
#include "HTTPInputThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace readertest {

// One delivered picture as the owner saw it (copied during the hand-off).
struct TSeenFrame {
  std::string Bytes;
  int Width = 0, Height = 0;
  int ImageWidth = -1, ImageHeight = -1;  // -1: no image
  std::chrono::steady_clock::time_point Arrival, Delivered;  // the frame's stamp, and when it was handed over
};

class TRecordingOwner : public TCamReaderOwner {
 public:
  std::vector<TSeenFrame> Frames;
  std::vector<std::string> DroppedPictures;
  std::vector<int> Errors;         // codes of WM_CAM_ERROR, in order
  std::vector<intptr_t> ErrorParams;  // their lParam values
  std::vector<int> Modes;          // WM_CAM_MODE values, in order
  std::vector<unsigned> Messages;  // every message, in order
  int Disconnects = 0, Closings = 0;
  std::function<void()> DuringFrame;  // runs inside the frame hand-off

  void CamFrame(const TCamFrame& Frame) override {
    TSeenFrame seen;
    seen.Bytes.assign(reinterpret_cast<const char*>(Frame.Data), Frame.Length);
    seen.Width = Frame.Width;
    seen.Height = Frame.Height;
    seen.Arrival = Frame.Arrival;
    seen.Delivered = std::chrono::steady_clock::now();
    if (Frame.Image) {
      seen.ImageWidth = Frame.Image->Width();
      seen.ImageHeight = Frame.Image->Height();
    }
    Frames.push_back(seen);
    Messages.push_back(WM_CAM_FRAME);
    if (DuringFrame) DuringFrame();
  }
  void CamFrameDropped(const uint8_t* Data, int32_t Length) override {
    DroppedPictures.emplace_back(reinterpret_cast<const char*>(Data), Length);
    Messages.push_back(WM_CAM_FRAME_DROPPED);
  }
  void CamPosted(unsigned Message, intptr_t WParam, intptr_t LParam) override {
    Messages.push_back(Message);
    if (Message == WM_CAM_ERROR) {
      Errors.push_back(static_cast<int>(WParam));
      ErrorParams.push_back(LParam);
    }
    if (Message == WM_CAM_MODE) Modes.push_back(static_cast<int>(WParam));
    if (Message == WM_CAM_DISCONNECTED) ++Disconnects;
    if (Message == WM_CAM_CLOSING) ++Closings;
  }
};

// The reader's environment in tests: its waits are recorded and kept short (so
// that reconnect waits do not add up), and its clock may be virtual: then only
// the reader's own waits move it, and the test moves it on by hand.
class TReaderTestEnv : public TWorkerEnv {
 public:
  std::atomic<bool> VirtualClock{false};
  mutable std::atomic<int64_t> Clock{0};
  std::atomic<int> LongestRealWait{5};  // real waits are cut to this many ms
  std::atomic<int> FailingClockRead{0};  // > 0: the read of the clock with this number (from 1) throws

  int64_t NowMs() const override {
    if (++FClockReads == FailingClockRead) throw std::runtime_error("clock failed");
    return VirtualClock ? Clock.load() : TWorkerEnv::NowMs();
  }
  void Pause(std::chrono::milliseconds Duration, std::stop_token Stop) const override {
    const int ms = static_cast<int>(Duration.count());
    {
      std::lock_guard<std::mutex> lock(FWaitsLock);
      FWaits.push_back(ms);
    }
    if (VirtualClock) Clock += ms;
    TWorkerEnv::Pause(std::chrono::milliseconds(std::min(ms, LongestRealWait.load())), Stop);
  }
  std::vector<int> Waits() const {
    std::lock_guard<std::mutex> lock(FWaitsLock);
    return FWaits;
  }

 private:
  mutable std::atomic<int> FClockReads{0};
  mutable std::mutex FWaitsLock;
  mutable std::vector<int> FWaits;
};

// Holds the environment so that it exists before the reader is built on it.
struct TReaderTestEnvHolder {
  std::shared_ptr<TReaderTestEnv> TestEnv = std::make_shared<TReaderTestEnv>();
};

// A reader on a TReaderTestEnv, with the environment's controls at hand.
class TTestReader : private TReaderTestEnvHolder, public THTTPInputThread {
 public:
  TTestReader() : THTTPInputThread(true, TestEnv) {}

  std::atomic<bool>& VirtualClock = TestEnv->VirtualClock;
  std::atomic<int64_t>& Clock = TestEnv->Clock;
  std::atomic<int>& LongestRealWait = TestEnv->LongestRealWait;
  std::atomic<int>& FailingClockRead = TestEnv->FailingClockRead;

  std::vector<int> Waits() const { return TestEnv->Waits(); }
  bool Waited(int Ms) const {
    for (int wait : Waits())
      if (wait == Ms) return true;
    return false;
  }
  int PendingHandoffs() const { return Handoff().PendingCount(); }
};

// A started simulated camera and a suspended reader pointed at it.
class ReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<camsim::TCamSim> Sim;
  std::unique_ptr<TTestReader> Reader;
  TRecordingOwner Owner;

  void StartSim(camsim::TCamSimOptions Options) {
    Sim = std::make_unique<camsim::TCamSim>(std::move(Options));
    std::string error;
    ASSERT_TRUE(Sim->Start(&error)) << error;
    Reader = std::make_unique<TTestReader>();
    Reader->SetHost("127.0.0.1");
    Reader->SetPort(Sim->Port());
    Reader->SetPath("/video.cgi");
    Reader->SetOwnerWindow(&Owner);
    Reader->SetReadTimeout(5000);
  }
  void TearDown() override {
    if (Reader) Reader->Stop();
    if (Sim) Sim->Stop();
  }
  bool WaitForFrames(size_t Count) {
    return kxtest::WaitFor([&] { return Owner.Frames.size() >= Count; });
  }
  bool WaitForError(int Code) {
    return kxtest::WaitFor([&] {
      for (int error : Owner.Errors)
        if (error == Code) return true;
      return false;
    });
  }
  bool WaitForConnections(int Count) {
    return kxtest::WaitFor([&] { return Sim->Connections() >= Count; });
  }
  // True when Bytes begins with one of the simulated camera's pictures and
  // carries nothing but Tail behind it.
  bool IsSimPicture(const std::string& Bytes, const std::string& Tail = "") const {
    for (const auto& picture : Sim->Pictures())
      if (Bytes == picture + Tail) return true;
    return false;
  }
};

}  // namespace readertest
