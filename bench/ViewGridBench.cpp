// A 4 x 4 view of sixteen 1280 x 720 cameras at 10 pictures a second each:
// sixteen camera controls of 320 x 180 in one 1280 x 720 window (the 16:9
// 4 x 4 view template's containers), live video and motion detection on, one
// camsim process serving every stream, the window on Qt's offscreen platform
// unless QT_QPA_PLATFORM names another.
//  - x_decode: CPU time of this whole process per picture shown, against a
//    bare full-size libjpeg-turbo decode of the same pictures (target <= 0.6 x:
//    a control a quarter of the picture's size gets it decoded at a quarter),
//    the decode timed in a thread of its own during the measurement (its CPU
//    time taken off the process's); x_decode_loop against decodes in a loop;
//  - fps_min, fps_max: pictures shown a second by the slowest and the fastest
//    camera (each should keep 10); latency from a picture's last byte read to
//    the end of its paint, median and 99th percentile, over all cameras;
//  - load: the machine's load average.
// Smooth pictures (noise 0) and pictures with a real camera's sensor noise (12).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Encoding.h"
#include "IPCam2.h"
#include "IPCamCore.h"
#include "LiveBench.h"
#include "QtBenchMain.h"
#include "Workspace.h"

namespace {

constexpr int kColumns = 4, kRows = 4, kCameras = kColumns * kRows;
constexpr int kWidth = 1280, kHeight = 720, kFps = 10;
constexpr int kMeasureMs = 12000;

void BM_ViewGrid4x4(benchmark::State& State) {
  for (auto _ : State) {
    bench::TCamsimProcess camsim;
    if (!camsim.Start({"--mode", "multipart", "--fps", QString::number(kFps), "--width", QString::number(kWidth),
                       "--height", QString::number(kHeight), "--noise", QString::number(State.range(0))})) {
      State.SkipWithError("camsim did not start");
      return;
    }
    QTemporaryDir workspace;
    SetWorkspaceFolder(FromFsPath(workspace.path().toStdString()));
    std::vector<std::string> jpegs;
    std::vector<double> latenciesMs;
    bool measuring = false;
    {
      QWidget view;
      view.resize(kWidth, kHeight);
      std::vector<TIPCam2*> cams;
      for (int i = 0; i < kCameras; ++i) {
        auto* cam = new TIPCam2(&view);
        cam->setGeometry(i % kColumns * kWidth / kColumns, i / kColumns * kHeight / kRows, kWidth / kColumns,
                         kHeight / kRows);
        TIPCamCore& core = cam->Core();
        core.SetCamName("Camera " + std::to_string(i + 1));
        core.SetHost("127.0.0.1");
        core.SetPort(camsim.Port());
        core.SetPath("/video.cgi");
        core.SetMotionDetection(true);
        core.OnNewBitmap = [&](TIPCamCore& Sender, TCamImage&) {
          if (!measuring) return;
          const auto shown = std::chrono::steady_clock::now();
          latenciesMs.push_back(
              std::chrono::duration<double, std::milli>(shown - Sender.LastFrameArrival()).count());
        };
        cams.push_back(cam);
      }
      cams.front()->Core().OnNewFrame = [&](TIPCamCore&, const std::uint8_t* Data, int Length) {
        if (jpegs.size() < 16) jpegs.emplace_back(reinterpret_cast<const char*>(Data), size_t(Length));
      };
      view.show();
      for (TIPCam2* cam : cams) cam->Connect();
      bench::RunEventLoopFor(3000);  // connected, steady; the pictures are known
      const double loadBefore = bench::LoadAverage();
      std::vector<std::int64_t> startFrames, startDropped;
      for (TIPCam2* cam : cams) {
        startFrames.push_back(cam->Core().FramesCount());
        startDropped.push_back(cam->Core().DropFramesCount());
      }
      measuring = true;
      QElapsedTimer wall;
      wall.start();
      const double startCpu = bench::ProcessCpuSeconds();
      bench::TPacedBareDecoder paced(jpegs, 1000 / kFps);
      bench::RunEventLoopFor(kMeasureMs);
      paced.Stop();
      const double cpu = bench::ProcessCpuSeconds() - startCpu - paced.CpuSeconds();
      const double seconds = double(wall.elapsed()) / 1000.0;
      measuring = false;
      std::int64_t shown = 0, dropped = 0;
      double fpsMin = 1e9, fpsMax = 0;
      for (int i = 0; i < kCameras; ++i) {
        const TIPCamCore& core = cams[size_t(i)]->Core();
        const std::int64_t drops = core.DropFramesCount() - startDropped[size_t(i)];
        const std::int64_t pictures = core.FramesCount() - startFrames[size_t(i)] - drops;
        shown += pictures;
        dropped += drops;
        fpsMin = std::min(fpsMin, double(pictures) / seconds);
        fpsMax = std::max(fpsMax, double(pictures) / seconds);
      }
      const double bare = paced.SecondsPerDecode();
      const double bareLoop = bench::BareDecodeSeconds(jpegs, 10);
      if (shown <= 0 || bare <= 0) {
        State.SkipWithError("no pictures arrived");
        return;
      }
      State.counters["pictures"] = double(shown);
      State.counters["dropped"] = double(dropped);
      State.counters["fps_min"] = fpsMin;
      State.counters["fps_max"] = fpsMax;
      bench::ReportLiveFigures(State, cpu / double(shown), bare, bareLoop, latenciesMs, loadBefore);
      State.SetLabel(QGuiApplication::platformName().toStdString() + ", " + std::to_string(kCameras) + " x " +
                     std::to_string(cams.front()->width()) + "x" + std::to_string(cams.front()->height()) +
                     " controls");
    }
    SetWorkspaceFolder("");
  }
}
BENCHMARK(BM_ViewGrid4x4)->ArgName("noise")->Arg(0)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunWidgetBenchmarks(argc, argv); }
