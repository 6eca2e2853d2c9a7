/*
 * Blends four pixels and computes eight weights at a time, then hands the rest of each run to the
 * plain versions. Both keep their values in 16-bit lanes, so the arithmetic depends on every
 * intermediate fitting there.
 */
#include "blend_run.h"

#include <emmintrin.h>

void subrender::BlendRunSse2(DWORD* dst, const uint16_t* weights, int n, DWORD colour) {
    const int A = static_cast<int>(colour >> 24);
    const __m128i zero = _mm_setzero_si128();
    const __m128i opacity = _mm_set1_epi16(static_cast<short>(A));
    const __m128i full = _mm_set1_epi16(256);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    // The colour with a transparency byte of 0, as 16-bit lanes of two pixels.
    const __m128i c32 = _mm_set1_epi32(static_cast<int>(colour & 0x00FFFFFF));
    const __m128i c16 = _mm_unpacklo_epi8(c32, zero);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + i));
        // (w x A) >> 12 from the 32-bit product's halves, then the low byte.
        const __m128i lo = _mm_mullo_epi16(wv, opacity);
        const __m128i hi = _mm_mulhi_epu16(wv, opacity);
        // For a weight of 4096 and opacity 255 the product is 0xFF000: hi is 0x0F and lo 0xF000,
        // which join as 0xF0 | 0x0F = 255.
        const __m128i a = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(hi, 4), _mm_srli_epi16(lo, 12)), lowByte);
        // With all four weights 0 the blend would give back d x 256 >> 8 = d, so the store can be
        // skipped.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, zero)) == 0xFFFF) continue;
        const __m128i pairs = _mm_unpacklo_epi16(a, a);         // a0 a0 a1 a1 a2 a2 a3 a3
        const __m128i a01 = _mm_unpacklo_epi32(pairs, pairs);   // a0 x4, a1 x4
        const __m128i a23 = _mm_unpackhi_epi32(pairs, pairs);   // a2 x4, a3 x4
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i d01 = _mm_unpacklo_epi8(d, zero);
        const __m128i d23 = _mm_unpackhi_epi8(d, zero);
        // The sum is at most 255 x 256 = 65280, which fits a lane only as unsigned, hence the
        // logical shift.
        const __m128i r01 = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(d01, _mm_sub_epi16(full, a01)), _mm_mullo_epi16(c16, a01)), 8);
        const __m128i r23 = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(d23, _mm_sub_epi16(full, a23)), _mm_mullo_epi16(c16, a23)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(r01, r23));
    }
    // The last zero to three pixels, or the whole run when n is below four.
    BlendRun(dst + i, weights + i, n - i, colour);
}

void subrender::RowWeightsSse2(uint16_t* weights, const BYTE* coverage, const BYTE* mask, int n, WeightSource source) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + 2 * i));
        const __m128i body = _mm_and_si128(v, lowByte);
        const __m128i border = _mm_srli_epi16(v, 8);
        // The saturating subtraction stops at 0: border 20 under body 50 gives 0 instead of
        // wrapping to a huge weight.
        const __m128i value = source == WeightSource::kBody     ? body
                              : source == WeightSource::kBorder ? border
                                                                : _mm_subs_epu16(border, body);
        __m128i w;
        // The product is at most 255 x 255 = 65025, so its low half is all of it. The shift by 6
        // is the factor 64 used without a mask.
        if (mask)
            w = _mm_mullo_epi16(value, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i)), zero));
        else
            w = _mm_slli_epi16(value, 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + i), w);
    }
    // A null mask must stay null; adding i to it would make it look like a real one.
    RowWeights(weights + i, coverage + 2 * i, mask ? mask + i : nullptr, n - i, source);
}
