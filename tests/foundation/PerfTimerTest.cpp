#include "PerfTimer.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MicrosSince(Clock::time_point From) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - From).count();
}

void SpinFor(std::chrono::microseconds Span) {
  const auto until = Clock::now() + Span;
  while (Clock::now() < until) {
  }
}

}  // namespace

// Bounds only, never a speed: each reading lies between what an outer clock
// saw inside and around the measured stretch.
TEST(PerfTimer, ElapsedMeasuresFromTheLastReading) {
  PerfStart();
  SpinFor(std::chrono::milliseconds(30));
  const auto beforeFirst = Clock::now();
  const std::int64_t first = PerfElapsed();
  EXPECT_GE(first, 30000);

  SpinFor(std::chrono::milliseconds(2));
  const std::int64_t second = PerfElapsed();
  const std::int64_t bound = MicrosSince(beforeFirst);
  EXPECT_GE(second, 2000);
  EXPECT_LE(second, bound + 1);  // from the first PerfElapsed, not from PerfStart (+1: rounding to us)
}
