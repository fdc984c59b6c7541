// Scene file speed, each figure a ratio against a baseline timed in the same
// iterations (interleaved, so machine load hits both alike):
//  - TScene::WriteFrame of a 1280x720 camera JPEG (about 100 KB) against
//    plain write calls of the same bytes: the finished frame record to the
//    data file and its 16-byte record to the index file ("x_write"; target at
//    most 1.2);
//  - TSceneReader::ReadFrame of frame k of a 100,000-frame scene against one
//    plain pread of the same bytes at an offset known beforehand ("x_pread"),
//    for the first, middle and last frames and for frames picked at random,
//    with the read calls per frame counted ("reads"; target at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ArchiveFormat.h"
#include "JpegCodec.h"
#include "Scene.h"
#include "SceneReader.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

// A picture with gradients, edges and a little noise, encoded at the highest
// quality that keeps it near TargetBytes.
std::string PictureJpeg(int Width, int Height, std::size_t TargetBytes) {
  std::vector<uint8_t> pixels(std::size_t(Width) * Height * 3);
  uint32_t seed = 12345;
  for (int r = 0; r < Height; ++r)
    for (int c = 0; c < Width; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) % 9) - 4;
      uint8_t* p = &pixels[(std::size_t(r) * Width + c) * 3];
      const bool post = (c / 64 + r / 48) % 5 == 0;
      p[0] = static_cast<uint8_t>(std::clamp(60 + c * 120 / Width + noise + (post ? 90 : 0), 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(50 + r * 140 / Height + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(90 + (c + r) * 80 / (Width + Height) + noise, 0, 255));
    }
  std::string jpeg;
  for (int quality = 95; quality >= 30; quality -= 2) {
    jpeg = EncodeJpegBgr(pixels.data(), Width * 3, Width, Height, quality);
    if (jpeg.size() <= TargetBytes) break;
  }
  if (jpeg.empty()) std::abort();
  return jpeg;
}

// A folder of its own below the system's temporary folder, removed at the end.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-archive-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    FPath = pattern;
  }
  ~TTempFolder() { std::filesystem::remove_all(FPath); }
  std::string File(const char* Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

const TDateTime kStart = EncodeDateTime(2026, 5, 14, 10, 0, 0, 0);

void BM_WriteFrame_1280x720(benchmark::State& State) {
  const std::string jpeg = PictureJpeg(1280, 720, 100 * 1024);
  TTempFolder folder;
  const std::string dataPath = folder.File("scene.dat"), indexPath = folder.File("scene.idx");
  // The baseline writes the very bytes the scene writes.
  const std::string record = jpeg.substr(0, 2) +
                             BuildMetadataSegment(BuildMetadataText(true, "", kOrientationNormal, kStart)) +
                             jpeg.substr(2);
  unsigned char indexRecord[kIndexRecordSize];
  EncodeIndexRecord({kStart, 0}, indexRecord);
  const std::string plainDataPath = folder.File("plain.dat"), plainIndexPath = folder.File("plain.idx");
  std::unique_ptr<TScene> scene;
  int plainData = -1, plainIndex = -1;
  // Both sides start on new files every so many frames, alike, so the run
  // stays within a few hundred megabytes of page cache.
  auto startFiles = [&] {
    scene.reset();
    if (plainData >= 0) ::close(plainData);
    if (plainIndex >= 0) ::close(plainIndex);
    for (const auto& path : {dataPath, indexPath, plainDataPath, plainIndexPath}) std::filesystem::remove(path);
    scene = std::make_unique<TScene>(dataPath, indexPath);
    plainData = ::open(plainDataPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    plainIndex = ::open(plainIndexPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (plainData < 0 || plainIndex < 0) std::abort();
  };
  startFiles();
  constexpr int kFramesPerFile = 1000;
  double ours = 0, plain = 0;
  bool oursFirst = true;
  std::int64_t frames = 0;
  for (auto _ : State) {
    if (frames > 0 && frames % kFramesPerFile == 0) {
      State.PauseTiming();
      startFiles();
      State.ResumeTiming();
    }
    for (int pass = 0; pass < 2; ++pass) {
      const auto start = Clock::now();
      if ((pass == 0) == oursFirst) {
        if (!scene->WriteFrame(jpeg.data(), jpeg.size(), kStart)) std::abort();
        ours += Seconds(Clock::now() - start);
      } else {
        if (::write(plainData, record.data(), record.size()) != static_cast<ssize_t>(record.size()) ||
            ::write(plainIndex, indexRecord, sizeof(indexRecord)) != static_cast<ssize_t>(sizeof(indexRecord)))
          std::abort();
        plain += Seconds(Clock::now() - start);
      }
    }
    oursFirst = !oursFirst;
    ++frames;
  }
  ::close(plainData);
  ::close(plainIndex);
  // What the metadata costs of the writer's time: building text and segment.
  constexpr int kMetadataRounds = 2000;
  const auto metadataStart = Clock::now();
  for (int i = 0; i < kMetadataRounds; ++i)
    benchmark::DoNotOptimize(BuildMetadataSegment(BuildMetadataText(true, "", kOrientationNormal, kStart + i)));
  State.counters["us_metadata"] = Seconds(Clock::now() - metadataStart) * 1e6 / kMetadataRounds;
  State.counters["x_write"] = ours / plain;
  State.counters["frame_KB"] = static_cast<double>(jpeg.size()) / 1024;
  State.counters["us_ours"] = ours * 1e6 / static_cast<double>(State.iterations());
  State.counters["us_plain"] = plain * 1e6 / static_cast<double>(State.iterations());
}
BENCHMARK(BM_WriteFrame_1280x720)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// One 100,000-frame scene for all reading benchmarks, written once by TScene.
// Its frames are small pictures, so the scene takes about 100 MB on disk.
constexpr std::int64_t kSceneFrames = 100000;

struct TBigScene {
  TTempFolder Folder;
  std::string DataPath = Folder.File("big.dat");
  std::vector<std::int64_t> Offsets;  // where each frame record starts, kept aside for the baseline
  std::vector<std::int64_t> Lengths;
  TBigScene() {
    std::vector<std::string> jpegs;
    for (int i = 0; i < 7; ++i) jpegs.push_back(PictureJpeg(32 + 8 * i, 24, 4096));
    TScene scene(DataPath, SceneIndexFileName(DataPath));
    for (std::int64_t i = 0; i < kSceneFrames; ++i) {
      const std::string& jpeg = jpegs[i % jpegs.size()];
      const std::int64_t before = scene.DataSize();
      if (!scene.WriteFrame(jpeg.data(), jpeg.size(), kStart + double(i) / kSecsPerDay)) std::abort();
      Offsets.push_back(before);
      Lengths.push_back(scene.DataSize() - before);
    }
  }
};

TBigScene& BigScene() {
  static TBigScene scene;
  return scene;
}

// Range(0): 0 = random frames, else the frame number.
void BM_ReadFrame_Of100kScene(benchmark::State& State) {
  TBigScene& big = BigScene();
  TSceneReader reader;
  if (reader.Open(big.DataPath) != TSceneOpenResult::Ok || reader.FrameCount() != kSceneFrames) std::abort();
  const int plainFd = ::open(big.DataPath.c_str(), O_RDONLY);
  std::string buffer, plainBuffer;
  uint32_t seed = 777;
  double ours = 0, plain = 0;
  std::uint64_t reads = 0;
  std::uint64_t maxReads = 0;
  bool oursFirst = true;
  for (auto _ : State) {
    std::int64_t k = State.range(0);
    if (k == 0) {
      seed = seed * 1664525u + 1013904223u;
      k = 1 + static_cast<std::int64_t>(seed % kSceneFrames);
    }
    for (int pass = 0; pass < 2; ++pass) {
      const auto start = Clock::now();
      if ((pass == 0) == oursFirst) {
        const std::uint64_t before = reader.ReadCalls();
        if (!reader.ReadFrame(k, buffer)) std::abort();
        ours += Seconds(Clock::now() - start);
        const std::uint64_t used = reader.ReadCalls() - before;
        reads += used;
        maxReads = std::max(maxReads, used);
      } else {
        const auto length = static_cast<std::size_t>(big.Lengths[k - 1]);
        plainBuffer.resize(length);
        if (::pread(plainFd, plainBuffer.data(), length, big.Offsets[k - 1]) != static_cast<ssize_t>(length))
          std::abort();
        plain += Seconds(Clock::now() - start);
      }
    }
    oursFirst = !oursFirst;
    benchmark::DoNotOptimize(buffer.data());
  }
  ::close(plainFd);
  State.counters["x_pread"] = ours / plain;
  State.counters["reads"] = static_cast<double>(reads) / static_cast<double>(State.iterations());
  State.counters["max_reads"] = static_cast<double>(maxReads);
  State.counters["us_ours"] = ours * 1e6 / static_cast<double>(State.iterations());
}
BENCHMARK(BM_ReadFrame_Of100kScene)
    ->ArgName("k")
    ->Arg(1)
    ->Arg(kSceneFrames / 2)
    ->Arg(kSceneFrames - 1)
    ->Arg(kSceneFrames)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
