#include "TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <sys/resource.h>
#include <fstream>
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

}  // namespace kxtest
