// Built with -mmmx.
#include <mmintrin.h>

#include <cstring>

#include "simd_routines.h"

namespace {

inline __m64 Load8(const uint8_t* p) {
  __m64 q;
  // Copying through memcpy lets p have any alignment, but eight bytes must be readable there.
  std::memcpy(&q, p, 8);
  return q;
}

inline void Store8(uint8_t* p, __m64 q) {
  std::memcpy(p, &q, 8);
}

}  // namespace

namespace simd {

void BlendRowMmx(uint8_t* dst, const uint8_t* above, const uint8_t* row, const uint8_t* below, int bytes) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 two = _mm_set1_pi16(2);
  int x = 0;
  for (; x + 8 <= bytes; x += 8) {
    const __m64 a = Load8(above + x), b = Load8(row + x), c = Load8(below + x);
    // Widening to 16 bits leaves room for the sum, at most 4 * 255 + 2 = 1022. Bytes 10, 20 and 31
    // give 10 + 40 + 31 + 2 = 83, and 83 >> 2 = 20.
    const __m64 lo = _mm_add_pi16(_mm_add_pi16(_mm_unpacklo_pi8(a, zero), _mm_unpacklo_pi8(c, zero)),
                                  _mm_add_pi16(_mm_slli_pi16(_mm_unpacklo_pi8(b, zero), 1), two));
    const __m64 hi = _mm_add_pi16(_mm_add_pi16(_mm_unpackhi_pi8(a, zero), _mm_unpackhi_pi8(c, zero)),
                                  _mm_add_pi16(_mm_slli_pi16(_mm_unpackhi_pi8(b, zero), 1), two));
    // After the shift no word exceeds 255, so the saturating pack alters no value; lo fills the
    // first four bytes and hi the last four.
    Store8(dst + x, _mm_packs_pu16(_mm_srli_pi16(lo, 2), _mm_srli_pi16(hi, 2)));
  }
  // Same formula for the last bytes % 8: a 20-byte row takes two vector steps and leaves four
  // bytes here.
  for (; x < bytes; ++x) dst[x] = static_cast<uint8_t>((above[x] + 2 * row[x] + below[x] + 2) >> 2);
}

void AverageRowUpMmx(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes) {
  const __m64 zero = _mm_setzero_si64();
  const __m64 one = _mm_set1_pi16(1);
  int x = 0;
  for (; x + 8 <= bytes; x += 8) {
    const __m64 p = Load8(a + x), q = Load8(b + x);
    // The added 1 rounds halves up: 10 and 13 give 24 >> 1 = 12.
    const __m64 lo = _mm_add_pi16(_mm_add_pi16(_mm_unpacklo_pi8(p, zero), _mm_unpacklo_pi8(q, zero)), one);
    const __m64 hi = _mm_add_pi16(_mm_add_pi16(_mm_unpackhi_pi8(p, zero), _mm_unpackhi_pi8(q, zero)), one);
    Store8(dst + x, _mm_packs_pu16(_mm_srli_pi16(lo, 1), _mm_srli_pi16(hi, 1)));
  }
  for (; x < bytes; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

void AverageRowDownMmx(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes) {
  // Halving first keeps the sum in a byte: a/2 + b/2 + (a & b & 1) = (a + b) / 2.
  const __m64 low7 = _mm_set1_pi8(0x7F);
  const __m64 ones = _mm_set1_pi8(1);
  int x = 0;
  for (; x + 8 <= bytes; x += 8) {
    const __m64 p = Load8(a + x), q = Load8(b + x);
    // MMX has no byte shift, so the word shift moves the upper byte's lowest bit into the lower
    // byte's top bit; low7 clears it. Word 0x0102 becomes 0x0081, then 0x0001.
    const __m64 halves = _mm_add_pi8(_mm_and_si64(_mm_srli_pi16(p, 1), low7), _mm_and_si64(_mm_srli_pi16(q, 1), low7));
    // Two odd inputs lose a half each, and this restores the 1: 7 and 9 give 3 + 4 + 1 = 8.
    Store8(dst + x, _mm_add_pi8(halves, _mm_and_si64(_mm_and_si64(p, q), ones)));
  }
  for (; x < bytes; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

}  // namespace simd
