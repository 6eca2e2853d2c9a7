// Built with -msse2; chosen only where the processor has it. Rows are neither aligned nor padded,
// so loads and stores are unaligned and take exactly the bytes a row has.
#include <emmintrin.h>

#include "pixel_kernels.h"

namespace mpeg2 {

namespace {

// Sixteen samples, or eight in the low half when `whole` is false.
inline __m128i Load(const uint8_t* p, bool whole) {
  // The eight-sample load reads 8 bytes and zeroes the upper half, so a narrow block never touches
  // memory beyond its columns.
  return whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
               : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void Store(uint8_t* p, __m128i v, bool whole) {
  if (whole)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 in 16 bits, exact.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Four samples and the rounding reach at most 4 * 255 + 2 = 1022, which byte lanes could not
  // hold; interleaving with zero widens them to 16 bits.
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                   _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                   _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  // After the shift no lane exceeds 255, so the pack only narrows and never clips.
  return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}

template <bool kAverage, bool kFx, bool kFy>
struct PredictRows {
  static void Run(const uint8_t* s, int stride, uint8_t* dst, int dstStride, int w, int h) {
    for (int r = 0; r < h; ++r, s += stride, dst += dstStride) {
      // Formed for every offset but read only with a vertical half, when the reference has to hold
      // the extra row.
      const uint8_t* t = s + stride;
      // Macroblocks go left to right: the next lines of these rows are soon needed.
      _mm_prefetch(reinterpret_cast<const char*>(s + 64), _MM_HINT_T0);
      // A prefetch never faults, so the address may lie past the end of the picture.
      _mm_prefetch(reinterpret_cast<const char*>(dst + 64), _MM_HINT_T0);
      for (int c = 0; c < w; c += 16) {
        // A width of 24 takes one step of sixteen and one of eight. A width that is no multiple of
        // 8 would have its last step write past the row.
        const bool whole = w - c >= 16;
        __m128i v = Load(s + c, whole);
        if (kFx && kFy)
          v = Average4(v, Load(s + c + 1, whole), Load(t + c, whole), Load(t + c + 1, whole));
        else if (kFx)
          v = _mm_avg_epu8(v, Load(s + c + 1, whole));
        else if (kFy)
          v = _mm_avg_epu8(v, Load(t + c, whole));
        // _mm_avg_epu8 computes (a + b + 1) >> 1, the plain rounding. The interpolated value is
        // rounded first and averaged with dst second, and the bytes match the plain kernel only in
        // that order.
        if (kAverage) v = _mm_avg_epu8(v, Load(dst + c, whole));
        Store(dst + c, v, whole);
      }
    }
  }
};

void ClearBlock(int16_t* block) {
  for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
}

void PutIntra(const int16_t* c, uint8_t* out, int stride) {
  const __m128i bias = _mm_set1_epi16(128);
  for (int r = 0; r < 8; ++r, out += stride) {
    // The addition saturates: 32767 + 128 stays 32767 and packs to 255, where a wrapping sum would
    // turn negative and pack to 0.
    const __m128i v = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + r * 8)), bias);
    // Packing with unsigned saturation is the clip to 0..255; both halves hold the same eight
    // samples and only the low one is stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  }
}

void AddResidual(const int16_t* c, uint8_t* out, int stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r, out += stride) {
    // The prediction is read back from out and widened, so it must be complete before the residual
    // is added.
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
    const __m128i v = _mm_adds_epi16(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + r * 8)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  }
}

void PutIntraConstant(int value, uint8_t* out, int stride) {
  // The value is narrowed to 16 bits before the addition, so it has to fit them to give the plain
  // kernel's bytes.
  const __m128i v = _mm_adds_epi16(_mm_set1_epi16(int16_t(value)), _mm_set1_epi16(128));
  // No prediction is involved, so one clipped row serves all eight.
  const __m128i samples = _mm_packus_epi16(v, v);
  for (int r = 0; r < 8; ++r, out += stride) _mm_storel_epi64(reinterpret_cast<__m128i*>(out), samples);
}

void AddResidualConstant(int value, uint8_t* out, int stride) {
  const __m128i zero = _mm_setzero_si128(), v = _mm_set1_epi16(int16_t(value));
  for (int r = 0; r < 8; ++r, out += stride) {
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
    const __m128i sum = _mm_adds_epi16(p, v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
  }
}

// (a + 3 b + 2) >> 2 in bytes: the average of (a, b) averaged with b rounds up where a + b is odd
// and c + b + 1 even (c the first average); taking that 1 off makes it exact.
inline __m128i QuarterTowards(__m128i a, __m128i b) {
  const __m128i c = _mm_avg_epu8(a, b);
  // The low bit of an xor is the parity of the sum. For a = 10, b = 5: c = 8, both parities are
  // odd, excess is 1, and avg(8, 5) - 1 = 6 equals (10 + 15 + 2) >> 2. Where excess is 1, c and b
  // differ, so their average is at least 1 and the subtraction cannot wrap.
  const __m128i excess = _mm_and_si128(_mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, b)), _mm_set1_epi8(1));
  return _mm_sub_epi8(_mm_avg_epu8(c, b), excess);
}

void MixRow(uint8_t* d, const uint8_t* ri, int a, const uint8_t* rj, int b, int shift, int w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(int16_t(a)), wb = _mm_set1_epi16(int16_t(b));
  const __m128i round = _mm_set1_epi16(int16_t(1 << (shift - 1)));
  // _mm_srl_epi16 takes its count from a register, which lets the shift be a run-time value.
  const __m128i count = _mm_cvtsi32_si128(shift);
  // Equal weights are a plain average, 1:3 and 3:1 a quarter of the way; the rest in 16 bits.
  const int form = a == b ? 0 : shift == 2 && a + b == 4 ? (a == 1 ? 1 : 2) : 3;
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ri + x));
    const __m128i j = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rj + x));
    __m128i v;
    if (form == 0) {
      // This relies on a + b == 1 << shift: with a = b = 2 and shift 2, (2i + 2j + 2) >> 2 is just
      // (i + j + 1) >> 1.
      v = _mm_avg_epu8(i, j);
    } else if (form == 1) {
      v = QuarterTowards(i, j);
    } else if (form == 2) {
      // Weights 3:1 lean towards ri, so the arguments swap places.
      v = QuarterTowards(j, i);
    } else {
      // With non-negative weights adding up to 8 at most, a lane reaches 255 * 8 + 4 = 2044 and 16
      // bits are enough.
      const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(i, zero), wa),
                                                     _mm_mullo_epi16(_mm_unpacklo_epi8(j, zero), wb)),
                                       round);
      const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(i, zero), wa),
                                                     _mm_mullo_epi16(_mm_unpackhi_epi8(j, zero), wb)),
                                       round);
      v = _mm_packus_epi16(_mm_srl_epi16(lo, count), _mm_srl_epi16(hi, count));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
  }
  // The last w % 16 samples go through the plain formula; as every form above is exact, no seam
  // shows where the two meet.
  if (x < w) PlainPixelKernels().mixRow(d + x, ri + x, a, rj + x, b, shift, w - x);
}

// clip(((gain * y + 64) >> 7) + offset) for eight luminance samples in 16-bit lanes, in 32 bits.
inline __m128i Adjust(__m128i y, __m128i gain, __m128i offset) {
  // A product such as 200 * 255 = 51000 overflows a signed 16-bit lane, so the low and high halves
  // are computed apart and interleaved into full 32-bit products.
  const __m128i lo = _mm_mullo_epi16(y, gain), hi = _mm_mulhi_epi16(y, gain);
  const __m128i round = _mm_set1_epi32(64);
  // The arithmetic shift rounds negative products down, as the plain >> does; the offset is added
  // after it, unscaled.
  const __m128i a = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 7), offset);
  const __m128i b = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 7), offset);
  return _mm_packs_epi32(a, b);  // saturation keeps the clip below exact
}

// Sixteen pixel pairs; `Streamed` stores to an aligned `out` past the caches (the picture is for
// someone else to read).
template <bool kStreamed>
inline void Pack16(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, bool adjust, __m128i gain,
                   __m128i offset) {
  const __m128i zero = _mm_setzero_si128();
  __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16));
  if (adjust) {
    // Samples are widened for Adjust, and this pack does the final clip to 0..255.
    y0 = _mm_packus_epi16(Adjust(_mm_unpacklo_epi8(y0, zero), gain, offset),
                          Adjust(_mm_unpackhi_epi8(y0, zero), gain, offset));
    y1 = _mm_packus_epi16(Adjust(_mm_unpacklo_epi8(y1, zero), gain, offset),
                          Adjust(_mm_unpackhi_epi8(y1, zero), gain, offset));
  }
  const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  // Chrominance is interleaved first as u0 v0 u1 v1, so that interleaving luminance with it gives
  // the YUY2 order y0 u0 y1 v0.
  const __m128i uvLo = _mm_unpacklo_epi8(us, vs), uvHi = _mm_unpackhi_epi8(us, vs);
  const __m128i p[4] = {_mm_unpacklo_epi8(y0, uvLo), _mm_unpackhi_epi8(y0, uvLo), _mm_unpacklo_epi8(y1, uvHi),
                        _mm_unpackhi_epi8(y1, uvHi)};
  __m128i* d = reinterpret_cast<__m128i*>(out);
  for (int k = 0; k < 4; ++k) {
    // _mm_stream_si128 faults on an address off a 16-byte boundary, so PackRow picks this form
    // only once out is aligned.
    if (kStreamed)
      _mm_stream_si128(d + k, p[k]);
    else
      _mm_storeu_si128(d + k, p[k]);
  }
}

void PackRow(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs, bool adjust, int gain,
             int offset) {
  const PixelKernels::PackRow plain = PlainPixelKernels().packRow;
  // The gain is narrowed to a 16-bit lane and has to fit it; the offset keeps 32 bits.
  const __m128i g = _mm_set1_epi16(int16_t(gain)), o = _mm_set1_epi32(offset);
  int i = 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(out);
  // A pair takes 4 bytes, so from an address that is no multiple of 4 no number of pairs reaches a
  // 16-byte boundary, and the whole row uses unaligned stores.
  if (address % 4) {
    for (; i + 16 <= pairs; i += 16) Pack16<false>(out + 4 * i, y + 2 * i, u + i, v + i, adjust, g, o);
  } else {
    // The pairs before the row's first 16-byte boundary go plainly, the rest streamed.
    const int head = int((16 - address % 16) % 16 / 4);
    // An address 4 past a boundary gives head = 12 / 4 = 3; one on a boundary gives 0 through the
    // outer % 16. If fewer than sixteen pairs follow the head, i stays 0 and the last call packs
    // the entire row.
    if (pairs - head >= 16) {
      plain(out, y, u, v, head, adjust, gain, offset);
      // Streamed stores are weakly ordered; the fence after the loop makes them visible before any
      // store that follows.
      for (i = head; i + 16 <= pairs; i += 16) Pack16<true>(out + 4 * i, y + 2 * i, u + i, v + i, adjust, g, o);
      _mm_sfence();
    }
  }
  // With 360 pairs and a head of 3, the loop stops at i = 355 and 5 pairs are left for here.
  if (i < pairs) plain(out + 4 * i, y + 2 * i, u + i, v + i, pairs - i, adjust, gain, offset);
}

}  // namespace

// The plain set uses the same names, PredictRows among them. The unnamed namespaces keep the two
// apart; without them the linker could merge the templates and put SSE2 code into the plain table.
const PixelKernels& Sse2PixelKernels() {
  static const PixelKernels k = KernelSet<PredictRows>(&ClearBlock, &PutIntra, &AddResidual, &PutIntraConstant,
                                                           &AddResidualConstant, &MixRow, &PackRow);
  return k;
}

}  // namespace mpeg2
