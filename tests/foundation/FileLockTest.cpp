#include "FileLock.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(FileLock, NameIsTheNormalisedLowerCasePath) {
  static const struct {
    const char* FileName;
    const char* Expected;
  } cases[] = {
      {"/home/Op/Cams/Door.CAM", "ini file lock mutex_home_op_cams_door.cam"},
      {"C:\\\\Cams\\\\\\x.ini", "ini file lock mutexc__cams__x.ini"},
      {"a\"*:<>?|b", "ini file lock mutexa_______b"},
      {"/\xca\xc0\xcc.cam", "ini file lock mutex_\xea\xe0\xec.cam"},
  };
  for (const auto& c : cases) EXPECT_EQ(TFileLock::LockName(c.FileName), c.Expected) << c.FileName;
}

TEST(FileLock, ReentrantOnOneThreadExclusiveBetweenThreads) {
  const std::string file = "/nonexistent/kestrix-test/lock-" + std::to_string(getpid()) + ".ini";
  TFileLock a(file), b(file);  // two handles of one file share one lock
  EXPECT_TRUE(a.IsShared());
  int inside = 0, overlaps = 0;
  auto work = [&](TFileLock& Lock) {
    for (int i = 0; i < 2000; ++i) {
      TFileLockGuard outer(Lock);
      TFileLockGuard inner(Lock);  // re-entrant
      if (++inside != 1) ++overlaps;
      std::this_thread::yield();
      --inside;
    }
  };
  std::thread t1(work, std::ref(a)), t2(work, std::ref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(overlaps, 0);

  const uint64_t before = b.Generation();
  {
    TFileLockGuard hold(a);
    a.BumpGeneration();
  }
  EXPECT_EQ(b.Generation(), before + 1);
}

// Readers trust their copy of a file while the change counter stands still, so
// a lock that binds other processes must carry a counter that moves. Here the
// lock file cannot be grown to hold one.
TEST(FileLock, SharedOnlyWithAWorkingChangeCounter) {
  const std::string file = "/nonexistent/kestrix-test/counter-" + std::to_string(getpid()) + ".ini";
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    TFileLock lock(file);
    if (!lock.IsShared()) _exit(0);
    const uint64_t before = lock.Generation();
    lock.Lock();
    lock.BumpGeneration();
    lock.Unlock();
    _exit(lock.Generation() == before + 1 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
