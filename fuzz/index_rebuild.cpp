// The index rebuild over a data file; the first byte chooses the block size,
// so that frame ends split between blocks are tried. The rebuilt index is then
// read back with the scene reader.
#include "FuzzSupport.h"
#include "IndexRebuild.h"
#include "SceneReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const std::string data = kxfuzz::WriteTemp("rebuild.jpg", kxfuzz::AsText(Data + 1, Size - 1));
  const std::string index = kxfuzz::TempFolder() + "rebuild.idx";
  TIndexRebuildOptions options;
  options.Overwrite = true;
  options.BlockSize = 2 + Data[0] % 64;
  options.Clock = [] { return TDateTime(46000); };
  const TIndexRebuildResult result = RebuildSceneIndex(data, index, options);
  if (result.Status != TIndexRebuildStatus::Ok) return 0;
  TSceneReader reader;
  if (reader.Open(data, index) != TSceneOpenResult::Ok) __builtin_trap();
  // Every record found is a frame end, so every frame between two records reads.
  const std::int64_t frames = reader.FrameCount();
  if (frames < result.Records - 1) __builtin_trap();
  std::string buffer;
  for (std::int64_t k = 1; k <= std::min<std::int64_t>(frames, 256); ++k)
    if (!reader.ReadFrame(k, buffer)) __builtin_trap();
  return 0;
}
