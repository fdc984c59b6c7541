#include "JpegCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// A progressive picture keeps all its coefficients while it decodes. The codec
// refuses a demand beyond its memory limit in Start, before allocating it, even
// where no caller checked the header: this 138-byte file claims 16384 x 16384
// (1.5 GB of coefficients) and once cost 2.3 GB and seconds.
TEST(TJpegDecoder, ProgressivePictureBeyondTheMemoryLimitFailsInStart) {
  const std::string Jpeg = kxtest::ReadTestData("findings/huge-progressive-444.jpg");
  ASSERT_FALSE(Jpeg.empty());
  TJpegDecoder Decoder(reinterpret_cast<const uint8_t*>(Jpeg.data()), Jpeg.size());
  ASSERT_TRUE(Decoder.ReadHeader());
  EXPECT_EQ(Decoder.Width(), 16384);
  const long long Peak = kxtest::PeakResidentBytes();
  EXPECT_FALSE(Decoder.Start());
  EXPECT_LT(kxtest::PeakResidentBytes() - Peak, 64LL << 20);
  std::vector<uint8_t> Row(16384 * 3);
  EXPECT_FALSE(Decoder.DecodeBgr(Row.data(), 0));  // the failed context refuses further steps
}

}  // namespace
