// Playback speed, each figure a ratio against a baseline timed in the same
// iterations (interleaved, so machine load hits both alike), over a recorded
// 1280x720 scene with titles, shown in a 640x360 control:
//  - playback at 16x: frames shown per second against bare libjpeg-turbo
//    decodes per second of the same frames ("x_bare"; target at least 0.9);
//  - a seek to a random position (read, decode, titles, paint) against one
//    bare decode of that frame ("x_decode"; target at most 1.1).
// Each also in CPU time ("_cpu"), which other programs on a loaded machine do
// not inflate: for playback the CPU time of both of its threads.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BareJpegDecode.h"
#include "QtBenchMain.h"
#include "StreetScene.h"
#include "CamImage.h"
#include "Encoding.h"
#include "MJpegPlayer.h"
#include "Scene.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

// CPU seconds of the calling thread, or of the whole process (both of
// playback's threads): unlike wall time, not inflated by other programs.
double CpuSeconds(clockid_t Which) {
  timespec t{};
  clock_gettime(Which, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr int kFrames = 161;  // 16x shows positions 1, 17, ..., 161: eleven frames

// Playback without pauses: the benchmark measures the work, not the recorded pace.
class TNoPauseEnv : public TWorkerEnv {
 public:
  void Pause(std::chrono::milliseconds, std::stop_token) const override {}
};

struct TBenchScene {
  QTemporaryDir Dir;
  std::string DataFileName;
  std::vector<std::string> Records;  // each frame's bytes as stored
};

TBenchScene& Scene() {
  static TBenchScene scene = [] {
    TBenchScene s;
    s.DataFileName = QStringToAnsi(s.Dir.filePath("10-00-00 (000)")) + ".dat";
    bench::WriteStreetScene(s.DataFileName, kFrames, 8, 1);
    TPlayerScene reader;
    reader.Open(s.DataFileName);
    for (int k = 1; k <= kFrames; ++k) {
      std::string bytes;
      TDateTime time;
      if (!reader.ReadFrame(k, bytes, time)) std::abort();
      s.Records.push_back(bytes);
    }
    return s;
  }();
  return scene;
}

void BareDecode(const std::string& Jpeg, std::vector<uint8_t>& Buffer) {
  if (!bench::BareJpegDecode(Jpeg, Buffer)) std::abort();
}

void BM_Playback16x_1280x720(benchmark::State& State) {
  TBenchScene& scene = Scene();
  auto env = std::make_shared<TNoPauseEnv>();
  TMJpegPlayer player;
  player.resize(640, 360);
  player.show();
  player.SetPlayEnv(env);
  if (!player.OpenScene(scene.DataFileName)) std::abort();
  int shown = 0;
  std::vector<int> positions;
  player.OnNewFrame = [&](TMJpegPlayer& Sender, const char*, int) {
    ++shown;
    positions.push_back(Sender.Position());
  };
  player.SetStep(16);
  std::vector<uint8_t> buffer;
  double ours = 0, bare = 0, oursCpu = 0, bareCpu = 0;
  int ourFrames = 0, bareFrames = 0;
  for (auto _ : State) {
    positions.clear();
    shown = 0;
    player.SetPosition(1);
    shown = 0;
    positions.clear();
    const double c0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = Clock::now();
    player.Play();
    while (player.Playing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto t1 = Clock::now();
    oursCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
    ours += Seconds(t1 - t0);
    ourFrames += shown;
    // The same frames, decoded bare.
    const double c2 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto t2 = Clock::now();
    for (int p : positions) BareDecode(scene.Records[static_cast<std::size_t>(p - 1)], buffer);
    bare += Seconds(Clock::now() - t2);
    bareCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c2;
    bareFrames += static_cast<int>(positions.size());
  }
  const double oursRate = ourFrames / ours, bareRate = bareFrames / bare;
  State.counters["fps_shown"] = oursRate;
  State.counters["fps_bare"] = bareRate;
  State.counters["x_bare"] = oursRate / bareRate;
  // The same in CPU time of both threads against the bare decodes' CPU time.
  State.counters["x_bare_cpu"] = (bareCpu / bareFrames) / (oursCpu / ourFrames);
}
BENCHMARK(BM_Playback16x_1280x720)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_RandomSeek_1280x720(benchmark::State& State) {
  TBenchScene& scene = Scene();
  TMJpegPlayer player;
  player.resize(640, 360);
  player.show();
  if (!player.OpenScene(scene.DataFileName)) std::abort();
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> position(1, kFrames);
  std::vector<uint8_t> buffer;
  double ours = 0, bare = 0, oursCpu = 0, bareCpu = 0;
  for (auto _ : State) {
    int k = position(random);
    if (k == player.Position()) k = k % kFrames + 1;
    const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto t0 = Clock::now();
    player.SetPosition(k);
    const auto t1 = Clock::now();
    const double c1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    BareDecode(scene.Records[static_cast<std::size_t>(k - 1)], buffer);
    const auto t2 = Clock::now();
    const double c2 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    ours += Seconds(t1 - t0);
    bare += Seconds(t2 - t1);
    oursCpu += c1 - c0;
    bareCpu += c2 - c1;
  }
  State.counters["x_decode_cpu"] = oursCpu / bareCpu;
  State.counters["ms_seek"] = ours * 1000 / static_cast<double>(State.iterations());
  State.counters["ms_bare"] = bare * 1000 / static_cast<double>(State.iterations());
  State.counters["x_decode"] = ours / bare;
}
BENCHMARK(BM_RandomSeek_1280x720)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWidgetBenchmarks(argc, argv); }
