// Built with -msse2.
#include <emmintrin.h>

#include "simd_routines.h"

namespace simd {

// For w of 32 or more, y and dst must be 16-byte aligned, or the aligned loads and streaming
// stores fault. The streaming stores are weakly ordered and no fence is issued here, so that is
// left to the caller.
void I420ToYuy2RowSse2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* u2,
                       const uint8_t* v2, int w) {
  const int whole = w & ~31;
  for (int x = 0; x < whole; x += 32) {
    const int c = x / 2;
    const __m128i y0 = _mm_load_si128(reinterpret_cast<const __m128i*>(y + x));
    const __m128i y1 = _mm_load_si128(reinterpret_cast<const __m128i*>(y + x + 16));
    // Chroma rows sit at half the luma pitch, so only eight-byte aligned.
    __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + c));
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + c));
    // Only u2 is tested in this loop, so v2 must be set whenever u2 is.
    if (u2) {
      us = _mm_avg_epu8(us, _mm_loadu_si128(reinterpret_cast<const __m128i*>(u2 + c)));
      vs = _mm_avg_epu8(vs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v2 + c)));
    }
    const __m128i uvLo = _mm_unpacklo_epi8(us, vs);
    const __m128i uvHi = _mm_unpackhi_epi8(us, vs);
    __m128i* d = reinterpret_cast<__m128i*>(dst + 2 * x);
    _mm_stream_si128(d, _mm_unpacklo_epi8(y0, uvLo));
    _mm_stream_si128(d + 1, _mm_unpackhi_epi8(y0, uvLo));
    _mm_stream_si128(d + 2, _mm_unpacklo_epi8(y1, uvHi));
    _mm_stream_si128(d + 3, _mm_unpackhi_epi8(y1, uvHi));
  }
  // Pixel pairs after the last whole group of 32, same rounding.
  for (int x = whole; x + 1 < w; x += 2) {
    const int c = x / 2;
    uint8_t* d = dst + 2 * x;
    d[0] = y[x];
    d[1] = u2 ? static_cast<uint8_t>((u[c] + u2[c] + 1) >> 1) : u[c];
    d[2] = y[x + 1];
    d[3] = v2 ? static_cast<uint8_t>((v[c] + v2[c] + 1) >> 1) : v[c];
  }
}

}  // namespace simd
