/*
 * Exercises a worker thread's start, stop, pause and join, and the messages it hands to the test's
 * own thread. Each test first brings the worker to a known point by watching an atomic or the
 * pending count, then stops it or changes the receiver, and joins before reading plain variables
 * the body or its messages wrote. The owner link tests add a receiver that can change or vanish
 * while messages wait.
 */
#include "Worker.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Worker, AStopCutsAnHourLongPauseShortAndJoins) {
  TWorker worker;
  std::atomic<bool> pausing{false};
  worker.Start("Test worker", TWorker::NormalPriority, [&](std::stop_token Stop) {
    // Set just before the pause, so the stop may arrive before Pause has begun; Pause must then
    // return at once too, not only when it is already waiting.
    pausing = true;
    worker.Pause(1h);
    EXPECT_TRUE(Stop.stop_requested());
  });
  ASSERT_TRUE(kxtest::WaitFor([&] { return pausing.load(); }));
  EXPECT_FALSE(worker.Finished());
  worker.RequestStop();
  worker.Join();
  EXPECT_TRUE(worker.Finished());
}

TEST(Worker, AStoppedWorkerNeverStarts) {
  TWorker worker;
  worker.RequestStop();
  // A plain bool is enough, because it is read only after Join.
  bool ran = false;
  worker.Start("Test worker", TWorker::NormalPriority, [&](std::stop_token) { ran = true; });
  worker.Join();
  EXPECT_FALSE(ran);
  // Finished tells that a body has run to its end, so it stays false for a worker stopped before
  // its start.
  EXPECT_FALSE(worker.Finished());
}

TEST(Worker, AnExceptionLeavingTheBodyIsLoggedAndTheWorkerFinishes) {
  kxtest::TLogCapture log;
  TWorker worker;
  worker.Start("Test worker", TWorker::NormalPriority, [](std::stop_token) { throw std::runtime_error("broken"); });
  ASSERT_TRUE(kxtest::WaitFor([&] { return worker.Finished(); }));
  worker.Join();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Test worker: broken"});
}

// The stop releases a worker waiting in a hand-off: its handler never runs.
TEST(Worker, AStopReleasesAHandOffInFlight) {
  TWorker worker;
  std::atomic<int> result{-1};
  bool handled = false;
  worker.Start("Test worker", TWorker::NormalPriority, [&](std::stop_token) {
    result = worker.Handoff().Send([&] { handled = true; }) ? 1 : 0;
  });
  // This wait must not process events: the hand-off is served by this thread, and the handler
  // would run before the stop.
  ASSERT_TRUE(kxtest::SpinUntil([&] { return worker.Handoff().PendingCount() == 1; }));
  worker.RequestStop();
  worker.Join();
  // Gives a handler still queued its chance to run, so the check that it did not means something.
  QCoreApplication::processEvents();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(handled);
}

struct TNamedOwner {
  std::vector<std::string> Seen;
};

// Sent and posted messages find the owner set when they run, not the one set
// when they were queued; nothing is queued while no owner is set.
TEST(OwnerLink, MessagesGoToTheOwnerSetWhenTheyRun) {
  TWorker worker;
  TOwnerLink<TNamedOwner> link;
  TNamedOwner first, second;
  // Posted with no owner, so nothing may be queued; otherwise "unset" would turn up in second.Seen
  // below.
  link.Post(worker.Handoff(), [](TNamedOwner& Owner) { Owner.Seen.push_back("unset"); });
  link.Set(&first);
  std::atomic<bool> queued{false}, sent{false};
  worker.Start("Test worker", TWorker::NormalPriority, [&](std::stop_token) {
    link.Post(worker.Handoff(), [](TNamedOwner& Owner) { Owner.Seen.push_back("post"); });
    queued = true;
    sent = link.Send(worker.Handoff(), [](TNamedOwner& Owner) { Owner.Seen.push_back("send"); });
  });
  ASSERT_TRUE(kxtest::SpinUntil([&] { return worker.Handoff().PendingCount() == 1; }));
  ASSERT_TRUE(queued);
  // The receiver changes before this thread has run the messages, so both reach second, in the
  // order they were queued.
  link.Set(&second);
  ASSERT_TRUE(kxtest::WaitFor([&] { return sent.load(); }));
  worker.Join();
  EXPECT_TRUE(first.Seen.empty());
  EXPECT_EQ(second.Seen, (std::vector<std::string>{"post", "send"}));

  // A receiver cleared before its turn: the message is dropped, the worker goes on.
  TWorker other;
  // -1 stands for a Send that has not returned, apart from its two outcomes 0 and 1.
  std::atomic<int> result{-1};
  other.Start("Test worker", TWorker::NormalPriority, [&](std::stop_token) {
    result = link.Send(other.Handoff(), [](TNamedOwner& Owner) { Owner.Seen.push_back("late"); }) ? 1 : 0;
  });
  ASSERT_TRUE(kxtest::SpinUntil([&] { return other.Handoff().PendingCount() == 1; }));
  link.Set(nullptr);
  ASSERT_TRUE(kxtest::WaitFor([&] { return result.load() != -1; }));
  other.Join();
  // A message dropped for lack of an owner still counts as delivered, whereas a stop makes Send
  // return false.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(second.Seen.size(), 2u);
}

}  // namespace
