// Frame reader speed against the simulated camera (a separate camsim process on
// loopback, multipart stream of 1280x720 pictures as fast as it can send them)
// with 1, 4 and 16 readers at once, decoding off and on. Figures:
//  - pictures_per_s: pictures delivered to the owner per second, all readers;
//  - cpu_us_per_picture: this process's CPU time (readers and the owner's
//    hand-off handling) per delivered picture;
//  - x_decode: that CPU time as a ratio of one bare libjpeg-turbo decode of the
//    same picture, timed in the same run (with decoding on, with as many threads
//    decoding at once as there are readers, up to the number of cores). Targets: below 0.05 with decoding off,
//    at most 1.10 with decoding on.
#include <benchmark/benchmark.h>

#include "BareJpegDecode.h"
#include "CamMessages.h"
#include "CamSim.h"
#include "HTTPInputThread.h"
#include "LiveBench.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kQuality = 75;

// CPU seconds of one bare decode of the camera's first picture, with Threads
// threads decoding at once as the readers do, timed next to the readers so
// that both see the same machine.
double BareDecodeSeconds(int Threads) {
  static const std::string jpeg = camsim::MakePictures(kWidth, kHeight, kQuality, 1)[0];
  const int runsPerThread = std::max(10, 160 / Threads);
  auto decodeMany = [&] {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < runsPerThread; ++i) bench::BareJpegDecode(jpeg, pixels);
  };
  decodeMany();  // warm
  const double start = bench::ProcessCpuSeconds();
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i) threads.emplace_back(decodeMany);
  for (auto& thread : threads) thread.join();
  return (bench::ProcessCpuSeconds() - start) / (runsPerThread * Threads);
}

// The simulated camera as a process of its own, so its CPU time is not ours.
std::unique_ptr<bench::TCamsimProcess> gCamera;
bool gCameraTried = false;

bench::TCamsimProcess* Camera() {
  if (!gCameraTried) {
    gCameraTried = true;
    gCamera = std::make_unique<bench::TCamsimProcess>();
    if (!gCamera->Start({"--mode", "multipart", "--width", QString::number(kWidth), "--height",
                         QString::number(kHeight), "--quality", QString::number(kQuality), "--fps", "0"}))
      gCamera.reset();
  }
  return gCamera.get();
}

class TCountingOwner : public TCamReaderOwner {
 public:
  int64_t Frames = 0;
  int64_t Disconnects = 0;
  void CamFrame(const TCamFrame&) override { ++Frames; }
  void CamFrameDropped(const uint8_t*, int32_t) override {}
  void CamPosted(unsigned Message, intptr_t, intptr_t) override {
    if (Message == WM_CAM_DISCONNECTED) ++Disconnects;
  }
};

// Runs the owner's event loop (blocking between events, as a real owner does)
// until Frames pictures have arrived or a minute has passed.
void RunUntil(const TCountingOwner& Owner, int64_t Frames) {
  QTimer tick;  // wakes the loop now and then, so the deadline is seen
  tick.start(100);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Owner.Frames < Frames && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_ReaderStreams(benchmark::State& State) {
  const int streams = static_cast<int>(State.range(0));
  const bool decode = State.range(1) != 0;
  bench::TCamsimProcess* camera = Camera();
  if (!camera) {
    State.SkipWithError("camsim did not start (build the camsim target)");
    return;
  }
  // Decoding readers compare with as many bare decoders at once as the cores
  // can run side by side; the reader's own cost compares with one decode.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int bareThreads = decode ? std::min(streams, cores) : 1;
  const double bareBefore = BareDecodeSeconds(bareThreads);
  TCountingOwner owner;
  std::vector<std::unique_ptr<THTTPInputThread>> readers;
  for (int i = 0; i < streams; ++i) {
    auto reader = std::make_unique<THTTPInputThread>(true);
    reader->SetHost("127.0.0.1");
    reader->SetPort(camera->Port());
    reader->SetPath("/");
    reader->SetDecodeFrames(decode);
    reader->SetOwnerWindow(&owner);
    reader->Start();
    readers.push_back(std::move(reader));
  }
  RunUntil(owner, 5 * streams);  // connected and warm

  const int64_t perIteration = 100 + 20 * streams;
  int64_t pictures = 0;
  double cpu = 0, wall = 0;
  for (auto _ : State) {
    const int64_t first = owner.Frames;
    const double cpuStart = bench::ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    RunUntil(owner, first + perIteration);
    cpu += bench::ProcessCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    pictures += owner.Frames - first;
  }
  const int64_t disconnects = owner.Disconnects;
  for (auto& reader : readers) reader->Terminate();
  readers.clear();
  // The baseline taken on both sides of the readers, so that a drift of the
  // machine's speed during the run hits both alike.
  const double bareDecode = (bareBefore + BareDecodeSeconds(bareThreads)) / 2;
  if (pictures == 0) {
    State.SkipWithError("no pictures arrived");
    return;
  }
  State.counters["pictures_per_s"] = pictures / wall;
  State.counters["cpu_us_per_picture"] = cpu / pictures * 1e6;
  State.counters["bare_decode_us"] = bareDecode * 1e6;
  State.counters["x_decode"] = cpu / pictures / bareDecode;
  State.counters["reconnects"] = static_cast<double>(disconnects);
}

BENCHMARK(BM_ReaderStreams)
    ->ArgNames({"streams", "decode"})
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gCamera.reset();  // while the application object still exists
  return 0;
}
