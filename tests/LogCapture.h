#pragma once
// Collects the reports of the foundation's log hook while it lives, so a test
// can show that a failure left a trace. Header-only: for test programs that
// link kx_foundation.
#include "LogHook.h"

#include <mutex>
#include <string>
#include <vector>

namespace kxtest {

class TLogCapture {
 public:
  TLogCapture()
      : FPrevious(SetLogHook([this](std::string_view Line) {
          std::lock_guard<std::mutex> lock(FLock);
          FLines.emplace_back(Line);
        })) {}
  ~TLogCapture() { SetLogHook(std::move(FPrevious)); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  // Any thread: the reports so far.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;  // guarded by FLock
  TLogHook FPrevious;
};

}  // namespace kxtest
