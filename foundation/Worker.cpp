#include "Worker.h"

#include "LogHook.h"

#include <sys/resource.h>
#include <unistd.h>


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
