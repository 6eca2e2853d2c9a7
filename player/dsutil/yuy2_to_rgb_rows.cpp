// Built with -mmmx.
#include <mmintrin.h>

#include <cstring>

#include "simd_routines.h"

namespace {

// Fourteen fraction bits; chroma enters doubled (2 x (C - 128) or C + C' - 256).
constexpr int kLumaFactor = 19077;
constexpr int kRedFromV = 13075;
constexpr int kGreenFromU = -3209;
constexpr int kGreenFromV = -6660;
constexpr int kBlueFromU = 16525;
constexpr int kRounding = 8192;

inline uint8_t Saturate(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline void StorePixel(uint8_t* dst, int bytes, int luma, int cu, int cv) {
  const int y = kLumaFactor * (luma - 16) + kRounding;
  dst[0] = Saturate((y + kBlueFromU * cu) >> 14);
  dst[1] = Saturate((y + kGreenFromU * cu + kGreenFromV * cv) >> 14);
  dst[2] = Saturate((y + kRedFromV * cv) >> 14);
  if (bytes == 4) dst[3] = 0xFF;
}

// One pair Y0 U Y1 V with the chroma of the following pair (its own at the row end).
inline void ConvertPairScalar(uint8_t* dst, int bytes, const uint8_t* pair, uint8_t nextU, uint8_t nextV) {
  StorePixel(dst, bytes, pair[0], 2 * (pair[1] - 128), 2 * (pair[3] - 128));
  StorePixel(dst + bytes, bytes, pair[2], pair[1] + nextU - 256, pair[3] + nextV - 256);
}

inline __m64 Load8Bytes(const uint8_t* p) {
  __m64 q;
  std::memcpy(&q, p, 8);
  return q;
}

inline __m64 Load4Bytes(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si64(word);
}

// 32-bit sums of two pixels, interleaved into 16-bit order p0 p1 p2 p3.
inline __m64 ShiftAndOrder(__m64 even, __m64 odd) {
  even = _mm_srai_pi32(even, 14);
  odd = _mm_srai_pi32(odd, 14);
  return _mm_packs_pi32(_mm_unpacklo_pi32(even, odd), _mm_unpackhi_pi32(even, odd));
}

// Four pixels Y0 U0 Y1 V0 Y2 U1 Y3 V1; nextChroma holds U2, V2 in lanes 2 and 3.
inline void ConvertGroup(const uint8_t* src, __m64 nextChroma, __m64 out[2]) {
  const __m64 s = Load8Bytes(src);
  const __m64 lowByte = _mm_set_pi32(0xFF, 0xFF);
  const __m64 lumaFactor = _mm_set_pi16(0, kLumaFactor, 0, kLumaFactor);
  const __m64 lumaBias = _mm_set1_pi32(kRounding - 16 * kLumaFactor);
  const __m64 yEven = _mm_add_pi32(_mm_madd_pi16(_mm_and_si64(s, lowByte), lumaFactor), lumaBias);
  const __m64 yOdd = _mm_add_pi32(_mm_madd_pi16(_mm_and_si64(_mm_srli_pi32(s, 16), lowByte), lumaFactor), lumaBias);

  // Lanes U0 V0 U1 V1, then the pairs that follow: U1 V1 U2 V2.
  const __m64 chroma = _mm_srli_pi16(s, 8);
  const __m64 following = _mm_or_si64(_mm_srli_si64(chroma, 32), nextChroma);
  const __m64 c256 = _mm_set1_pi16(256);
  const __m64 even = _mm_sub_pi16(_mm_add_pi16(chroma, chroma), c256);
  const __m64 odd = _mm_sub_pi16(_mm_add_pi16(chroma, following), c256);

  const __m64 blueK = _mm_set_pi16(0, kBlueFromU, 0, kBlueFromU);
  const __m64 greenK = _mm_set_pi16(kGreenFromV, kGreenFromU, kGreenFromV, kGreenFromU);
  const __m64 redK = _mm_set_pi16(kRedFromV, 0, kRedFromV, 0);
  const __m64 b =
      ShiftAndOrder(_mm_add_pi32(yEven, _mm_madd_pi16(even, blueK)), _mm_add_pi32(yOdd, _mm_madd_pi16(odd, blueK)));
  const __m64 g =
      ShiftAndOrder(_mm_add_pi32(yEven, _mm_madd_pi16(even, greenK)), _mm_add_pi32(yOdd, _mm_madd_pi16(odd, greenK)));
  const __m64 r =
      ShiftAndOrder(_mm_add_pi32(yEven, _mm_madd_pi16(even, redK)), _mm_add_pi32(yOdd, _mm_madd_pi16(odd, redK)));
  // B0..B3 G0..G3 and R0..R3 FF..FF, then interleaved to B G R FF.
  const __m64 bg = _mm_packs_pu16(b, g);
  const __m64 ra = _mm_packs_pu16(r, _mm_set1_pi16(0xFF));
  const __m64 bgPairs = _mm_unpacklo_pi8(bg, _mm_srli_si64(bg, 32));
  const __m64 raPairs = _mm_unpacklo_pi8(ra, _mm_srli_si64(ra, 32));
  out[0] = _mm_unpacklo_pi16(bgPairs, raPairs);
  out[1] = _mm_unpackhi_pi16(bgPairs, raPairs);
}

template <int kBytes>
void ConvertRow(uint8_t* dst, const uint8_t* src, int w) {
  const int groups = w / 4;
  const bool tailPair = (w % 4) != 0;
  __m64 out[2];
  for (int i = 0; i < groups; ++i) {
    const uint8_t* group = src + 8 * i;
    __m64 next;
    if (i + 1 < groups || tailPair) {
      next = _mm_slli_si64(_mm_srli_pi16(Load4Bytes(group + 8), 8), 32);
    } else {
      next = _mm_slli_si64(_mm_srli_pi16(Load4Bytes(group + 4), 8), 32);
    }
    ConvertGroup(group, next, out);
    uint8_t* d = dst + 4 * i * kBytes;
    if (kBytes == 4) {
      std::memcpy(d, &out[0], 8);
      std::memcpy(d + 8, &out[1], 8);
    } else {
      uint8_t px[16];
      std::memcpy(px, &out[0], 8);
      std::memcpy(px + 8, &out[1], 8);
      for (int p = 0; p < 4; ++p) std::memcpy(d + 3 * p, px + 4 * p, 3);
    }
  }
  if (tailPair) {
    const uint8_t* pair = src + 8 * groups;
    ConvertPairScalar(dst + 4 * groups * kBytes, kBytes, pair, pair[1], pair[3]);
  }
}

}  // namespace

namespace simd {

void Yuy2ToRgb32RowMmx(uint8_t* dst, const uint8_t* src, int w) {
  ConvertRow<4>(dst, src, w);
}

void Yuy2ToRgb24RowMmx(uint8_t* dst, const uint8_t* src, int w) {
  ConvertRow<3>(dst, src, w);
}

}  // namespace simd
