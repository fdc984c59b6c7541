#include "Handoff.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Handoff, SendRunsOnOwnerThreadAndWaitsUntilDone) {
  THandoff handoff;
  const QThread* owner = QThread::currentThread();
  std::atomic<bool> sent{false};
  bool ranOnOwner = false;
  std::vector<int> data{1, 2, 3};  // the worker's data, read by the owner during the call
  int seen = 0;
  std::thread worker([&] {
    sent = handoff.Send([&] {
      ranOnOwner = QThread::currentThread() == owner;
      seen = data[0] + data[1] + data[2];
    });
    data.clear();  // only after the owner is done with it
  });
  ASSERT_TRUE(kxtest::WaitFor([&] { return sent.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnOwner);
  EXPECT_EQ(seen, 6);
}

TEST(Handoff, PostsAndSendsArriveInOrder) {
  THandoff handoff;
  std::vector<int> order;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    handoff.Post([&] { order.push_back(1); });
    handoff.Send([&] { order.push_back(2); });
    handoff.Post([&] { order.push_back(3); });
    handoff.Send([&] { order.push_back(4); });
    done = true;
  });
  ASSERT_TRUE(kxtest::WaitFor([&] { return done.load() && order.size() == 4; }));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// A post made between two hand-offs arrives between them, also when the worker
// queues its next request while the owner is still finishing the one before.
TEST(Handoff, APostBetweenTwoSendsIsNeverOvertakenByTheSecond) {
  THandoff handoff;
  constexpr int kRounds = 500;
  std::vector<int> order;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      handoff.Send([&] { order.push_back(0); });
      handoff.Post([&] { order.push_back(1); });
    }
    done = true;
  });
  ASSERT_TRUE(kxtest::WaitFor([&] { return done.load() && order.size() == 2 * kRounds; }));
  worker.join();
  int misplaced = 0;
  for (size_t i = 0; i < order.size(); ++i) misplaced += order[i] != static_cast<int>(i % 2);
  EXPECT_EQ(misplaced, 0);
}

// The owner stops a worker that is blocked handing data over, from the owner's
// own thread and without running its event loop: no deadlock, and the request
// never runs (so it never touches the worker's data after the stop).
TEST(Handoff, CancelReleasesAWaitingWorkerWithoutRunningTheRequest) {
  THandoff handoff;
  std::atomic<int> result{-1};
  bool ran = false;
  std::thread worker([&] {
    result = handoff.Send([&] { ran = true; }) ? 1 : 0;
    // Every later hand-off fails at once.
    if (handoff.Send([&] { ran = true; })) result = 2;
  });
  // Wait without running the owner's event loop, as a stop on the owner's thread does.
  EXPECT_TRUE(kxtest::SpinUntil([&] { return handoff.PendingCount() != 0; }));
  EXPECT_EQ(handoff.PendingCount(), 1);
  handoff.Cancel();
  worker.join();
  EXPECT_EQ(result, 0);
  QCoreApplication::processEvents();  // the queued wake-up finds nothing to run
  EXPECT_FALSE(ran);
  EXPECT_TRUE(handoff.Cancelled());
}

TEST(Handoff, ServeUntilRunsPendingRequestsWhileWaitingForTheWorker) {
  THandoff handoff;
  std::atomic<bool> finished{false};
  int handled = 0;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) handoff.Send([&] { ++handled; });
    finished = true;
    handoff.NotifyFinished();
  });
  handoff.ServeUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(handled, 5);
}

TEST(Handoff, AnExceptionInTheHandlerDoesNotStrandTheWorker) {
  kxtest::TLogCapture log;
  THandoff handoff;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    handoff.Send([] { throw std::runtime_error("handler failed"); });
    returned = true;
  });
  EXPECT_TRUE(kxtest::WaitFor([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Hand-off request: handler failed"});
}

}  // namespace
