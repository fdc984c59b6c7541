#pragma once
// What the benchmarks of live cameras share: camsim as a process of its own
// (its CPU time is not this process's), the event loop run for a while as a
// program runs it (blocking between events), CPU clocks, percentiles and the
// machine's load, which every figure is reported with.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BareJpegDecode.h"

namespace bench {

// CPU seconds of every thread of this process so far, user and system.
inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds of the calling thread: the machine's other load does not count.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs the event loop for Ms milliseconds, sleeping whenever no event waits.
inline void RunEventLoopFor(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The machine's load average over the last minute; -1 when unknown.
inline double LoadAverage() {
  double load[1];
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The value below which Fraction (0..1) of Values lie, nearest rank; 0 for none.
inline double Percentile(std::vector<double> Values, double Fraction) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const auto rank = static_cast<size_t>(std::ceil(Fraction * double(Values.size())));
  return Values[std::clamp<size_t>(rank, 1, Values.size()) - 1];
}

// Mean CPU seconds of one bare decode of Jpegs, Rounds times over all of them.
inline double BareDecodeSeconds(const std::vector<std::string>& Jpegs, int Rounds) {
  std::vector<uint8_t> pixels;
  if (Jpegs.empty()) return 0;
  BareJpegDecode(Jpegs.front(), pixels);  // warm
  const double start = ThreadCpuSeconds();
  for (int round = 0; round < Rounds; ++round)
    for (const std::string& jpeg : Jpegs) BareJpegDecode(jpeg, pixels);
  return (ThreadCpuSeconds() - start) / double(Rounds * Jpegs.size());
}

// Bare decodes of Jpegs in a thread of their own, one every IntervalMs while
// the measured program runs: a baseline that sees the machine exactly as the
// program does (its load, its caches, a decode now and then rather than in a
// loop). Its CPU time is this process's too; subtract CpuSeconds.
class TPacedBareDecoder {
 public:
  TPacedBareDecoder(std::vector<std::string> Jpegs, int IntervalMs)
      : FJpegs(std::move(Jpegs)), FInterval(IntervalMs) {
    FThread = std::thread([this] { Run(); });
  }
  ~TPacedBareDecoder() { Stop(); }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  // REQUIRES: stopped. The thread's whole CPU time, and its mean per decode.
  double CpuSeconds() const { return FThreadCpu; }
  double SecondsPerDecode() const { return FDecodes > 0 ? FDecodeCpu / FDecodes : 0; }

 private:
  void Run() {
    const double start = ThreadCpuSeconds();
    std::vector<uint8_t> pixels;
    for (size_t n = 0; !FStop && !FJpegs.empty(); ++n) {
      const double before = ThreadCpuSeconds();
      BareJpegDecode(FJpegs[n % FJpegs.size()], pixels);
      FDecodeCpu += ThreadCpuSeconds() - before;
      ++FDecodes;
      std::this_thread::sleep_for(std::chrono::milliseconds(FInterval));
    }
    FThreadCpu = ThreadCpuSeconds() - start;
  }
  std::vector<std::string> FJpegs;
  int FInterval;
  std::atomic<bool> FStop{false};
  double FDecodeCpu = 0, FThreadCpu = 0;  // written by the thread, read after the join
  int FDecodes = 0;
  std::thread FThread;
};

// The figures every live benchmark reports: the CPU time of the process per
// picture shown against the paced bare decode (x_decode) and against the one
// timed in a loop (x_decode_loop), the arrival-to-paint latency's median and
// 99th percentile, the load average around the measurement.
inline void ReportLiveFigures(benchmark::State& State, double CpuPerPicture, double Bare, double BareLoop,
                              const std::vector<double>& LatenciesMs, double LoadBefore) {
  State.counters["x_decode"] = CpuPerPicture / Bare;
  State.counters["x_decode_loop"] = CpuPerPicture / BareLoop;
  State.counters["bare_ms"] = Bare * 1000.0;
  State.counters["bare_loop_ms"] = BareLoop * 1000.0;
  State.counters["latency_median_ms"] = Percentile(LatenciesMs, 0.5);
  State.counters["latency_p99_ms"] = Percentile(LatenciesMs, 0.99);
  State.counters["load"] = (LoadBefore + LoadAverage()) / 2;
}

// camsim started as a program (KX_CAMSIM_PATH) on an ephemeral loopback port;
// stopped when destroyed.
class TCamsimProcess {
 public:
  // Starts camsim with Arguments besides the port; false when it does not listen within 30 s.
  bool Start(const QStringList& Arguments) {
    const QString portFile = FDir.filePath("port");
    FProcess.start(KX_CAMSIM_PATH, QStringList{"--port", "0", "--port-file", portFile} + Arguments);
    if (!FProcess.waitForStarted(10000)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      QFile file(portFile);
      if (file.open(QIODevice::ReadOnly)) {
        FPort = file.readAll().trimmed().toInt();
        if (FPort > 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~TCamsimProcess() {
    FProcess.terminate();
    FProcess.waitForFinished(5000);
  }
  int Port() const { return FPort; }

 private:
  QTemporaryDir FDir;
  QProcess FProcess;
  int FPort = 0;
};

}  // namespace bench
