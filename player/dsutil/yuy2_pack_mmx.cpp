// Built with -mmmx.
#include <mmintrin.h>

#include <cstring>

#include "simd_routines.h"

namespace {

// Copying through an integer reads exactly four bytes at any alignment.
inline __m64 Load4Bytes(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si64(word);
}

// (a + b + 1) / 2 of four bytes, as the SSE2 form's average.
inline __m64 AverageUp4(const uint8_t* a, const uint8_t* b) {
  const __m64 zero = _mm_setzero_si64();
  // The bytes are widened to 16 bits first, because 255 + 255 + 1 = 511 does not fit in eight.
  const __m64 sum = _mm_add_pi16(_mm_unpacklo_pi8(Load4Bytes(a), zero), _mm_unpacklo_pi8(Load4Bytes(b), zero));
  return _mm_packs_pu16(_mm_srli_pi16(_mm_add_pi16(sum, _mm_set1_pi16(1)), 1), zero);
}

}  // namespace

namespace simd {

void I420ToYuy2RowMmx(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* u2,
                      const uint8_t* v2, int w) {
  // Each step handles eight pixels with no tail, so w must be a multiple of 8; a w of 12 would
  // read and write 16 pixels. The MMX state is left set for the caller to clear.
  for (int x = 0; x < w; x += 8) {
    __m64 luma;
    std::memcpy(&luma, y + x, 8);
    const int c = x / 2;
    const __m64 us = u2 ? AverageUp4(u + c, u2 + c) : Load4Bytes(u + c);
    const __m64 vs = v2 ? AverageUp4(v + c, v2 + c) : Load4Bytes(v + c);
    const __m64 uv = _mm_unpacklo_pi8(us, vs);
    const __m64 lo = _mm_unpacklo_pi8(luma, uv);
    const __m64 hi = _mm_unpackhi_pi8(luma, uv);
    std::memcpy(dst + 2 * x, &lo, 8);
    std::memcpy(dst + 2 * x + 8, &hi, 8);
  }
}

}  // namespace simd
