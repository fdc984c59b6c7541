// The live video page of kestrix showing a 1280 x 720 camera at 25 pictures a
// second (camsim as a process of its own): CPU time of this whole process per
// picture shown (reader, decode, camera, painting), against a bare
// libjpeg-turbo decode of the same pictures timed in the same run (target
// <= 1.25 x).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <ctime>
#include <string>
#include <vector>

#include "BareJpegDecode.h"
#include "Encoding.h"
#include "IPCam2.h"
#include "IPCamCore.h"
#include "LiveVideo.h"
#include "Workspace.h"

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void Pump(int Ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

void BM_LivePage1280x720At25(benchmark::State& State) {
  for (auto _ : State) {
    QTemporaryDir workspace, portDir;
    QProcess camsim;
    const QString portFile = portDir.filePath("port");
    camsim.start(KX_CAMSIM_PATH, {"--port", "0", "--mode", "multipart", "--fps", "25", "--width", "1280",
                                  "--height", "720", "--port-file", portFile});
    int port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
      QFile file(portFile);
      if (file.open(QIODevice::ReadOnly)) port = file.readAll().trimmed().toInt();
      if (port == 0) QThread::msleep(20);
    }
    if (port == 0) {
      State.SkipWithError("camsim did not start");
      return;
    }
    SetWorkspaceFolder(FromFsPath(workspace.path().toStdString()));
    const std::string file = FromFsPath(workspace.path().toStdString()) + "/Bench.cam";
    {
      TIPCamCore cam;
      cam.SetHost("127.0.0.1");
      cam.SetPort(port);
      cam.SetPath("/video.cgi");
      cam.SetFramePause(5);
      cam.Save(file);
    }
    std::vector<std::string> jpegs;
    {
      TfrmLiveVideo page;
      page.resize(1400, 900);
      page.show();
      page.Camera()->Core().OnNewFrame = [&](TIPCamCore&, const std::uint8_t* Data, int Length) {
        if (jpegs.size() < 16) jpegs.emplace_back(reinterpret_cast<const char*>(Data), size_t(Length));
      };
      page.SetCameraFile(file);
      page.StartCam();
      Pump(2000);  // connected, laid out, steady
      const auto startFrames = page.Camera()->Core().FramesCount();
      const double startCpu = ProcessCpuSeconds();
      Pump(8000);
      const double cpu = ProcessCpuSeconds() - startCpu;
      const auto frames = page.Camera()->Core().FramesCount() - startFrames;
      std::vector<uint8_t> pixels;
      double bare = 0;
      int decodes = 0;
      for (int round = 0; round < 10 && !jpegs.empty(); ++round) {
        for (const std::string& jpeg : jpegs) {
          const double start = ThreadCpuSeconds();
          bench::BareJpegDecode(jpeg, pixels);
          bare += ThreadCpuSeconds() - start;
          ++decodes;
        }
      }
      if (frames <= 0 || decodes == 0) {
        State.SkipWithError("no pictures arrived");
        return;
      }
      State.counters["pictures"] = double(frames);
      State.counters["x_decode"] = (cpu / double(frames)) / (bare / decodes);
    }
    camsim.terminate();
    camsim.waitForFinished(3000);
    SetWorkspaceFolder("");
  }
}
BENCHMARK(BM_LivePage1280x720At25)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
