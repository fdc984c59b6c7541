#pragma once
// A reader against a simulated camera on loopback, with an owner that records
// every message, and a reader whose clock and waits the test controls.
#include "CamImage.h"
#include "CamMessages.h"
#include "CamSim.h"
#include "HTTPInputThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace readertest {

// One delivered picture as the owner saw it (copied during the hand-off).
struct TSeenFrame {
  std::string Bytes;
  int Width = 0, Height = 0;
  int ImageWidth = -1, ImageHeight = -1;  // -1: no image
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

// A reader whose waits are recorded and kept short (so that reconnect waits do
// not add up in tests), and whose clock may be virtual: then only the reader's
// own waits move it, and the test moves it on by hand.
class TTestReader : public THTTPInputThread {
 public:
  std::atomic<bool> VirtualClock{false};
  std::atomic<int64_t> Clock{0};
  std::atomic<int> LongestRealWait{5};  // real waits are cut to this many ms

  ~TTestReader() override { Stop(); }  // before the overrides below go away

  std::vector<int> Waits() const {
    std::lock_guard<std::mutex> lock(FWaitsLock);
    return FWaits;
  }
  bool Waited(int Ms) const {
    for (int wait : Waits())
      if (wait == Ms) return true;
    return false;
  }
  int PendingHandoffs() const { return Handoff().PendingCount(); }

 protected:
  int64_t NowMs() const override { return VirtualClock ? Clock.load() : THTTPInputThread::NowMs(); }
  void Pause(int Ms) override {
    {
      std::lock_guard<std::mutex> lock(FWaitsLock);
      FWaits.push_back(Ms);
    }
    if (VirtualClock) Clock += Ms;
    THTTPInputThread::Pause(std::min(Ms, LongestRealWait.load()));
  }

 private:
  mutable std::mutex FWaitsLock;
  std::vector<int> FWaits;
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
