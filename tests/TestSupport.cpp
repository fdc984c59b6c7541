#include "TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

namespace kxtest {

bool WaitFor(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool SpinUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string TestDataPath(const std::string& Name) { return std::string(KX_TEST_DATA_DIR) + "/" + Name; }

std::string ReadTestData(const std::string& Name) { return ReadFileBytes(TestDataPath(Name)); }

long long PeakResidentBytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return static_cast<long long>(usage.ru_maxrss) * 1024;  // Linux counts KiB
}

namespace {

// The ids of "nobody"; false when the user does not exist.
bool UnprivilegedIds(uid_t& Uid, gid_t& Gid) {
  const passwd* user = getpwnam("nobody");
  if (user == nullptr) return false;
  Uid = user->pw_uid;
  Gid = user->pw_gid;
  return true;
}

// Exit status of a child that could not drop its privileges.
constexpr int kCouldNotDrop = 125;

}  // namespace

void RunUnprivileged(const std::function<void()>& Part) {
  if (geteuid() != 0) {
    Part();
    return;
  }
  uid_t uid;
  gid_t gid;
  ASSERT_TRUE(UnprivilegedIds(uid, gid)) << "no user 'nobody' to run as";
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_NE(child, -1) << "fork failed";
  if (child == 0) {
    // Group first: once the user id is gone, the group can no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0) {
      _exit(kCouldNotDrop);
    }
    Part();
    std::cout.flush();
    std::fflush(nullptr);
    // _exit: the parent's objects, copied into this process, must not be torn down twice.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited == -1 && errno == EINTR);
  ASSERT_EQ(waited, child);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged part ended by signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), kCouldNotDrop) << "could not become the user 'nobody'";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the part run as 'nobody' failed (its messages are above)";
}

bool GiveToUnprivilegedUser(const std::string& Path) {
  if (geteuid() != 0) return true;
  uid_t uid;
  gid_t gid;
  if (!UnprivilegedIds(uid, gid)) return false;
  namespace fs = std::filesystem;
  std::error_code error;
  if (lchown(Path.c_str(), uid, gid) != 0) return false;
  for (fs::recursive_directory_iterator it(Path, error), end; !error && it != end; it.increment(error)) {
    if (lchown(it->path().c_str(), uid, gid) != 0) return false;
  }
  return !error;
}

}  // namespace kxtest
