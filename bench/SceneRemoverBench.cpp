// The scene remover at its real pace over a year of one camera's recordings:
// folders of 10,000 and 50,000 scene files (136 a day, in day folders). For
// each it reports the wall time and the remover thread's CPU time until the
// first used-space report and until the first cycle ends, the average CPU
// share over a cycle and the wait after it, and, as the baseline measured in
// the same run, the CPU of one unpaced walk of the same folder (ListArchive).
//
//   SceneRemoverBench [FOLDER]   (default: a temporary folder; the files are removed after)
#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "FilesUtils.h"
#include "RetentionForecast.h"
#include "SceneRemover.h"

namespace {

double Seconds(clockid_t Clock) {
  timespec ts{};
  clock_gettime(Clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double WallNow() { return Seconds(CLOCK_MONOTONIC); }

// The real system; notes the remover thread's CPU clock, and the moment and
// CPU time at which the first cycle ends (its wait begins).
class TTimedEnv : public TWorkerEnv {
 public:
  void Pause(std::chrono::milliseconds Duration, std::stop_token Stop) const override {
    NoteThread();
    if (Duration == TSceneRemover::kCycleWait && CycleEndWall == 0) {
      CycleEndCpu = Seconds(ThreadClock);
      CycleEndWall = WallNow();
    }
    TWorkerEnv::Pause(Duration, Stop);
  }
  std::optional<std::uint64_t> DiskFree(std::string_view Path) const override {
    NoteThread();
    return TWorkerEnv::DiskFree(Path);
  }
  void NoteThread() const {
    if (!HasThread.exchange(true)) pthread_getcpuclockid(pthread_self(), &ThreadClock);
  }
  mutable std::atomic<bool> HasThread{false};
  mutable clockid_t ThreadClock{};
  mutable std::atomic<double> CycleEndWall{0}, CycleEndCpu{0};
};

class TOwner : public TSceneRemoverOwner {
 public:
  void CamUsedSpace(const std::int64_t&) override {
    if (FirstWall == 0 && Env->HasThread) {
      FirstCpu = Seconds(Env->ThreadClock);
      FirstWall = WallNow();
    }
  }
  void CamSceneRemoved(const TSceneRemoval&) override {}
  const TTimedEnv* Env = nullptr;
  double FirstWall = 0, FirstCpu = 0;
};

// Files scene files (pairs) of a camera that records 136 files a day.
void MakeArchive(const std::string& Root, int Files) {
  constexpr int kPerDay = 136;
  for (int i = 0; i < Files; i += 2) {
    const int day = i / kPerDay, slot = (i % kPerDay) / 2;
    char folder[64], name[64];
    std::snprintf(folder, sizeof folder, "%04d-%02d-%02d/", 2025 + day / 360, 1 + day / 30 % 12, 1 + day % 30);
    std::snprintf(name, sizeof name, "%02d-%02d-00 (000)", slot / 3, slot % 3 * 20);
    if (slot == 0) ForceFolder(Root + folder);
    for (const char* ext : {".dat", ".idx"}) {
      const int fd = ::open((Root + folder + name + ext).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, "0123456789abcdef", ext[1] == 'd' ? 16 : 8);
        ::close(fd);
      }
    }
  }
}

void Measure(const std::string& Parent, int Files) {
  const std::string root = Parent + "/bench-" + std::to_string(Files) + "/Cam 1/";
  MakeArchive(root, Files);

  const double walkCpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
  const auto listed = ListArchive(root);
  const double walkCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - walkCpu0;

  auto env = std::make_shared<TTimedEnv>();
  TOwner owner;
  owner.Env = env.get();
  {
    TSceneRemover remover(env);
    remover.SetRootFolder(root);
    remover.SetUseMaxSceneAge(true);  // 180 days: nothing of this run goes
    remover.SetUseMaxCameraUsedDiskSpace(true);
    remover.SetMaxCameraUsedDiskSpace(std::int64_t(1) << 40);
    remover.SetWindow(&owner);
    remover.SetActive(true);
    const double start = WallNow();
    remover.Start();
    while (env->CycleEndWall == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    remover.Stop();

    const double cycleWall = env->CycleEndWall - start, cycleCpu = env->CycleEndCpu;
    const double waitSeconds = std::chrono::duration<double>(TSceneRemover::kCycleWait).count();
    std::printf("%d files (%zu listed):\n", Files, listed.size());
    std::printf("  first report: %6.2f s wall, %6.3f s CPU\n", owner.FirstWall - start, owner.FirstCpu);
    std::printf("  one cycle:    %6.2f s wall, %6.3f s CPU\n", cycleWall, cycleCpu);
    std::printf("  average CPU over a cycle and its wait: %.3f%% of a core\n",
                100 * cycleCpu / (cycleWall + waitSeconds));
    std::printf("  baseline, one unpaced walk: %.3f s CPU; cycle CPU / walk CPU = %.2f\n", walkCpu,
                walkCpu > 0 ? cycleCpu / walkCpu : 0.0);
  }
  DeleteFolder(Parent + "/bench-" + std::to_string(Files) + "/");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temporary;
  const std::string parent = argc > 1 ? argv[1] : temporary.path().toStdString();
  for (const int files : {10000, 50000}) Measure(parent, files);
  return 0;
}
