// Built with -msse2.
#include <emmintrin.h>

#include "simd_routines.h"

namespace {

// p must be 16-byte aligned, or the load faults. The loops step by 16, so it is enough that each
// source row starts aligned; Store puts no such demand on dst.
inline __m128i LoadAligned(const uint8_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

namespace simd {

void BlendRowSse2(uint8_t* dst, const uint8_t* above, const uint8_t* row, const uint8_t* below, int bytes) {
  const __m128i one = _mm_set1_epi8(1);
  int x = 0;
  for (; x + 16 <= bytes; x += 16) {
    const __m128i b = LoadAligned(row + x);
    // With 10, 20 and 31, upper is 15 and lower is 26; the last average then gives (14 + 26 + 1)
    // >> 1 = 20.
    const __m128i upper = _mm_avg_epu8(LoadAligned(above + x), b);
    const __m128i lower = _mm_avg_epu8(b, LoadAligned(below + x));
    // Taking 1 off the first average offsets the second rounding up.
    Store(dst + x, _mm_avg_epu8(_mm_subs_epu8(upper, one), lower));
  }
  for (; x < bytes; ++x) {
    // The scalar tail rounds both averages up and the final one down, so no 1 is subtracted here.
    const int upper = (above[x] + row[x] + 1) >> 1;
    const int lower = (row[x] + below[x] + 1) >> 1;
    dst[x] = static_cast<uint8_t>((upper + lower) >> 1);
  }
}

void AverageRowUpSse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes) {
  int x = 0;
  for (; x + 16 <= bytes; x += 16) Store(dst + x, _mm_avg_epu8(LoadAligned(a + x), LoadAligned(b + x)));
  for (; x < bytes; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

}  // namespace simd
