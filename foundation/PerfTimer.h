#pragma once
// Microsecond stopwatch on the monotonic clock. Each thread has its own
// stored reading, so threads never disturb each other's measurements.
#include <cstdint>

// Stores the current reading for the calling thread.
void PerfStart();
// Microseconds since the calling thread's last stored reading (PerfStart or
// PerfElapsed; the start of the thread's first use when there was none), then
// stores the new reading. Never negative.
std::int64_t PerfElapsed();
