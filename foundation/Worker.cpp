#include "Worker.h"

#include "FilesUtils.h"
#include "LogHook.h"

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>

// ---------------------------------------------------------------------------
// The real system.

std::int64_t TWorkerEnv::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TDateTime TWorkerEnv::Now() const { return ::Now(); }

std::optional<std::uint64_t> TWorkerEnv::DiskFree(std::string_view Path) const { return GetDiskFree(Path); }

void TWorkerEnv::Pause(std::chrono::milliseconds Duration, std::stop_token Stop) const {
  if (Duration.count() <= 0) return;
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock<std::mutex> lock(mutex);
  woken.wait_for(lock, Stop, Duration, [] { return false; });
}

std::shared_ptr<const TWorkerEnv> TWorkerEnv::System() {
  static const auto system = std::make_shared<const TWorkerEnv>();
  return system;
}

// ---------------------------------------------------------------------------
// The thread.

TWorker::TWorker(std::shared_ptr<const TWorkerEnv> Env) : FEnv(Env ? std::move(Env) : TWorkerEnv::System()) {}

TWorker::~TWorker() {
  RequestStop();
  Join();
}

void TWorker::Start(std::string Name, TPriority Priority, std::function<void(std::stop_token)> Body) {
  if (FStarted || FStop.stop_requested()) return;
  FStarted = true;
  FThread = std::jthread([this, Name = std::move(Name), Priority, Body = std::move(Body), Stop = FStop.get_token()] {
    if (Priority == BelowNormalPriority) {
      // One step below normal, so the user interface and recording come first.
      const auto tid = static_cast<id_t>(::gettid());
      ::setpriority(PRIO_PROCESS, tid, ::getpriority(PRIO_PROCESS, tid) + 1);
    }
    try {
      Body(Stop);
    } catch (...) {
      LogCaughtException(Name);
    }
    FFinished = true;
    FHandoff.NotifyFinished();
  });
}

void TWorker::RequestStop() {
  FStop.request_stop();  // cuts a pause short
  FHandoff.Cancel();     // releases a hand-off in flight
}

void TWorker::Join() {
  if (FThread.joinable()) FThread.join();
}
