// JPEG loading and the JPEG header helpers. The first byte chooses the decoding
// scale (1, 2, 4 or 8).
#include "CamImage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  kxfuzz::EnsureApplication();
  const int scale = 1 << (Data[0] & 3);
  ++Data;
  --Size;
  (void)IsCompleteJpeg(Data, Size);
  int width = 0, height = 0;
  if (GetJpegSize(Data, Size, width, height)) (void)JpegScaleToCover(width, height, 160, 120);
  static TCamImage image;
  (void)image.LoadFromJpeg(Data, Size, scale);
  return 0;
}
