// Camera image speed, each figure a ratio against a baseline timed in the same
// iterations (interleaved, so machine load hits both alike):
//  - LoadFromJpeg against a bare libjpeg-turbo decode of the same bytes into a
//    plain buffer ("x_bare"; target at most 1.05);
//  - ResizeTo 1280x720 -> 640x360, MirrorHorizontal, FlipVertical and Rotate at
//    1280x720 against one 1280x720 decode ("x_decode"; ResizeTo target below 0.10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BareJpegDecode.h"
#include "CamImage.h"

namespace {

using Clock = std::chrono::steady_clock;

// A camera-like picture: smooth lighting gradients, a few objects with edges,
// and sensor noise, encoded at quality 80.
std::string CameraJpeg(int Width, int Height) {
  static std::map<std::pair<int, int>, std::string> Cache;
  auto& Cached = Cache[{Width, Height}];
  if (!Cached.empty()) return Cached;
  TCamImage Image;
  Image.SetSize(Width, Height);
  uint32_t Seed = 12345;
  for (int r = 0; r < Height; ++r) {
    uint8_t* Row = Image.ScanLine(r);
    for (int c = 0; c < Width; ++c) {
      Seed = Seed * 1664525u + 1013904223u;
      const int Noise = static_cast<int>((Seed >> 24) % 17) - 8;
      int B = 60 + c * 120 / Width, G = 50 + r * 140 / Height, R = 90 + (c + r) * 80 / (Width + Height);
      const int Dx = c - Width / 3, Dy = r - Height / 2;
      if (Dx * Dx + Dy * Dy < (Height / 5) * (Height / 5)) { R = 200; G = 70; B = 40; }     // a round object
      if (c > Width * 2 / 3 && c < Width * 5 / 6 && r < Height * 3 / 5) { R = G = B = 35 + (r / 4 % 2) * 40; }  // a striped post
      Row[c * 3 + 0] = static_cast<uint8_t>(std::clamp(B + Noise, 0, 255));
      Row[c * 3 + 1] = static_cast<uint8_t>(std::clamp(G + Noise, 0, 255));
      Row[c * 3 + 2] = static_cast<uint8_t>(std::clamp(R + Noise, 0, 255));
    }
  }
  // A caption-like strip of sharp white marks at the top.
  for (int r = Height - 24; r < Height - 8; ++r)
    for (int c = 8; c < Width / 3; ++c)
      if ((c / 3 + r / 4) % 3 == 0) std::memset(Image.ScanLine(r) + c * 3, 255, 3);
  Cached = EncodeJpegToMemory(Image, 80);
  return Cached;
}

void BareDecode(const std::string& Jpeg, std::vector<uint8_t>& Buffer) {
  if (!bench::BareJpegDecode(Jpeg, Buffer)) std::abort();  // the benchmark's own pictures never fail
}

double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

void BM_LoadFromJpeg(benchmark::State& State) {
  const std::string Jpeg = CameraJpeg(static_cast<int>(State.range(0)), static_cast<int>(State.range(1)));
  std::vector<uint8_t> Buffer;
  TCamImage Image;
  BareDecode(Jpeg, Buffer);
  Image.LoadFromJpeg(Jpeg.data(), Jpeg.size());
  double Ours = 0, Bare = 0;
  bool OursFirst = true;
  for (auto _ : State) {
    for (int Pass = 0; Pass < 2; ++Pass) {
      const auto Start = Clock::now();
      if ((Pass == 0) == OursFirst) {
        Image.LoadFromJpeg(Jpeg.data(), Jpeg.size());
        Ours += Seconds(Clock::now() - Start);
      } else {
        BareDecode(Jpeg, Buffer);
        Bare += Seconds(Clock::now() - Start);
      }
    }
    OursFirst = !OursFirst;
    benchmark::DoNotOptimize(Image.Bits());
  }
  State.counters["x_bare"] = Ours / Bare;
  State.counters["ms_ours"] = Ours * 1000 / static_cast<double>(State.iterations());
  State.counters["ms_bare"] = Bare * 1000 / static_cast<double>(State.iterations());
}
BENCHMARK(BM_LoadFromJpeg)->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Times Operation on a 1280x720 picture against one decode of that picture.
// As in the frame reader, each operation runs right after the picture was
// decoded into the image (LoadFromJpeg is the baseline, within a few per cent
// of the bare decode above). With Cold, the baseline is a bare decode into
// another buffer after the operation, so the operation finds the picture out
// of the caches: its worst case.
template <typename TOperation>
void AgainstDecode(benchmark::State& State, bool Cold, TOperation Operation) {
  const std::string Jpeg = CameraJpeg(1280, 720);
  std::vector<uint8_t> Buffer;
  TCamImage Image;
  Image.LoadFromJpeg(Jpeg.data(), Jpeg.size());
  double Ours = 0, Decode = 0;
  for (auto _ : State) {
    auto Start = Clock::now();
    if (!Cold) {
      Image.LoadFromJpeg(Jpeg.data(), Jpeg.size());
      Decode += Seconds(Clock::now() - Start);
      Start = Clock::now();
    }
    Operation(Image);
    Ours += Seconds(Clock::now() - Start);
    if (Cold) {
      Start = Clock::now();
      BareDecode(Jpeg, Buffer);
      Decode += Seconds(Clock::now() - Start);
    }
    benchmark::DoNotOptimize(Image.Bits());
  }
  State.counters["x_decode"] = Ours / Decode;
  State.counters["ms_op"] = Ours * 1000 / static_cast<double>(State.iterations());
}

void BM_ResizeTo_1280x720_to_640x360(benchmark::State& State) {
  TCamImage Target;
  Target.SetSize(640, 360);
  AgainstDecode(State, State.range(0) != 0, [&](TCamImage& Image) { Image.ResizeTo(Target); });
}
BENCHMARK(BM_ResizeTo_1280x720_to_640x360)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MirrorHorizontal_1280x720(benchmark::State& State) {
  AgainstDecode(State, false, [](TCamImage& Image) { Image.MirrorHorizontal(); });
}
BENCHMARK(BM_MirrorHorizontal_1280x720)->Unit(benchmark::kMillisecond);

void BM_FlipVertical_1280x720(benchmark::State& State) {
  AgainstDecode(State, false, [](TCamImage& Image) { Image.FlipVertical(); });
}
BENCHMARK(BM_FlipVertical_1280x720)->Unit(benchmark::kMillisecond);

void BM_Rotate_1280x720(benchmark::State& State) {
  AgainstDecode(State, false, [](TCamImage& Image) { Image.Rotate(640, 360, 15.0); });
}
BENCHMARK(BM_Rotate_1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
