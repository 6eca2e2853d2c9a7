// Built with -msse2: the arithmetic of the SIMD converters on 128-bit
// registers, for RGB32 rows that start on 16-byte boundaries.
#include <emmintrin.h>

#include <cstring>

#include "simd_routines.h"

namespace {

// What chroma adds to each colour channel, scaled by 64, with one 16-bit lane per pixel. The Lo
// members cover pixels 0 to 7 and the Hi members 8 to 15. One set serves both luma rows of a pair.
struct ChromaTerms {
  __m128i blueLo, blueHi, greenLo, greenHi, redLo, redHi;
};

// Eight chroma samples (only the low four are used by an eight-pixel step).
inline ChromaTerms MakeChromaTerms(__m128i u8, __m128i v8) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi16(128);
  // Widening to 16 bits and subtracting 128 centres the samples, giving -128 to 127 with 0 for
  // grey.
  const __m128i us = _mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), offset);
  const __m128i vs = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), offset);
  // The factors are scaled by 64, so 129 stands for about 2.02. The largest product, -128 * 129 =
  // -16512, still fits a signed 16-bit lane.
  const __m128i blue = _mm_mullo_epi16(us, _mm_set1_epi16(129));
  const __m128i green =
      _mm_add_epi16(_mm_mullo_epi16(us, _mm_set1_epi16(-25)), _mm_mullo_epi16(vs, _mm_set1_epi16(-52)));
  const __m128i red = _mm_mullo_epi16(vs, _mm_set1_epi16(102));
  ChromaTerms t;
  // Each chroma sample covers two neighbouring pixels, so interleaving a register with itself
  // yields c0, c0, c1, c1 and so on.
  t.blueLo = _mm_unpacklo_epi16(blue, blue);
  t.blueHi = _mm_unpackhi_epi16(blue, blue);
  t.greenLo = _mm_unpacklo_epi16(green, green);
  t.greenHi = _mm_unpackhi_epi16(green, green);
  t.redLo = _mm_unpacklo_epi16(red, red);
  t.redHi = _mm_unpackhi_epi16(red, red);
  return t;
}

// The sum saturates, as in the MMX rows: bright saturated colours overflow a lane.
inline __m128i Channel(__m128i lumaLo, __m128i lumaHi, __m128i chromaLo, __m128i chromaHi) {
  // For luma 255 and U 255 the blue sum is 17686 + 16383 = 34069, which saturates to 32767; the
  // shift gives 511 and the pack clamps that to 255. A wrapping add would turn negative and end as
  // 0.
  return _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(lumaLo, chromaLo), 6),
                          _mm_srai_epi16(_mm_adds_epi16(lumaHi, chromaHi), 6));
}

// Sixteen pixels as four registers of B, G, R, G pixels.
inline void ConvertSixteen(__m128i luma, const ChromaTerms& t, __m128i out[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i factor = _mm_set1_epi16(74);
  const __m128i offset = _mm_set1_epi16(16);
  // Luma is offset by 16 and scaled by 74 / 64: with neutral chroma, 235 gives 219 * 74 = 16206,
  // and 16206 >> 6 = 253. Values under 16 turn negative and are clamped to 0 in Channel.
  const __m128i lumaLo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), offset), factor);
  const __m128i lumaHi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), offset), factor);
  const __m128i b = Channel(lumaLo, lumaHi, t.blueLo, t.blueHi);
  const __m128i g = Channel(lumaLo, lumaHi, t.greenLo, t.greenHi);
  const __m128i r = Channel(lumaLo, lumaHi, t.redLo, t.redHi);
  // Bytes are paired first as B, G and R, G. Interleaving those pairs as 16-bit units then gives
  // four bytes per pixel, with pixels 0 to 3 in out[0] and 12 to 15 in out[3].
  const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i rgLo = _mm_unpacklo_epi8(r, g), rgHi = _mm_unpackhi_epi8(r, g);
  out[0] = _mm_unpacklo_epi16(bgLo, rgLo);
  out[1] = _mm_unpackhi_epi16(bgLo, rgLo);
  out[2] = _mm_unpacklo_epi16(bgHi, rgHi);
  out[3] = _mm_unpackhi_epi16(bgHi, rgHi);
}

// Reads exactly four bytes at any alignment, so the tail step does not read chroma past the row.
// The rest of the register is zero.
inline __m128i Load4(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si128(word);
}

// The address must lie on a 16-byte boundary or the store faults.
inline void Stream(uint8_t* p, __m128i v) {
  _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

namespace simd {

// Both output rows must start on 16-byte boundaries, while the source rows may start anywhere.
// chromaCount has to be a multiple of four, as the steps cover eight or four chroma samples. The
// streaming stores still need a fence from the caller.
void I420ToRgb32RowsSse2(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                         const uint8_t* v, int chromaCount) {
  __m128i px[4];
  int i = 0;
  // i counts chroma samples, so luma lies at 2 * i and output at 8 * i bytes. With chromaCount =
  // 20 the loop runs for i = 0 and 8, and the tail converts the last eight pixels at i = 16.
  for (; i + 8 <= chromaCount; i += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(y + 2 * i + 128), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(yNext + 2 * i + 128), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(u + i + 64), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(v + i + 64), _MM_HINT_NTA);
    const ChromaTerms t = MakeChromaTerms(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)));
    ConvertSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i)), t, px);
    for (int k = 0; k < 4; ++k) Stream(dst + 8 * i + 16 * k, px[k]);
    ConvertSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yNext + 2 * i)), t, px);
    for (int k = 0; k < 4; ++k) Stream(dstNext + 8 * i + 16 * k, px[k]);
  }
  if (i + 4 <= chromaCount) {
    // Eight pixels left: the low halves of one sixteen-pixel step.
    const ChromaTerms t = MakeChromaTerms(Load4(u + i), Load4(v + i));
    // Loads only eight luma bytes and zeroes the rest. px[2] and px[3] then hold no picture data
    // and are not stored, which keeps the writes inside the row.
    ConvertSixteen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + 2 * i)), t, px);
    Stream(dst + 8 * i, px[0]);
    Stream(dst + 8 * i + 16, px[1]);
    ConvertSixteen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yNext + 2 * i)), t, px);
    Stream(dstNext + 8 * i, px[0]);
    Stream(dstNext + 8 * i + 16, px[1]);
  }
}

}  // namespace simd
