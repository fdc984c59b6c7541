#include "PerfTimer.h"

#include <ctime>

namespace {

// CLOCK_MONOTONIC is one system-wide clock, consistent across processors, so
// a reading needs no pinning of the thread to one processor.
std::int64_t NowMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

thread_local std::int64_t tLastReading = NowMicroseconds();

}  // namespace

void PerfStart() { tLastReading = NowMicroseconds(); }

std::int64_t PerfElapsed() {
  const std::int64_t now = NowMicroseconds();
  const std::int64_t elapsed = now - tLastReading;
  tLastReading = now;
  return elapsed;
}
