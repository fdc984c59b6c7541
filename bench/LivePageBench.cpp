// The live video page of kestrix showing a 1280 x 720 camera at 25 pictures a
// second, camsim serving it as a process of its own, the window on Qt's
// offscreen platform unless QT_QPA_PLATFORM names another:
//  - x_decode: CPU time of this whole process (reader, decode, camera,
//    painting, event loop) per picture shown, against a bare libjpeg-turbo
//    decode of the same pictures (target <= 1.25 x), timed in a thread of its
//    own at the camera's pace during the measurement, so that it meets the
//    machine as the page does (its CPU time is taken off the process's);
//    x_decode_loop against the same decodes timed in a loop afterwards, which
//    keeps the codec's caches warm and so is faster;
//  - latency: from the read that brought a picture's last byte to the end of
//    the paint that shows it, median and 99th percentile over every picture
//    shown (target <= one frame interval, 40 ms);
//  - fps: pictures shown a second; load: the machine's load average.
// Twice: camsim's smooth test pictures (noise 0), which decode far faster than
// a real camera's, and the same with sensor noise (noise 12), which decode as
// a real camera's do.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <chrono>
#include <string>
#include <vector>

#include "Encoding.h"
#include "IPCam2.h"
#include "IPCamCore.h"
#include "LiveBench.h"
#include "LiveVideo.h"
#include "QtBenchMain.h"
#include "Workspace.h"

namespace {

constexpr int kMeasureMs = 12000;  // 300 pictures at 25 a second
constexpr int kFrameIntervalMs = 40;

void BM_LivePage1280x720At25(benchmark::State& State) {
  for (auto _ : State) {
    bench::TCamsimProcess camsim;
    if (!camsim.Start({"--mode", "multipart", "--fps", "25", "--width", "1280", "--height", "720", "--noise",
                       QString::number(State.range(0))})) {
      State.SkipWithError("camsim did not start");
      return;
    }
    QTemporaryDir workspace;
    SetWorkspaceFolder(FromFsPath(workspace.path().toStdString()));
    const std::string file = FromFsPath(workspace.path().toStdString()) + "/Bench.cam";
    {
      TIPCamCore cam;
      cam.SetHost("127.0.0.1");
      cam.SetPort(camsim.Port());
      cam.SetPath("/video.cgi");
      cam.SetFramePause(5);
      cam.Save(file);
    }
    std::vector<std::string> jpegs;
    std::vector<double> latenciesMs;
    bool measuring = false;
    {
      TfrmLiveVideo page;
      page.resize(1400, 900);
      page.show();
      TIPCamCore& core = page.Camera()->Core();
      core.OnNewFrame = [&](TIPCamCore&, const std::uint8_t* Data, int Length) {
        if (jpegs.size() < 16) jpegs.emplace_back(reinterpret_cast<const char*>(Data), size_t(Length));
      };
      // Raised right after the camera painted its new picture (a synchronous paint).
      core.OnNewBitmap = [&](TIPCamCore& Sender, TCamImage&) {
        if (!measuring) return;
        const auto shown = std::chrono::steady_clock::now();
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(shown - Sender.LastFrameArrival()).count());
      };
      page.SetCameraFile(file);
      page.StartCam();
      bench::RunEventLoopFor(2000);  // connected, laid out, steady; the pictures are known
      const double loadBefore = bench::LoadAverage();
      const auto startFrames = core.FramesCount(), startDropped = core.DropFramesCount();
      measuring = true;
      QElapsedTimer wall;
      wall.start();
      const double startCpu = bench::ProcessCpuSeconds();
      bench::TPacedBareDecoder paced(jpegs, kFrameIntervalMs);
      bench::RunEventLoopFor(kMeasureMs);
      paced.Stop();
      const double cpu = bench::ProcessCpuSeconds() - startCpu - paced.CpuSeconds();
      const double seconds = double(wall.elapsed()) / 1000.0;
      measuring = false;
      const auto frames = core.FramesCount() - startFrames;
      const auto dropped = core.DropFramesCount() - startDropped;
      const double bare = paced.SecondsPerDecode();
      const double bareLoop = bench::BareDecodeSeconds(jpegs, 10);
      if (frames - dropped <= 0 || bare <= 0) {
        State.SkipWithError("no pictures arrived");
        return;
      }
      State.counters["pictures"] = double(frames - dropped);
      State.counters["dropped"] = double(dropped);
      State.counters["fps"] = double(frames - dropped) / seconds;
      bench::ReportLiveFigures(State, cpu / double(frames - dropped), bare, bareLoop, latenciesMs, loadBefore);
      State.SetLabel(QGuiApplication::platformName().toStdString() + ", " +
                     std::to_string(page.Camera()->width()) + "x" + std::to_string(page.Camera()->height()) +
                     " control");
    }
    SetWorkspaceFolder("");
  }
}
BENCHMARK(BM_LivePage1280x720At25)->ArgName("noise")->Arg(0)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWidgetBenchmarks(argc, argv); }
