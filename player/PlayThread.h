#pragma once
// TPlayThread plays one scene: it walks the frame positions at the chosen
// speed and direction, reads each frame itself and hands it to its owner by
// the blocking hand-off (the owner shows it while the thread waits), then
// pauses for the time that separated that frame from the next when it was
// recorded. It exists only while the scene plays.
//
// Moving on from position P with frame count N, step S and repeat R, by the
// first rule that applies:
//   P > N and S > 0: P := 1 if R, else N     P < 1 and S < 0: P := N if R, else 1
//   P = 1 and S < 0: P := N if R, else end   P = N and S > 0: P := 1 if R, else end
//   otherwise P := P + sign(S) * trunc(|S|) for |S| >= 1, else P + sign(S)
// Speeds of 2 and more thus keep the recorded pace and skip frames; speeds
// below 1 show every frame and pause longer. A step of 0 pauses playback
// without a busy loop until the step or the position changes. At the end of a
// scene that is still being recorded the thread counts its frames again, so
// it plays the new ones.
//
// Each frame is decoded on the playback thread before it is handed over.
//
// Threads: construct, Start, Stop and destroy on the owner's thread, which
// must run a Qt event loop (frames and the end are delivered there); the
// setters from any thread. Position, step and repeat are guarded by the
// thread's lock. Pauses come from the worker environment, so tests never sleep.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "CamImage.h"
#include "DateUtils.h"
#include "Worker.h"

// The frame being delivered: its bytes, owned by the thread and valid only
// while the owner's frame handler runs, and its picture, decoded by the
// thread meanwhile so that decoding the next frame overlaps with showing this one.
struct TFrameBlock {
  const char* Data = nullptr;
  std::uint32_t Size = 0;
  TDateTime DateTime = 0;
  std::int64_t FrameCount = 0;  // the scene's frames when it was read
  // The decoded picture, or null when the bytes are no decodable JPEG. The
  // handler may swap it with a picture of its own, which the thread then
  // decodes the next frame into.
  std::unique_ptr<TCamImage>* Picture = nullptr;
};

// Moves Position one step by the rules above over N frames; false when the
// walk ends there.
bool NextPlayPosition(int& Position, int N, double Step, bool Repeat);

// The receiver of a playback's messages; runs them on the owner's thread.
class TPlayOwner {
 public:
  virtual ~TPlayOwner() = default;
  // A frame to show, with its position; the thread waits until this returns.
  virtual void PlayFrame(const TFrameBlock& Block, int Position) = 0;
  // The walk of playback number Playback ended by itself (an end without
  // repeat, or a scene that cannot be played); posted, so it may come late.
  virtual void PlayDone(std::uint64_t Playback) = 0;
};

class TPlayThread {
 public:
  // Created stopped. DataFileName is the scene's data file (Windows-1251);
  // Owner receives the frames and the end; Env null means the real system.
  TPlayThread(std::string DataFileName, TPlayOwner* Owner, std::uint64_t Playback,
              std::shared_ptr<const TWorkerEnv> Env = nullptr);
  // Stops the thread first.
  ~TPlayThread();
  TPlayThread(const TPlayThread&) = delete;
  TPlayThread& operator=(const TPlayThread&) = delete;

  // Starts the walk at the position, step and repeat set so far. Once only.
  void Start();
  // Owner's thread, never inside PlayFrame: ends the walk and joins the
  // thread. No frame is handed over after this returns; a frame waiting to be
  // handed over is abandoned.
  void Stop();
  // Any thread, never waits (safe inside PlayFrame): asks the thread to end
  // and cancels every hand-off. Stop (or the destructor) joins later.
  void Terminate() { FWorker.RequestStop(); }
  // True once the walk has ended (by itself or by a stop).
  bool Finished() const { return FWorker.Finished(); }
  // Frames handed over and not yet shown (0 or 1).
  int PendingFrames() const { return FWorker.Handoff().PendingCount(); }

  // Any of these may be called while the thread runs; each takes effect at
  // the thread's next step. A position set while the thread pauses is shown
  // next, not stepped over.
  void SetPosition(int Value);
  void SetStep(double Value);
  void SetRepeat(bool Value) { LockedWrite(FLock, FRepeat, Value); }
  int Position() const { return LockedRead(FLock, FPosition); }
  double Step() const { return LockedRead(FLock, FStep); }
  bool Repeat() const { return LockedRead(FLock, FRepeat); }

  std::uint64_t Playback() const { return FPlayback; }

 private:
  void Execute(std::stop_token Stop);
  void Walk(std::stop_token Stop);
  // Reads frame K, decodes it and hands it over. The recorded pause after it;
  // Delivered false when the hand-off was cancelled.
  int DeliverFrame(class TPlayerScene& Scene, int K, std::int64_t FrameCount, std::string& Buffer,
                   bool& Delivered);

  const std::string FDataFileName;
  const std::uint64_t FPlayback;
  std::unique_ptr<TCamImage> FPicture;  // the playback thread's own

  mutable std::mutex FLock;
  std::condition_variable_any FChanged;  // position or step changed
  int FPosition = 1;                     // guarded by FLock
  bool FPositionSet = false;             // guarded by FLock: set since the last step
  double FStep = 1.0;                    // guarded by FLock
  bool FRepeat = false;                  // guarded by FLock
  TOwnerLink<TPlayOwner> FOwner;         // declared before FWorker
  TWorker FWorker;                       // last: destroyed first
};
