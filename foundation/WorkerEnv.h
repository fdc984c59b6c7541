#pragma once
// What the workers of the suite, and anything that waits or reads the clock on
// their behalf, take from the system. One interface for all of them, so a test
// hands one environment to a camera and every worker it starts.
#include "DateUtils.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

// What a worker takes from the system. The base class is the real system;
// tests derive and replace single members. Members are called from worker
// threads (several at once when workers share an environment): an override
// that keeps state guards it.
class TWorkerEnv {
 public:
  virtual ~TWorkerEnv() = default;
  // Milliseconds of a monotonic clock: intervals such as a frame pause.
  virtual std::int64_t NowMs() const;
  // The current local date and time: dates such as the age of a file.
  virtual TDateTime Now() const;
  // Free bytes on the file system holding Path; nullopt when it cannot be told.
  virtual std::optional<std::uint64_t> DiskFree(std::string_view Path) const;
  // Waits Duration (not at all when it is not positive), returning early once
  // Stop is requested.
  virtual void Pause(std::chrono::milliseconds Duration, std::stop_token Stop) const;

  // The real system, shared by every worker that is given no other.
  static std::shared_ptr<const TWorkerEnv> System();
};
