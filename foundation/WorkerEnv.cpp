/*
 * Backs the worker environment with the steady clock, the local clock, the disk query and a pause
 * that a stop token can cut short.
 */
#include "WorkerEnv.h"

#include "FilesUtils.h"

#include <condition_variable>
#include <mutex>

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
  // Nothing notifies this local condition variable and the predicate stays false, so only the
  // time-out or the stop token ends the wait.
  woken.wait_for(lock, Stop, Duration, [] { return false; });
}

std::shared_ptr<const TWorkerEnv> TWorkerEnv::System() {
  static const auto system = std::make_shared<const TWorkerEnv>();
  return system;
}
