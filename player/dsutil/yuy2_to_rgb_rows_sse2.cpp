// Built with -msse2: the YUY2 converter's arithmetic eight pixels at a time.
#include <emmintrin.h>

#include <cstring>

#include "simd_routines.h"

namespace {

constexpr int kLumaFactor = 19077;
constexpr int kRedFromV = 13075;
constexpr int kGreenFromU = -3209;
constexpr int kGreenFromV = -6660;
constexpr int kBlueFromU = 16525;
constexpr int kRounding = 8192;

// 16-bit lanes in the order p0 p2 p4 p6 p1 p3 p5 p7; the pixels are put in
// order once, after they are packed.
inline __m128i Shift(__m128i even, __m128i odd) {
  return _mm_packs_epi32(_mm_srai_epi32(even, 14), _mm_srai_epi32(odd, 14));
}

}  // namespace

namespace simd {

int Yuy2ToRgb32BlocksSse2(uint8_t* dst, const uint8_t* src, int w) {
  const int blocks = w / 8;
  const bool more = (w % 8) != 0;
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  const __m128i lumaFactor = _mm_set1_epi32(kLumaFactor);
  const __m128i lumaBias = _mm_set1_epi32(kRounding - 16 * kLumaFactor);
  const __m128i c256 = _mm_set1_epi16(256);
  const __m128i blueK = _mm_set1_epi32(kBlueFromU & 0xFFFF);
  const __m128i greenK =
      _mm_set1_epi32(static_cast<int>((kGreenFromU & 0xFFFFu) | (static_cast<unsigned>(kGreenFromV) << 16)));
  const __m128i redK = _mm_set1_epi32(kRedFromV << 16);
  const __m128i alpha = _mm_set1_epi16(0xFF);
  // Rows on 16-byte boundaries bypass the caches, like the other frame writers.
  const bool streamed = (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
  for (int i = 0; i < blocks; ++i) {
    const uint8_t* s8 = src + 16 * i;
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s8));
    const __m128i yEven = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(s, lowByte), lumaFactor), lumaBias);
    const __m128i yOdd =
        _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(s, 16), lowByte), lumaFactor), lumaBias);
    // U0 V0 ... U3 V3 and the pairs that follow them: U1 V1 ... U4 V4.
    const __m128i chroma = _mm_srli_epi16(s, 8);
    int32_t nextPair;
    std::memcpy(&nextPair, (i + 1 < blocks || more) ? s8 + 16 : s8 + 12, 4);
    const __m128i next = _mm_slli_si128(_mm_srli_epi16(_mm_cvtsi32_si128(nextPair), 8), 12);
    const __m128i following = _mm_or_si128(_mm_srli_si128(chroma, 4), next);
    const __m128i even = _mm_sub_epi16(_mm_add_epi16(chroma, chroma), c256);
    const __m128i odd = _mm_sub_epi16(_mm_add_epi16(chroma, following), c256);
    const __m128i b =
        Shift(_mm_add_epi32(yEven, _mm_madd_epi16(even, blueK)), _mm_add_epi32(yOdd, _mm_madd_epi16(odd, blueK)));
    const __m128i g =
        Shift(_mm_add_epi32(yEven, _mm_madd_epi16(even, greenK)), _mm_add_epi32(yOdd, _mm_madd_epi16(odd, greenK)));
    const __m128i r =
        Shift(_mm_add_epi32(yEven, _mm_madd_epi16(even, redK)), _mm_add_epi32(yOdd, _mm_madd_epi16(odd, redK)));
    const __m128i bg = _mm_packus_epi16(b, g);
    const __m128i ra = _mm_packus_epi16(r, alpha);
    const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));
    const __m128i raPairs = _mm_unpacklo_epi8(ra, _mm_srli_si128(ra, 8));
    __m128i* d = reinterpret_cast<__m128i*>(dst + 32 * i);
    const __m128i evenPixels = _mm_unpacklo_epi16(bgPairs, raPairs);
    const __m128i oddPixels = _mm_unpackhi_epi16(bgPairs, raPairs);
    const __m128i first = _mm_unpacklo_epi32(evenPixels, oddPixels);
    const __m128i second = _mm_unpackhi_epi32(evenPixels, oddPixels);
    if (streamed) {
      _mm_stream_si128(d, first);
      _mm_stream_si128(d + 1, second);
    } else {
      _mm_storeu_si128(d, first);
      _mm_storeu_si128(d + 1, second);
    }
  }
  return blocks * 8;
}

}  // namespace simd
