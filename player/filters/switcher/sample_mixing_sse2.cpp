// Built with -msse2. Every result equals the plain code's: the sums are exact
// integers, and a scaled sample whose rounding the x87 unit might settle
// otherwise is handed to the plain code.
#include "sample_mixing_sse2.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxMixedChannels = 18;
constexpr int kFramesPerStep = 4;
constexpr int kMaxOutputsPerPass = 18;

// A 16-bit store anywhere in a byte buffer, done in place rather than through a library call.
typedef int16_t __attribute__((may_alias, aligned(1))) AnyInt16;

inline __m128i LoadUnaligned(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The selected channels of one frame, summed in four 32-bit lanes.
template <int kVectors>
inline __m128i FrameSums(const BYTE* frame, const __m128i* weights) {
  __m128i sum = _mm_madd_epi16(LoadUnaligned(frame), weights[0]);
  if (kVectors > 1) sum = _mm_add_epi32(sum, _mm_madd_epi16(LoadUnaligned(frame + 16), weights[1]));
  if (kVectors > 2) sum = _mm_add_epi32(sum, _mm_madd_epi16(LoadUnaligned(frame + 32), weights[2]));
  return sum;
}

// Frames [0, frames) in steps of four, each frame read as kVectors vectors; returns the frames done.
template <int kVectors>
int MixSteps(const __m128i* weights, int outputs, const BYTE* src, int srcStep, BYTE* dst, int dstStep, int frames) {
  int f = 0;
  for (; f < frames; f += kFramesPerStep, src += kFramesPerStep * srcStep, dst += kFramesPerStep * dstStep) {
    for (int o = 0; o < outputs; ++o) {
      const __m128i* w = &weights[o * 3];
      const __m128i s0 = FrameSums<kVectors>(src, w), s1 = FrameSums<kVectors>(src + srcStep, w);
      const __m128i s2 = FrameSums<kVectors>(src + 2 * srcStep, w), s3 = FrameSums<kVectors>(src + 3 * srcStep, w);
      // Lane sums of the four frames side by side, then saturated to 16 bits: the plain clamp.
      const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(s0, s1), _mm_unpackhi_epi32(s0, s1));
      const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(s2, s3), _mm_unpackhi_epi32(s2, s3));
      const __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
      const __m128i packed = _mm_packs_epi32(sums, sums);
      BYTE* out = dst + 2 * o;
      *reinterpret_cast<AnyInt16*>(out) = int16_t(_mm_extract_epi16(packed, 0));
      *reinterpret_cast<AnyInt16*>(out + dstStep) = int16_t(_mm_extract_epi16(packed, 1));
      *reinterpret_cast<AnyInt16*>(out + 2 * dstStep) = int16_t(_mm_extract_epi16(packed, 2));
      *reinterpret_cast<AnyInt16*>(out + 3 * dstStep) = int16_t(_mm_extract_epi16(packed, 3));
    }
  }
  return f;
}

}  // namespace


void MixFramesPcm16Sse2(const DWORD* masks, int outputs, int inputChannels, const BYTE* src, int srcStep, BYTE* dst,
                        int dstStep, int frames) {
  if (outputs > kMaxOutputsPerPass) {
    MixFramesPcm16Sse2(masks + kMaxOutputsPerPass, outputs - kMaxOutputsPerPass, inputChannels, src, srcStep,
                       dst + 2 * kMaxOutputsPerPass, dstStep, frames);
    outputs = kMaxOutputsPerPass;
  }
  const int n = std::min(kMaxMixedChannels, inputChannels);
  // Per output, a 0 or 1 for each input channel, in as many vectors as the last selected channel needs.
  __m128i weights[kMaxOutputsPerPass * 3];
  int used = 0;
  for (int o = 0; o < outputs; ++o) {
    alignas(16) int16_t values[24] = {};
    for (int j = 0; j < n; ++j)
      if (masks[o] & (1u << j)) {
        values[j] = 1;
        used = std::max(used, j + 1);
      }
    for (int v = 0; v < 3; ++v) weights[o * 3 + v] = _mm_load_si128(reinterpret_cast<const __m128i*>(values + 8 * v));
  }
  const int vectors = std::max(1, (used + 7) / 8);
  // Whole vectors are read from each frame: only frames whose reads stay inside the block's bytes.
  int vectorFrames = 0;
  if (used > 0 && srcStep > 0 && frames > 0) {
    const long long end = (long long)(frames - 1) * srcStep + 2LL * inputChannels;
    const long long fit = (end - 16LL * vectors) / srcStep + 1;
    vectorFrames = end < 16LL * vectors ? 0 : int(std::min<long long>(frames, fit));
  }
  vectorFrames -= vectorFrames % kFramesPerStep;
  int f = 0;
  if (vectors == 1) f = MixSteps<1>(weights, outputs, src, srcStep, dst, dstStep, vectorFrames);
  else if (vectors == 2) f = MixSteps<2>(weights, outputs, src, srcStep, dst, dstStep, vectorFrames);
  else f = MixSteps<3>(weights, outputs, src, srcStep, dst, dstStep, vectorFrames);
  src += f * srcStep;
  dst += f * dstStep;
  if (f < frames)
    for (int o = 0; o < outputs; ++o)
      MixChannelsBlockPlain(SampleFormat::Pcm16, masks[o], inputChannels, src, srcStep, dst + 2 * o, dstStep, frames - f);
}

void ScalePcm16Sse2(int16_t* data, size_t samples, double gain) {
  size_t i = 0;
  if (gain == 1.0) {
    // Every sample as it is, but -32768 clamped to -32767.
    const __m128i bottom = _mm_set1_epi16(-32767);
    for (; i + 8 <= samples; i += 8) {
      __m128i* p = reinterpret_cast<__m128i*>(data + i);
      _mm_storeu_si128(p, _mm_max_epi16(_mm_loadu_si128(p), bottom));
    }
    for (; i < samples; ++i) data[i] = std::max<int16_t>(data[i], -32767);
    return;
  }
  // Outside this range the split below could overflow or lose bits; the plain code takes it.
  const double magnitude = std::fabs(gain);
  if (!(magnitude > 0x1p-900 && magnitude < 0x1p900)) {
    ScaleSamplesPlain(SampleFormat::Pcm16, reinterpret_cast<BYTE*>(data), samples, gain);
    return;
  }
  // The gain in two halves of at most 27 bits: a 16-bit sample times either is exact, so the product
  // is known exactly as a rounded value and its error. The halves are cut from the bits, as the x87
  // unit would round an arithmetic split differently; the low half is exact however it is computed.
  uint64_t gainBits;
  std::memcpy(&gainBits, &gain, 8);
  gainBits &= ~((uint64_t(1) << 27) - 1);
  double high;
  std::memcpy(&high, &gainBits, 8);
  const double low = gain - high;
  const __m128d gainHigh = _mm_set1_pd(high), gainLow = _mm_set1_pd(low);
  const __m128d top = _mm_set1_pd(32767.0), bottom = _mm_set1_pd(-32767.0);
  const __m128d rounder = _mm_set1_pd(6755399441055744.0);  // 1.5 * 2^52: adding it rounds to an integer
  const __m128d signBits = _mm_set1_pd(-0.0), closeness = _mm_set1_pd(0x1p-30), zero = _mm_setzero_pd();
  const __m128d inRange = _mm_set1_pd(32768.0);
  for (; i + 8 <= samples; i += 8) {
    const __m128i in = LoadUnaligned(reinterpret_cast<const BYTE*>(data + i));
    const __m128i wide[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(in, in), 16), _mm_srai_epi32(_mm_unpackhi_epi16(in, in), 16)};
    __m128i truncated[4];
    int unsure = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i ints = q & 1 ? _mm_srli_si128(wide[q >> 1], 8) : wide[q >> 1];
      const __m128d x = _mm_cvtepi32_pd(ints);
      const __m128d a = _mm_mul_pd(x, gainHigh), b = _mm_mul_pd(x, gainLow);
      const __m128d v = _mm_add_pd(a, b);
      const __m128d error = _mm_sub_pd(b, _mm_sub_pd(v, a));
      // Inexact and a hair from a whole number: the x87 unit's wider rounding may truncate it otherwise.
      const __m128d fromWhole = _mm_andnot_pd(signBits, _mm_sub_pd(v, _mm_sub_pd(_mm_add_pd(v, rounder), rounder)));
      const __m128d doubtful = _mm_and_pd(_mm_and_pd(_mm_cmpneq_pd(error, zero), _mm_cmplt_pd(fromWhole, closeness)),
                                          _mm_cmplt_pd(_mm_andnot_pd(signBits, v), inRange));
      unsure |= _mm_movemask_pd(doubtful) << (2 * q);
      // max(v, bottom) and min(.., top) keep the plain clamp's answer for a NaN product too.
      truncated[q] = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, bottom), top));
    }
    const __m128i low4 = _mm_unpacklo_epi64(truncated[0], truncated[1]);
    const __m128i high4 = _mm_unpacklo_epi64(truncated[2], truncated[3]);
    int16_t out[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(low4, high4));
    // The doubtful lanes were scaled from their input, not from the vector result.
    for (int k = 0; k < 8; ++k)
      if (unsure & (1 << k)) {
        out[k] = data[i + k];
        ScaleSamplesPlain(SampleFormat::Pcm16, reinterpret_cast<BYTE*>(out + k), 1, gain);
      }
    std::memcpy(data + i, out, sizeof out);
  }
  if (i < samples) ScaleSamplesPlain(SampleFormat::Pcm16, reinterpret_cast<BYTE*>(data + i), samples - i, gain);
}
