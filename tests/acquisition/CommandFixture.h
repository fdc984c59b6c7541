#pragma once
// A command sender's system whose pauses pass at once on a clock of their own.
#include "Worker.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace commandtest {

// Each pause is noted and moves the clock by its length.
class TFastEnv : public TWorkerEnv {
 public:
  std::int64_t NowMs() const override {
    std::lock_guard<std::mutex> lock(FLock);
    return FClock;
  }
  void Pause(std::chrono::milliseconds Duration, std::stop_token) const override {
    std::lock_guard<std::mutex> lock(FLock);
    FPauses.push_back(int(Duration.count()));
    FClock += Duration.count();
  }
  std::vector<int> Pauses() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FPauses;
  }

 private:
  mutable std::mutex FLock;
  mutable std::vector<int> FPauses;
  mutable std::int64_t FClock = 0;
};

// A clock that stands still and pauses that only a stop ends: a connect that
// polls until a time limit never gives up by itself.
class TStandStillEnv : public TWorkerEnv {
 public:
  std::int64_t NowMs() const override { return 0; }
  void Pause(std::chrono::milliseconds, std::stop_token Stop) const override {
    TWorkerEnv::Pause(std::chrono::hours(1), Stop);
  }
};

}  // namespace commandtest
