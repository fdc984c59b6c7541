/*
 * Checks where log reports go: to standard error while no hook is set, otherwise to the hook. The
 * hook is shared by the whole process, so each test that sets one removes it again before its
 * locals go out of scope. Otherwise a later report would call a lambda holding dangling
 * references.
 */
#include "LogHook.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogHook, WithoutAHookAReportIsOneLineOnStandardError) {
  ::testing::internal::CaptureStderr();
  // The line break in the text must come out as a space, which keeps one report on one line.
  LogText("Frame reader", "first\nsecond");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Frame reader: first second\n");
}

TEST(LogHook, TheHookTakesEveryReportUntilItIsReplaced) {
  {
    kxtest::TLogCapture capture;
    LogText("A", "one");
    try {
      throw std::runtime_error("disk gone");
    } catch (...) {
      LogCaughtException("Scene remover");
    }
    try {
      // An int is not a std::exception and has no what() to quote, hence the fixed text expected
      // below.
      throw 42;
    } catch (...) {
      LogCaughtException("Hand-off request");
    }
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"A: one", "Scene remover: disk gone",
                                                         "Hand-off request: unknown exception"}));
  }
  // The capture restored standard error.
  ::testing::internal::CaptureStderr();
  LogText("B", "two");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "B: two\n");
}

TEST(LogHook, SetLogHookReturnsThePreviousHook) {
  std::vector<std::string> first;
  TLogHook old = SetLogHook([&](std::string_view Line) { first.emplace_back(Line); });
  EXPECT_FALSE(old);
  TLogHook previous = SetLogHook(nullptr);
  ASSERT_TRUE(previous);
  // Calling the returned hook directly shows that it is the one set above and still works once
  // removed.
  previous("direct");
  EXPECT_EQ(first, std::vector<std::string>{"direct"});
}

TEST(LogHook, AThrowingHookCostsOnlyItsReport) {
  TLogHook old = SetLogHook([](std::string_view) { throw std::runtime_error("log full"); });
  EXPECT_NO_THROW(LogText("A", "lost"));
  SetLogHook(std::move(old));
}

// Reports from many threads reach the hook one at a time and whole.
TEST(LogHook, ReportsFromManyThreadsReachTheHookOneAtATime) {
  constexpr int kThreads = 4, kReports = 500;
  std::vector<std::string> lines;  // unguarded: the hook is never entered twice at once
  TLogHook old = SetLogHook([&](std::string_view Line) { lines.emplace_back(Line); });
  std::vector<std::thread> threads;
  // The lambda copies t because the loop goes on changing it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kReports; ++i) LogText("T" + std::to_string(t), std::to_string(i));
    });
  // All threads must end before the hook is removed and lines is read without a lock.
  for (auto& thread : threads) thread.join();
  SetLogHook(std::move(old));
  ASSERT_EQ(lines.size(), size_t{kThreads * kReports});
  for (const std::string& line : lines) EXPECT_EQ(line.rfind('T', 0), 0u) << line;
}

}  // namespace
