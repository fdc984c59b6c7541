#include "AtomicFile.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// A clock that moves only when the retry rule pauses.
class FakeClock : public TWorkerEnv {
 public:
  std::int64_t NowMs() const override { return FNow; }
  void Pause(std::chrono::milliseconds Duration, std::stop_token) const override {
    FNow += Duration.count();
    ++Pauses;
  }
  mutable int Pauses = 0;

 private:
  mutable std::int64_t FNow = 0;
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

// Error texts go into Windows-1251 messages: a user whose system speaks
// Russian must get them in that code page, not as UTF-8 bytes.
TEST(AtomicFile, SystemErrorTextIsWindows1251InATranslatedLocale) {
  const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
  const char* oldLanguage = std::getenv("LANGUAGE");
  const std::string savedLanguage = oldLanguage ? oldLanguage : "";
  setenv("LANGUAGE", "ru", 1);
  const bool translated = std::setlocale(LC_ALL, "C.UTF-8") != nullptr &&
                          std::strcmp(std::strerror(ENOENT), "No such file or directory") != 0;
  const std::string text = translated ? SystemErrorText(ENOENT) : std::string();
  if (oldLanguage)
    setenv("LANGUAGE", savedLanguage.c_str(), 1);
  else
    unsetenv("LANGUAGE");
  std::setlocale(LC_ALL, "C");  // a real change makes the C library drop its cached texts
  std::setlocale(LC_ALL, oldLocale.c_str());
  if (!translated) GTEST_SKIP() << "no Russian system messages here";
  // "Нет такого файла или каталога"
  EXPECT_EQ(text, "\xcd\xe5\xf2 \xf2\xe0\xea\xee\xe3\xee \xf4\xe0\xe9\xeb\xe0 \xe8\xeb\xe8 "
                  "\xea\xe0\xf2\xe0\xeb\xee\xe3\xe0");
}

}  // namespace
