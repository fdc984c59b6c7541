#include "AtomicFile.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <cerrno>

#include <gtest/gtest.h>

namespace {

// A clock that moves only when the retry rule pauses.
class FakeClock : public TRetryClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return FNow; }
  void Sleep(std::chrono::milliseconds Pause) override {
    FNow += Pause;
    ++Pauses;
  }
  int Pauses = 0;

 private:
  std::chrono::steady_clock::time_point FNow{};
};

TEST(AtomicFile, RetryWaitsOutPassingErrorsOnly) {
  static const struct {
    int Error;
    int FailingAttempts;  // before success; -1: never succeeds
    int ExpectedResult;
    int ExpectedAttempts;
  } cases[] = {
      {0, 0, 0, 1},
      {EBUSY, 3, 0, 4},             // passing error: tried again after 20 ms pauses
      {EAGAIN, -1, EAGAIN, 51},     // gives up once 1000 ms have passed
      {ENOENT, -1, ENOENT, 1},      // missing folder: at once
      {ENOSPC, -1, ENOSPC, 1},      // full disk: at once
      {ENAMETOOLONG, -1, ENAMETOOLONG, 1},
      {EROFS, -1, EROFS, 1},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    int attempts = 0;
    const int rc = RetryFileWrite(
        [&] {
          ++attempts;
          return (c.FailingAttempts < 0 || attempts <= c.FailingAttempts) ? c.Error : 0;
        },
        &clock);
    EXPECT_EQ(rc, c.ExpectedResult) << c.Error;
    EXPECT_EQ(attempts, c.ExpectedAttempts) << c.Error;
    EXPECT_EQ(clock.Pauses, attempts - 1) << c.Error;
  }
}

TEST(AtomicFile, ReplacesWholeFileAndReportsItsIdentity) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/a.ini";
  ASSERT_TRUE(kxtest::WriteFileBytes(path, "old contents"));
  TFileIdentity id;
  ASSERT_EQ(ReplaceFileAtomically(path, "new", &id), 0);
  EXPECT_EQ(kxtest::ReadFileBytes(path), "new");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(id == TFileIdentity::FromStat(st));
  EXPECT_EQ(ReplaceFileAtomically(dir.path().toStdString() + "/none/a.ini", "x"), ENOENT);
  EXPECT_EQ(ReplaceFileAtomically(dir.path().toStdString(), "x"), EISDIR);
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
}

}  // namespace
