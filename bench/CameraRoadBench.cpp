// The road of one picture through a camera, each figure a ratio of CPU time
// against a bare libjpeg-turbo decode of the same picture timed in the same
// iterations (interleaved, so machine load hits both alike):
//  - "live": the reader's work (completeness check, size, decode, scale to the
//    control), then the camera's: copy, motion on a 64 x 48 grid, caption and
//    marks drawn, the picture recorded into a scene (target <= 1.15 x decode);
//  - "record only": no live video and no motion: the reader's checks and the
//    recording (target <= 0.10 x decode);
//  - "tile": a 1280 x 720 camera in a 320 x 240 control, decoded at full size
//    and scaled, against decoded at the largest DCT scale that covers the
//    control and scaled (target <= 0.6 x the full decode); it also counts the
//    motion verdicts of both on the moving-square pictures;
//  - "recorder": kestrix-recorder as a process with 8 simulated 1280 x 720
//    cameras at 10 pictures a second recording on motion: its own CPU time
//    per picture received, against one bare decode.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <ctime>
#include <vector>

#include <unistd.h>

#include "BareJpegDecode.h"
#include "CamImage.h"
#include "CamSim.h"
#include "Encoding.h"
#include "IPCamCore.h"
#include "MotionDetector.h"
#include "Scene.h"
#include "Workspace.h"

namespace {

// CPU seconds of the calling thread: the machine's other load does not count.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Camera-like pictures at quality 80: lighting gradients, a striped post,
// sensor noise that differs from picture to picture, and a bright square that
// moves a little in each.
const std::vector<std::string>& Pictures(int Width, int Height) {
  static std::map<std::pair<int, int>, std::vector<std::string>> cache;
  auto& pictures = cache[{Width, Height}];
  if (!pictures.empty()) return pictures;
  TCamImage image;
  image.SetSize(Width, Height);
  uint32_t seed = 12345;
  for (int k = 0; k < 16; ++k) {
    const int squareX = Width / 8 + k * Width / 40, squareY = Height / 3, side = Height / 6;
    for (int r = 0; r < Height; ++r) {
      uint8_t* row = image.ScanLine(Height - 1 - r);  // r counts from the top
      for (int c = 0; c < Width; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int((seed >> 24) % 13) - 6;
        int b = 60 + c * 120 / Width, g = 50 + r * 140 / Height, red = 90 + (c + r) * 80 / (Width + Height);
        if (c > Width * 2 / 3 && c < Width * 5 / 6 && r > Height / 3) red = g = b = 35 + (r / 4 % 2) * 40;
        if (c >= squareX && c < squareX + side && r >= squareY && r < squareY + side) red = g = b = 230;
        row[c * 3 + 0] = uint8_t(std::clamp(b + noise, 0, 255));
        row[c * 3 + 1] = uint8_t(std::clamp(g + noise, 0, 255));
        row[c * 3 + 2] = uint8_t(std::clamp(red + noise, 0, 255));
      }
    }
    pictures.push_back(EncodeJpegToMemory(image, 80));
  }
  return pictures;
}

void BareDecode(const std::string& Jpeg, std::vector<uint8_t>& Buffer) {
  if (!bench::BareJpegDecode(Jpeg, Buffer)) std::abort();
}

// The camera's system for the benchmark: the real clock and disk, no timer.
class TBenchEnv : public TCameraEnv {
 public:
  bool RunsTimer() const override { return false; }
};

// A window that draws the overlays when asked to paint (the copy to a screen
// is left out: there is none).
class TBenchView : public TCameraView {
 public:
  TIPCamCore* Cam = nullptr;
  void PaintNow() override { Cam->DrawOverlays(false); }
  void Invalidate() override {}
  bool Focused() const override { return false; }
  bool ControlPanelShowing() const override { return false; }
  void HideControlPanel() override {}
};

// What the reader does with a picture before it hands it over.
struct TReaderWork {
  TCamImage Image, Scaled;
  TCamFrame Prepare(const std::string& Jpeg, bool Decode, int TargetWidth, int TargetHeight,
                    bool ReducedScale = true) {
    TCamFrame frame;
    frame.Data = reinterpret_cast<const uint8_t*>(Jpeg.data());
    frame.Length = int(Jpeg.size());
    if (!IsCompleteJpeg(Jpeg.data(), Jpeg.size())) std::abort();
    GetJpegSize(Jpeg.data(), Jpeg.size(), frame.Width, frame.Height);
    if (!Decode) return frame;
    const int scale =
        ReducedScale ? JpegScaleToCover(frame.Width, frame.Height, TargetWidth, TargetHeight) : 1;
    Image.LoadFromJpeg(Jpeg.data(), Jpeg.size(), scale);
    frame.Image = frame.Handover = &Image;
    if (Image.Width() != TargetWidth || Image.Height() != TargetHeight) {
      Scaled.SetSize(TargetWidth, TargetHeight);
      Image.ResizeTo(Scaled);
      frame.Image = frame.Handover = &Scaled;
    }
    return frame;
  }
};

// The camera of one benchmark, recording into a temporary workspace.
struct TBenchCamera {
  QTemporaryDir Workspace;
  TBenchView View;
  std::unique_ptr<TIPCamCore> Cam;
  TBenchCamera(bool Live, int Width, int Height) {
    SetWorkspaceFolder(FromFsPath(Workspace.path().toStdString()));
    Cam = std::make_unique<TIPCamCore>(std::make_shared<TBenchEnv>());
    View.Cam = Cam.get();
    Cam->SetView(&View);
    Cam->SetBounds(0, 0, Width, Height);
    Cam->SetLiveVideo(Live);
    Cam->SetMotionDetection(Live);
    Cam->SetEnableRecording(true);
    Cam->DoConnect();
  }
  ~TBenchCamera() {
    Cam.reset();
    SetWorkspaceFolder("");
  }
};

// Times Road against a bare decode of the same pictures, interleaved.
template <class TRoad>
void Compare(benchmark::State& State, const std::vector<std::string>& Jpegs, TRoad&& Road,
             const char* Counter) {
  std::vector<uint8_t> buffer;
  double ours = 0, bare = 0;
  size_t k = 0;
  for (auto _ : State) {
    const std::string& jpeg = Jpegs[k++ % Jpegs.size()];
    double start = ThreadCpuSeconds();
    Road(jpeg);
    ours += ThreadCpuSeconds() - start;
    start = ThreadCpuSeconds();
    BareDecode(jpeg, buffer);
    bare += ThreadCpuSeconds() - start;
  }
  State.counters[Counter] = ours / bare;
}

void BM_LivePicture(benchmark::State& State) {
  const int w = int(State.range(0)), h = int(State.range(1));
  const int controlWidth = int(State.range(2)), controlHeight = int(State.range(3));
  TBenchCamera camera(true, controlWidth, controlHeight);
  TReaderWork reader;
  Compare(
      State, Pictures(w, h),
      [&](const std::string& Jpeg) {
        camera.Cam->DoNewFrame(reader.Prepare(Jpeg, true, controlWidth, controlHeight));
      },
      "x_decode");
  State.counters["recorded_share"] =
      double(camera.Cam->RecordFramesCount()) / double(camera.Cam->FramesCount());
}
BENCHMARK(BM_LivePicture)->Args({640, 480, 640, 480})->Args({1280, 720, 640, 480})
    ->Args({1280, 720, 1280, 720})->Unit(benchmark::kMicrosecond);

void BM_RecordOnly(benchmark::State& State) {
  const int w = int(State.range(0)), h = int(State.range(1));
  TBenchCamera camera(false, 320, 240);
  TReaderWork reader;
  Compare(
      State, Pictures(w, h),
      [&](const std::string& Jpeg) { camera.Cam->DoNewFrame(reader.Prepare(Jpeg, false, 0, 0)); },
      "x_decode");
  State.counters["recorded_share"] =
      double(camera.Cam->RecordFramesCount()) / double(camera.Cam->FramesCount());
}
BENCHMARK(BM_RecordOnly)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_TileDecode(benchmark::State& State) {
  const bool reduced = State.range(0) != 0;
  TReaderWork reader;
  Compare(
      State, Pictures(1280, 720),
      [&](const std::string& Jpeg) { reader.Prepare(Jpeg, true, 320, 240, reduced); },
      "x_full_decode");
  // The motion detector's verdicts on the moving-square camera, both ways.
  TMotionDetector full, scaled;
  TReaderWork fullReader, scaledReader;
  int motionFull = 0, motionScaled = 0, same = 0, pictures = 0;
  for (int round = 0; round < 2; ++round)
    for (const std::string& jpeg : Pictures(1280, 720)) {
      TCamImage a, b;
      a.Assign(*fullReader.Prepare(jpeg, true, 320, 240, false).Image);
      b.Assign(*scaledReader.Prepare(jpeg, true, 320, 240, true).Image);
      const bool ma = full.Analyze(&a), mb = scaled.Analyze(&b);
      motionFull += ma;
      motionScaled += mb;
      same += ma == mb;
      ++pictures;
    }
  State.counters["motion_full"] = motionFull;
  State.counters["motion_reduced"] = motionScaled;
  State.counters["verdicts_same"] = double(same) / pictures;
}
BENCHMARK(BM_TileDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// CPU seconds the process Pid has used so far (user and system).
double ProcessCpuSeconds(qint64 Pid) {
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void BM_Recorder8Cameras(benchmark::State& State) {
  constexpr int kCameras = 8;
  std::vector<std::unique_ptr<camsim::TCamSim>> sims;
  QTemporaryDir workspace;
  const QString cameras = workspace.path() + "/cfg/IPCams";
  QDir().mkpath(cameras);
  for (int i = 0; i < kCameras; ++i) {
    camsim::TCamSimOptions options;
    options.Width = 1280;
    options.Height = 720;
    options.Quality = 80;
    options.Fps = 10;
    options.StillPictures = 30;  // motion comes and goes
    sims.push_back(std::make_unique<camsim::TCamSim>(options));
    if (!sims.back()->Start()) std::abort();
    std::ofstream file((cameras + "/Cam" + QString::number(i) + ".cam").toStdString());
    file << "[Connection]\r\nHost=127.0.0.1\r\nPort=" << sims.back()->Port()
         << "\r\nBasicAuthorization=0\r\n[MotionDetector]\r\nMotionDetection=1\r\n"
         << "[Recording]\r\nEnableRecording=1\r\n";
  }
  const std::string picture = Pictures(1280, 720)[0];
  std::vector<uint8_t> buffer;
  for (auto _ : State) {
    QProcess recorder;
    recorder.start(KX_RECORDER_PATH, {"--workspace", workspace.path(), "--status-seconds", "0"});
    if (!recorder.waitForStarted()) std::abort();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // connected and settled
    int sentBefore = 0;
    for (const auto& sim : sims) sentBefore += sim->PicturesSent();
    const double cpuBefore = ProcessCpuSeconds(recorder.processId());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double cpu = ProcessCpuSeconds(recorder.processId()) - cpuBefore;
    int sent = -sentBefore;
    for (const auto& sim : sims) sent += sim->PicturesSent();
    recorder.terminate();
    recorder.waitForFinished(20000);
    // One bare decode of a 1280 x 720 picture, on average.
    double decode = 0;
    for (int i = 0; i < 20; ++i) {
      const double start = ThreadCpuSeconds();
      BareDecode(picture, buffer);
      decode += (ThreadCpuSeconds() - start) / 20;
    }
    State.counters["pictures_per_s"] = sent / 10.0;
    State.counters["cpu_share"] = cpu / 10.0;
    State.counters["x_decode"] = (cpu / std::max(sent, 1)) / decode;
  }
  for (auto& sim : sims) sim->Stop();
}
BENCHMARK(BM_Recorder8Cameras)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Captions need fonts: a GUI application on the offscreen platform.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
