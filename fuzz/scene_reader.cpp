// The scene reader over a data file and its index, both cut from one input
// (the first two bytes give the index's length), with every frame's bytes and
// metadata, and the frame metadata parsing on the whole input.
#include "ArchiveFormat.h"
#include "FuzzSupport.h"
#include "SceneReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view input = kxfuzz::AsText(Data, Size);
  (void)ParseFrameMetadata(input);
  (void)JpegImageLength(input);
  if (Size < 2) return 0;
  const size_t indexLength = std::min<size_t>((Data[0] << 8 | Data[1]), Size - 2);
  const std::string index = kxfuzz::WriteTemp("scene.idx", input.substr(2, indexLength));
  const std::string data = kxfuzz::WriteTemp("scene.jpg", input.substr(2 + indexLength));
  TSceneReader reader;
  if (reader.Open(data, index) != TSceneOpenResult::Ok) return 0;
  const std::int64_t frames = reader.FrameCount();
  std::string buffer;
  for (std::int64_t k = 0; k <= std::min<std::int64_t>(frames + 1, 256); ++k) {
    TDateTime time = 0;
    (void)reader.ReadFrame(k, buffer, &time);
    TFrameMetadata metadata;
    (void)reader.ReadMetadata(k, metadata);
    TIndexRecord record;
    (void)reader.ReadRecord(k, record);
  }
  return 0;
}
