// Built with -msse2: the inverse transforms with the plain code's arithmetic in vectors, so that
// every result is the same. The fixed-point one keeps its 64-bit products' results in 32 bits (they
// fit for the 12-bit coefficients it takes), the floating-point ones work in doubles as the plain
// code does with the FPU at double precision.
#include <emmintrin.h>

#include <filters/sources/mpeg2/idct.h>

#include "idct_tables.h"

namespace mpeg2 {

namespace {

inline __m128i LoadRow(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The fixed-point row weights as pairs for pmaddwd: [row v][u pair k][columns 0-3, 4-7], each lane
// (row[v][2k][x], row[v][2k+1][x]). Every weight fits 16 bits.
struct FixedPairs {
  int16_t w[8][4][2][8];
  FixedPairs() {
    const FixedTables& t = FixedTables::Get();
    for (int v = 0; v < 8; ++v)
      for (int k = 0; k < 4; ++k)
        for (int half = 0; half < 2; ++half)
          for (int i = 0; i < 4; ++i) {
            w[v][k][half][2 * i] = int16_t(t.row[v][2 * k][4 * half + i]);
            w[v][k][half][2 * i + 1] = int16_t(t.row[v][2 * k + 1][4 * half + i]);
          }
  }
};

// (a * c) >> 16 as the plain code's 64-bit product gives it, for any 32-bit a and 16-bit c:
// a = ah * 65536 + al makes it ah * c + (al * c >> 16), al unsigned.
inline __m128i MulHigh(__m128i a, int32_t c) {
  const __m128i low = _mm_set1_epi32(c & 0xFFFF);  // c in the low half of each lane, 0 above
  __m128i r = _mm_add_epi32(_mm_madd_epi16(_mm_srai_epi32(a, 16), low), _mm_mulhi_epu16(a, low));
  // The unsigned product took c as c + 65536, which added al.
  if (c < 0) r = _mm_sub_epi32(r, _mm_and_si128(a, _mm_set1_epi32(0xFFFF)));
  return r;
}

// (a * kCos4) >> 15 the same way, with a = ah * 32768 + al.
inline __m128i MulCos4(__m128i a) {
  const __m128i k = _mm_set1_epi32(kCos4);
  const __m128i twiceLow = _mm_and_si128(_mm_slli_epi32(a, 1), _mm_set1_epi32(0xFFFE));
  return _mm_add_epi32(_mm_madd_epi16(_mm_srai_epi32(a, 15), k), _mm_mulhi_epu16(twiceLow, k));
}

// One row of the fixed-point row pass: columns 0-3 and 4-7.
inline void FixedRow(const int16_t* in, const int16_t (&w)[4][2][8], int32_t rounding, __m128i* lo, __m128i* hi) {
  const __m128i row = LoadRow(in);
  const __m128i p[4] = {_mm_shuffle_epi32(row, 0x00), _mm_shuffle_epi32(row, 0x55), _mm_shuffle_epi32(row, 0xAA),
                        _mm_shuffle_epi32(row, 0xFF)};
  __m128i a = _mm_set1_epi32(rounding), b = a;
  for (int k = 0; k < 4; ++k) {
    a = _mm_add_epi32(a, _mm_madd_epi16(p[k], LoadRow(w[k][0])));
    b = _mm_add_epi32(b, _mm_madd_epi16(p[k], LoadRow(w[k][1])));
  }
  *lo = _mm_srai_epi32(a, 11);
  *hi = _mm_srai_epi32(b, 11);
}

// The column pass for four columns: x[v] the row pass's values of rows 0-7, y the eight outputs >> 6.
inline void FixedColumns(const __m128i* x, __m128i* y) {
  const __m128i tp17 = _mm_add_epi32(x[1], MulHigh(x[7], kTan1));
  const __m128i tm17 = _mm_sub_epi32(MulHigh(x[1], kTan1), x[7]);
  const __m128i tp35 = _mm_add_epi32(_mm_add_epi32(x[3], x[5]), MulHigh(x[5], kTan3Minus1));
  const __m128i tm35 = _mm_sub_epi32(_mm_add_epi32(x[3], MulHigh(x[3], kTan3Minus1)), x[5]);
  const __m128i b0 = _mm_add_epi32(tp17, tp35), b3 = _mm_sub_epi32(tm17, tm35);
  const __m128i d = _mm_sub_epi32(tp17, tp35), s = _mm_add_epi32(tm17, tm35);
  const __m128i b1 = MulCos4(_mm_add_epi32(d, s)), b2 = MulCos4(_mm_sub_epi32(d, s));
  const __m128i tp26 = _mm_add_epi32(x[2], MulHigh(x[6], kTan2));
  const __m128i tm26 = _mm_sub_epi32(MulHigh(x[2], kTan2), x[6]);
  const __m128i tp04 = _mm_add_epi32(x[0], x[4]), tm04 = _mm_sub_epi32(x[0], x[4]);
  const __m128i a0 = _mm_add_epi32(tp04, tp26), a3 = _mm_sub_epi32(tp04, tp26);
  const __m128i a1 = _mm_add_epi32(tm04, tm26), a2 = _mm_sub_epi32(tm04, tm26);
  y[0] = _mm_srai_epi32(_mm_add_epi32(a0, b0), 6);
  y[1] = _mm_srai_epi32(_mm_add_epi32(a1, b1), 6);
  y[2] = _mm_srai_epi32(_mm_add_epi32(a2, b2), 6);
  y[3] = _mm_srai_epi32(_mm_add_epi32(a3, b3), 6);
  y[4] = _mm_srai_epi32(_mm_sub_epi32(a3, b3), 6);
  y[5] = _mm_srai_epi32(_mm_sub_epi32(a2, b2), 6);
  y[6] = _mm_srai_epi32(_mm_sub_epi32(a1, b1), 6);
  y[7] = _mm_srai_epi32(_mm_sub_epi32(a0, b0), 6);
}

// Eight 32-bit results as 16-bit samples within [-256, 255] (saturating first keeps the clamp exact).
inline void StoreClamped(int16_t* out, __m128i lo, __m128i hi) {
  const __m128i v = _mm_packs_epi32(lo, hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-256)), _mm_set1_epi16(255)));
}

// floor(v + 0.5) of two doubles, in the low two 32-bit lanes.
inline __m128i RoundHalfUp(__m128d v) {
  const __m128d d = _mm_add_pd(v, _mm_set1_pd(0.5));
  const __m128i t = _mm_cvttpd_epi32(d);
  const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(t), d));
  return _mm_add_epi32(t, _mm_shuffle_epi32(above, 0xF8));  // the masks' low words into lanes 0, 1
}

inline void StoreRounded(int16_t* out, __m128d a, __m128d b, __m128d c, __m128d d) {
  StoreClamped(out, _mm_unpacklo_epi64(RoundHalfUp(a), RoundHalfUp(b)),
               _mm_unpacklo_epi64(RoundHalfUp(c), RoundHalfUp(d)));
}

inline __m128d Widen(const float* p) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}

// The plain code's floating-point 1-D butterfly for two outputs or two transforms at once: x[u] the
// inputs, even[k] and odd[k] the weights; e + o and e - o are the mirrored outputs.
inline void FloatButterfly(const __m128d* x, const __m128d* even, const __m128d* odd, __m128d* e, __m128d* o) {
  *e = _mm_add_pd(
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(even[0], x[0]), _mm_mul_pd(even[1], x[2])), _mm_mul_pd(even[2], x[4])),
      _mm_mul_pd(even[3], x[6]));
  *o = _mm_add_pd(
      _mm_add_pd(_mm_add_pd(_mm_mul_pd(odd[0], x[1]), _mm_mul_pd(odd[1], x[3])), _mm_mul_pd(odd[2], x[5])),
      _mm_mul_pd(odd[3], x[7]));
}

struct FloatWeights {
  __m128d even[4][4], odd[4][4];        // [output][k], both lanes alike: the column pass
  __m128d rowEven[2][4], rowOdd[2][4];  // [outputs 0-1, 2-3][k]: the row pass
  FloatWeights() {
    const FloatConstants& c = FloatConstants::Get();
    for (int k = 0; k < 4; ++k) {
      for (int x = 0; x < 4; ++x) {
        even[x][k] = _mm_set1_pd(c.even[x][k]);
        odd[x][k] = _mm_set1_pd(c.odd[x][k]);
      }
      for (int pair = 0; pair < 2; ++pair) {
        rowEven[pair][k] = _mm_set_pd(c.even[2 * pair + 1][k], c.even[2 * pair][k]);
        rowOdd[pair][k] = _mm_set_pd(c.odd[2 * pair + 1][k], c.odd[2 * pair][k]);
      }
    }
  }
};

inline void Clear(int16_t* b) {
  for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), _mm_setzero_si128());
}

}  // namespace

void IdctFixedSse2(int16_t* b) {
  static const FixedPairs pairs;
  __m128i r[2][8];  // [columns 0-3, 4-7][row]
  for (int v = 0; v < 8; ++v) FixedRow(b + v * 8, pairs.w[v], kRowRounding[v], &r[0][v], &r[1][v]);
  __m128i lo[8], hi[8];
  FixedColumns(r[0], lo);
  FixedColumns(r[1], hi);
  for (int i = 0; i < 8; ++i) StoreClamped(b + i * 8, lo[i], hi[i]);
}

void IdctFloatSse2(int16_t* b) {
  if (NothingToTransform(b)) return Clear(b);
  static const FloatWeights w;
  // Rows: outputs (x, x + 1) in the lanes, each input in both.
  alignas(16) float rows[64];
  for (int v = 0; v < 8; ++v) {
    __m128d x[8];
    for (int u = 0; u < 8; ++u) x[u] = _mm_set1_pd(b[v * 8 + u]);
    float* out = rows + v * 8;
    for (int pair = 0; pair < 2; ++pair) {
      __m128d e, o;
      FloatButterfly(x, w.rowEven[pair], w.rowOdd[pair], &e, &o);
      const __m128 sum = _mm_cvtpd_ps(_mm_add_pd(e, o)), difference = _mm_cvtpd_ps(_mm_sub_pd(e, o));
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * pair), sum);
      // outputs 7 - 2 pair and 6 - 2 pair, stored from the lower address
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 6 - 2 * pair), _mm_shuffle_ps(difference, difference, 0xE1));
    }
  }
  // Columns: two columns in the lanes.
  alignas(16) float out[64];
  for (int c = 0; c < 8; c += 2) {
    __m128d x[8];
    for (int v = 0; v < 8; ++v) x[v] = Widen(rows + v * 8 + c);
    for (int y = 0; y < 4; ++y) {
      __m128d e, o;
      FloatButterfly(x, w.even[y], w.odd[y], &e, &o);
      _mm_storel_pi(reinterpret_cast<__m64*>(out + y * 8 + c), _mm_cvtpd_ps(_mm_add_pd(e, o)));
      _mm_storel_pi(reinterpret_cast<__m64*>(out + (7 - y) * 8 + c), _mm_cvtpd_ps(_mm_sub_pd(e, o)));
    }
  }
  for (int i = 0; i < 64; i += 8)
    StoreRounded(b + i, Widen(out + i), Widen(out + i + 2), Widen(out + i + 4), Widen(out + i + 6));
}

void IdctReferenceSse2(int16_t* b) {
  if (NothingToTransform(b)) return Clear(b);
  const ReferenceTable& t = ReferenceTable::Get();
  alignas(16) double tmp[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; x += 2) {
      __m128d s = _mm_setzero_pd();
      for (int u = 0; u < 8; ++u) s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(&t.c[u][x]), _mm_set1_pd(b[v * 8 + u])));
      _mm_store_pd(tmp + v * 8 + x, s);
    }
  for (int y = 0; y < 8; ++y) {
    __m128d s[4];
    for (int x = 0; x < 8; x += 2) {
      s[x / 2] = _mm_setzero_pd();
      for (int v = 0; v < 8; ++v)
        s[x / 2] = _mm_add_pd(s[x / 2], _mm_mul_pd(_mm_set1_pd(t.c[v][y]), _mm_load_pd(tmp + v * 8 + x)));
    }
    StoreRounded(b + y * 8, s[0], s[1], s[2], s[3]);
  }
}

}  // namespace mpeg2
