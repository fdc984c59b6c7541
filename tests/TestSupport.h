#pragma once
// Small helpers shared by the tests of every folder.
#include <chrono>
#include <functional>
#include <string>

namespace kxtest {

// How long a test waits for a condition that must come. Generous on purpose:
// it costs nothing when the condition comes at once, and a loaded machine
// (CI, other builds) may take many seconds to start a process or a thread.
inline constexpr std::chrono::milliseconds kConditionDeadline = std::chrono::seconds(60);

// Runs the Qt event loop until Condition holds or Timeout passes; true when it held.
// Use it instead of fixed sleeps when waiting for another thread.
bool WaitFor(const std::function<bool()>& Condition,
             std::chrono::milliseconds Timeout = kConditionDeadline);
// The same without running the event loop, so that what other threads queue
// for this thread stays queued (to look at a hand-off in flight, say). Polls
// with short sleeps, leaving the cores to the threads it waits for.
bool SpinUntil(const std::function<bool()>& Condition,
               std::chrono::milliseconds Timeout = kConditionDeadline);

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

// Runs Part as a user whom file permissions bind. Run by root (as CI is), Part
// runs in a forked child that first drops its groups and ids to those of the
// user "nobody"; the child's failures are printed there and reported here as
// one failure. Otherwise Part simply runs here. Files and folders Part touches
// must be reachable by that user: see GiveToUnprivilegedUser.
void RunUnprivileged(const std::function<void()>& Part);

// Run by root: gives Path and everything below it to the user RunUnprivileged
// runs as, so that the permission bits alone decide what that user may do
// there. Otherwise nothing happens. False when it failed.
bool GiveToUnprivilegedUser(const std::string& Path);

}  // namespace kxtest
