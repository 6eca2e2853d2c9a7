/*
 * Transposes a block of 8 by 8 samples, one or two bytes wide, by interleaving its rows in three
 * rounds, each moving units twice as wide as the last. Both functions read the whole block before
 * the first write, and their loads and stores need no alignment.
 */
#include "picture_turn_sse2.h"

#include <emmintrin.h>

void TransposeBlock8Bytes1Sse2(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i * fromStride));
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
  // Each holds two columns of the block, which become two rows.
  const __m128i columns[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                              _mm_unpackhi_epi32(b1, b3)};
  for (int j = 0; j < 4; ++j) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + (2 * j) * toStride), columns[j]);
    // The store writes just the low 8 bytes, so the odd column is first brought down from the high
    // half.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + (2 * j + 1) * toStride), _mm_unpackhi_epi64(columns[j], columns[j]));
  }
}

void TransposeBlock8Bytes2Sse2(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * fromStride));
  __m128i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  // The upper four rows and the lower four are merged separately: b[at + n] holds columns 2n and
  // 2n + 1 of its four rows. The last round joins the halves, so b[1] and b[5] give output rows 2
  // and 3.
  for (int half = 0; half < 2; ++half) {
    const int at = 4 * half;
    b[at] = _mm_unpacklo_epi32(a[at], a[at + 2]);
    b[at + 1] = _mm_unpackhi_epi32(a[at], a[at + 2]);
    b[at + 2] = _mm_unpacklo_epi32(a[at + 1], a[at + 3]);
    b[at + 3] = _mm_unpackhi_epi32(a[at + 1], a[at + 3]);
  }
  for (int j = 0; j < 4; ++j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (2 * j) * toStride), _mm_unpacklo_epi64(b[j], b[j + 4]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (2 * j + 1) * toStride), _mm_unpackhi_epi64(b[j], b[j + 4]));
  }
}
