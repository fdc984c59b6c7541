#include "ScreenPixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

TEST(ScreenPixels, ExpandBgrRowMakesOpaqueScreenPixelsOfEveryRowLength) {
  // Lengths around the four-pixel steps and their tail; the source holds the
  // pixels and the one byte beyond that a row allows, no more (a checking
  // build reports any read past it).
  for (int count = 0; count <= 41; ++count) {
    auto source = std::make_unique<uint8_t[]>(size_t(count) * 3 + 1);
    for (int i = 0; i < count * 3 + 1; ++i) source[size_t(i)] = uint8_t(i * 37 + 11);
    std::vector<uint32_t> dest(size_t(count) + 1, 0x12345678u);
    ExpandBgrRow(source.get(), dest.data(), count);
    for (int c = 0; c < count; ++c) {
      const uint8_t* pixel = source.get() + c * 3;
      ASSERT_EQ(dest[size_t(c)], 0xFF000000u | uint32_t(pixel[2]) << 16 | uint32_t(pixel[1]) << 8 | pixel[0])
          << count << " pixels, pixel " << c;
    }
    EXPECT_EQ(dest[size_t(count)], 0x12345678u) << count << " pixels: nothing written past the row";
  }
}

}  // namespace
