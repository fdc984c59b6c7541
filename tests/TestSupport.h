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

// The bytes of a file kept under tests/data (Name relative to it, e.g.
// "findings/huge-rle8.bmp"), and its path; "" when it cannot be read.
std::string TestDataPath(const std::string& Name);
std::string ReadTestData(const std::string& Name);

// The peak resident memory of this process so far, in bytes. The peak never
// falls, so the growth of it across a step bounds what the step touched; each
// test runs in a process of its own, so earlier tests do not hide it.
long long PeakResidentBytes();

}  // namespace kxtest
