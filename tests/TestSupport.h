#pragma once
// Small helpers shared by the tests of every folder.
#include <chrono>
#include <functional>
#include <string>

namespace kxtest {

// Runs the Qt event loop until Condition holds or Timeout passes; true when it held.
// Use it instead of fixed sleeps when waiting for another thread.
bool WaitFor(const std::function<bool()>& Condition,
             std::chrono::milliseconds Timeout = std::chrono::seconds(10));

// Reads or writes a whole file as bytes; ReadFileBytes gives "" when it cannot be read.
std::string ReadFileBytes(const std::string& Path);
bool WriteFileBytes(const std::string& Path, const std::string& Bytes);

}  // namespace kxtest
