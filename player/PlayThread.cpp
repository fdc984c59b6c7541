#include "PlayThread.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "LogHook.h"
#include "NumberFormat.h"
#include "PlayerScene.h"

namespace {

// Pauses of this length or more are never taken (a damaged time).
constexpr int kMaxPauseMs = 10000;

}  // namespace

bool NextPlayPosition(int& Position, int N, double Step, bool Repeat) {
  int& p = Position;
  if (p > N && Step > 0) {
    p = Repeat ? 1 : N;
  } else if (p < 1 && Step < 0) {
    p = Repeat ? N : 1;
  } else if (p == 1 && Step < 0) {
    if (!Repeat) return false;
    p = N;
  } else if (p == N && Step > 0) {
    if (!Repeat) return false;
    p = 1;
  } else {
    const double speed = std::fabs(Step);
    // Bounded so that a huge step lands past an end instead of overflowing.
    const int stride = speed >= 1 ? static_cast<int>(std::min(speed, double(INT_MAX / 4))) : 1;
    const long long next = static_cast<long long>(p) + (Step > 0 ? stride : Step < 0 ? -stride : 0);
    p = static_cast<int>(std::clamp<long long>(next, INT_MIN / 2, INT_MAX / 2));
  }
  return true;
}

TPlayThread::TPlayThread(std::string DataFileName, TPlayOwner* Owner, std::uint64_t Playback,
                         std::shared_ptr<const TWorkerEnv> Env)
    : FDataFileName(std::move(DataFileName)), FPlayback(Playback), FWorker(std::move(Env)) {
  FOwner.Set(Owner);
}

TPlayThread::~TPlayThread() { Stop(); }

void TPlayThread::Start() {
  FWorker.Start("Playback", TWorker::NormalPriority, [this](std::stop_token Stop) { Execute(Stop); });
}

void TPlayThread::Stop() {
  FWorker.RequestStop();
  FWorker.Join();
}

void TPlayThread::SetPosition(int Value) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (Value == FPosition) return;
    FPosition = Value;
    FPositionSet = true;
  }
  FChanged.notify_all();
}

void TPlayThread::SetStep(double Value) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (Value == FStep) return;
    FStep = Value;
  }
  FChanged.notify_all();
}

int TPlayThread::DeliverFrame(TPlayerScene& Scene, int K, std::int64_t FrameCount, std::string& Buffer,
                              bool& Delivered) {
  Delivered = true;
  TDateTime time = 0;
  // A frame that cannot be read is not shown; the walk goes on at the recorded pace.
  if (Scene.ReadFrame(K, Buffer, time) && Buffer.size() <= UINT32_MAX) {
    if (!FPicture) FPicture = std::make_unique<TCamImage>();
    const bool decoded = FPicture->LoadFromJpeg(Buffer.data(), Buffer.size());
    const TFrameBlock block{Buffer.data(), static_cast<std::uint32_t>(Buffer.size()), time, FrameCount,
                            decoded ? &FPicture : nullptr};
    Delivered = FOwner.Send(FWorker.Handoff(), [&](TPlayOwner& Owner) { Owner.PlayFrame(block, K); });
  }
  return Scene.FrameDelay(K);
}

void TPlayThread::Execute(std::stop_token Stop) {
  try {
    Walk(Stop);
  } catch (...) {
    // A frame that cannot be had (memory) ends this playback, not the program.
    LogCaughtException("Playback");
  }
  // The owner learns of an end it did not ask for; a stopped thread says nothing.
  if (!Stop.stop_requested())
    FOwner.Post(FWorker.Handoff(), [Playback = FPlayback](TPlayOwner& Owner) { Owner.PlayDone(Playback); });
}

void TPlayThread::Walk(std::stop_token Stop) {
  TPlayerScene scene;
  std::int64_t frames = 0;
  if (scene.Open(FDataFileName) == TSceneOpenResult::Ok) frames = scene.FrameCount();
  std::string buffer;

  while (frames > 0 && !Stop.stop_requested()) {
    int position;
    double step;
    {
      std::lock_guard<std::mutex> lock(FLock);
      position = FPosition;
      step = FStep;
      FPositionSet = false;
    }
    // At the end of a scene that is still recorded, its new frames count.
    if (position >= frames) frames = scene.FrameCount();
    if (frames <= 0) break;
    const int n = static_cast<int>(std::min<std::int64_t>(frames, INT_MAX / 2));

    if (position >= 1 && position <= n) {
      bool delivered = true;
      const int delay = DeliverFrame(scene, position, frames, buffer, delivered);
      if (!delivered) break;
      if (step != 0 && delay >= 0) {
        const double speed = std::fabs(step);
        const std::int64_t pause = speed >= 1 ? delay : Round(delay / speed);
        if (pause > 0 && pause < kMaxPauseMs) FWorker.Pause(std::chrono::milliseconds(pause));
      }
    }

    std::unique_lock<std::mutex> lock(FLock);
    if (FStep == 0 && !FPositionSet) {
      // Paused: no frame and no step until the step or the position changes.
      // A new step moves on from the frame on show instead of showing it again.
      if (!FChanged.wait(lock, Stop, [&] { return FStep != 0 || FPositionSet; })) break;
    }
    // A position set during the pause is shown next.
    if (FPositionSet) continue;
    int next = FPosition;
    const double nowStep = FStep;
    if (NextPlayPosition(next, n, nowStep, FRepeat)) {
      FPosition = next;
      continue;
    }
    lock.unlock();
    // At the last frame of a scene that is still recorded, its new frames follow.
    const std::int64_t now = nowStep > 0 ? scene.FrameCount() : frames;
    if (now <= frames) break;
    frames = now;
    lock.lock();
    if (!FPositionSet) FPosition = n + 1;
  }
}
