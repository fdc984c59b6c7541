// Motion detector speed against the memory floor: a plain sum over every byte
// of the same picture, timed in the same iterations (interleaved). "x_floor" is
// Analyze's time over the floor's (target at most 1.5 with drawing off);
// "allocs_per_frame" counts heap allocations inside Analyze (target 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CamImage.h"
#include "MotionDetector.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// Counts every allocation of the program, so the benchmark can tell whether
// Analyze allocates.
void* operator new(std::size_t Size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* Block = std::malloc(Size == 0 ? 1 : Size)) return Block;
  throw std::bad_alloc();
}
void operator delete(void* Block) noexcept { std::free(Block); }
void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }

namespace {

using Clock = std::chrono::steady_clock;

// A noisy camera-like picture; Shift moves a bright object so that cells change
// between the two frames of a pair.
void CameraPicture(TCamImage& Picture, int Width, int Height, int Shift) {
  Picture.SetSize(Width, Height);
  uint32_t Seed = 777;
  for (int r = 0; r < Height; ++r) {
    uint8_t* Row = Picture.ScanLine(r);
    for (int c = 0; c < Width; ++c) {
      Seed = Seed * 1664525u + 1013904223u;
      const int Noise = static_cast<int>((Seed >> 24) % 9) - 4;
      int Level = 70 + (c * 90) / Width + (r * 40) / Height + Noise;
      const int Dx = c - (Width / 4 + Shift), Dy = r - Height / 2;
      if (Dx * Dx + Dy * Dy < (Height / 6) * (Height / 6)) Level = 220 + Noise;
      Row[c * 3 + 0] = static_cast<uint8_t>(Level);
      Row[c * 3 + 1] = static_cast<uint8_t>(Level + 5);
      Row[c * 3 + 2] = static_cast<uint8_t>(Level - 5);
    }
  }
}

// The floor: every byte of the picture read once and summed.
uint64_t SumEveryByte(const TCamImage& Picture) {
  const size_t Count = static_cast<size_t>(Picture.Width()) * 3;
  uint64_t Total = 0;
  for (int r = 0; r < Picture.Height(); ++r) {
    const uint8_t* Row = Picture.ScanLine(r);
    size_t j = 0;
#if defined(__SSE2__)
    __m128i Sums = _mm_setzero_si128();
    for (; j + 16 <= Count; j += 16) {
      Sums = _mm_add_epi64(Sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + j)),
                                              _mm_setzero_si128()));
    }
    Total += static_cast<uint64_t>(_mm_cvtsi128_si64(Sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(Sums, Sums)));
#endif
    for (; j < Count; ++j) Total += Row[j];
  }
  return Total;
}

double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

void BM_Analyze(benchmark::State& State) {
  const int Width = static_cast<int>(State.range(0)), Height = static_cast<int>(State.range(1));
  const bool Drawing = State.range(2) != 0;
  TCamImage Frames[2];
  CameraPicture(Frames[0], Width, Height, 0);
  CameraPicture(Frames[1], Width, Height, Width / 10);
  // A fixed clock: the benchmark measures the analysis, not the time of day.
  TMotionDetector Detector(TMotionDetectorKind::Camera, [] { return 46000.5; });
  Detector.SetColumns(64);
  Detector.SetRows(48);
  Detector.SetShowMotionInfo(Drawing);
  Detector.Analyze(&Frames[0]);
  double Ours = 0, Floor = 0;
  long Allocations = 0;
  int Frame = 0;
  for (auto _ : State) {
    // Each picture is first read by one side and then by the other, taking
    // turns, so neither side always finds it in the cache.
    TCamImage& Picture = Frames[Frame & 1];
    const bool FloorFirst = (Frame++ & 2) != 0;
    for (int Pass = 0; Pass < 2; ++Pass) {
      const auto Start = Clock::now();
      if ((Pass == 0) == FloorFirst) {
        benchmark::DoNotOptimize(SumEveryByte(Picture));
        Floor += Seconds(Clock::now() - Start);
      } else {
        const long Before = gAllocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(Detector.Analyze(&Picture));
        Allocations += gAllocations.load(std::memory_order_relaxed) - Before;
        Ours += Seconds(Clock::now() - Start);
      }
    }
  }
  const double Iterations = static_cast<double>(State.iterations());
  State.counters["x_floor"] = Ours / Floor;
  State.counters["ms_analyze"] = Ours * 1000 / Iterations;
  State.counters["ms_floor"] = Floor * 1000 / Iterations;
  State.counters["allocs_per_frame"] = static_cast<double>(Allocations) / Iterations;
  State.counters["moving_cells_pct"] = Detector.Intensity();
}
BENCHMARK(BM_Analyze)
    ->ArgNames({"w", "h", "drawing"})
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
