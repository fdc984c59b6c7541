#include "ScreenPixels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KX_SCREEN_PIXELS_SSSE3 1
#endif

namespace {

void ExpandPlain(const uint8_t* Source, uint32_t* Dest, int Count) {
  // A pixel is read as a 4-byte word whose last byte the alpha replaces.
  for (int c = 0; c < Count; ++c, Source += 3) {
    uint32_t Pixel;
    std::memcpy(&Pixel, Source, 4);
    Dest[c] = Pixel | 0xFF000000u;
  }
}

#ifdef KX_SCREEN_PIXELS_SSSE3
// Four pixels a step: 16 bytes read, 12 used, spread to 16 with one shuffle;
// the pixels done. Inlined into each caller, so that it takes the caller's
// instruction encoding: a wide loop followed by a call in the older one stalls.
__attribute__((target("ssse3"), always_inline)) inline int ExpandFours(const uint8_t* Source, uint32_t* Dest,
                                                                       int Count) {
  const __m128i Spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i Alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int c = 0;
  // Stops while a fifth pixel follows, so no read goes further than the plain loop's.
  for (; c + 5 <= Count; c += 4) {
    const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 3 * c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + c), _mm_or_si128(_mm_shuffle_epi8(Bytes, Spread), Alpha));
  }
  return c;
}

// Half the time of the plain loop on a 1280 x 720 picture, most of what is
// left being memory traffic.
__attribute__((target("ssse3"))) void ExpandSsse3(const uint8_t* Source, uint32_t* Dest, int Count) {
  const int c = ExpandFours(Source, Dest, Count);
  ExpandPlain(Source + 3 * c, Dest + c, Count - c);
}

// Eight pixels a step, four in each half of the register (a shuffle does not
// cross the halves), then as above. A window's paint of a 1280 x 720 picture
// takes about a fifth less time than with four a step.
__attribute__((target("avx2"))) void ExpandAvx2(const uint8_t* Source, uint32_t* Dest, int Count) {
  const __m256i Spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i Alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int c = 0;
  // The upper half reads 16 bytes from the fifth pixel on: stops while a ninth
  // pixel follows, so no read goes further than the plain loop's.
  for (; c + 9 <= Count; c += 8) {
    const __m256i Bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(Source + 3 * c + 12),
                                              reinterpret_cast<const __m128i*>(Source + 3 * c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + c),
                        _mm256_or_si256(_mm256_shuffle_epi8(Bytes, Spread), Alpha));
  }
  c += ExpandFours(Source + 3 * c, Dest + c, Count - c);
  ExpandPlain(Source + 3 * c, Dest + c, Count - c);
}
#endif

using TExpand = void (*)(const uint8_t*, uint32_t*, int);

TExpand ChooseExpand() {
#ifdef KX_SCREEN_PIXELS_SSSE3
  if (__builtin_cpu_supports("avx2")) return ExpandAvx2;
  if (__builtin_cpu_supports("ssse3")) return ExpandSsse3;
#endif
  return ExpandPlain;
}

}  // namespace

void ExpandBgrRow(const uint8_t* Source, uint32_t* Dest, int Count) {
  static const TExpand Expand = ChooseExpand();
  Expand(Source, Dest, Count);
}
