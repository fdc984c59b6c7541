// BMP loading (every depth, bit fields, run-length coding, both row orders).
#include "CamImage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  kxfuzz::EnsureApplication();
  static TCamImage image;
  (void)image.LoadFromBmpFile(kxfuzz::WriteTemp("fuzz.bmp", kxfuzz::AsText(Data, Size)));
  return 0;
}
