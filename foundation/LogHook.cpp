#include "LogHook.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace {

std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}

TLogHook& CurrentHook() {  // guarded by HookLock()
  static TLogHook hook;
  return hook;
}

}  // namespace

TLogHook SetLogHook(TLogHook Hook) {
  std::lock_guard<std::mutex> lock(HookLock());
  std::swap(CurrentHook(), Hook);
  return Hook;
}

void LogText(std::string_view Source, std::string_view Text) {
  try {
    std::string line;
    line.reserve(Source.size() + 2 + Text.size());
    line.append(Source).append(": ").append(Text);
    // One line per report, whatever the text carried.
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    // Held while the hook runs: reports never interleave, and SetLogHook
    // waits until the old hook is no longer in use.
    std::lock_guard<std::mutex> lock(HookLock());
    if (CurrentHook()) {
      CurrentHook()(line);
    } else {
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  } catch (...) {
    // Reporting must never take down the thread that reports.
  }
}

void LogCaughtException(std::string_view Source) {
  if (!std::current_exception()) {
    LogText(Source, "no exception");
    return;
  }
  try {
    throw;
  } catch (const std::exception& e) {
    LogText(Source, e.what());
  } catch (...) {
    LogText(Source, "unknown exception");
  }
}
