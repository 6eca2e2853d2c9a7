// Built with -msse2.
#include <emmintrin.h>

#include "plane_peak.h"

namespace audio {

namespace {

inline __m128i Level(const float* p, __m128i magnitude, __m128i infinity) {
  const __m128i bits = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), magnitude);
  // With the sign cleared the patterns compare as signed integers.
  return _mm_and_si128(bits, _mm_cmplt_epi32(bits, infinity));
}

inline __m128i Larger(__m128i a, __m128i b) {
  const __m128i greater = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

}  // namespace

uint32_t PlanePeakBitsSse2(const float* plane, size_t count) {
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), infinity = _mm_set1_epi32(0x7F800000);
  // Two running maxima, so that one comparison need not wait for the other.
  __m128i most0 = _mm_setzero_si128(), most1 = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    most0 = Larger(Level(plane + i, magnitude, infinity), most0);
    most1 = Larger(Level(plane + i + 4, magnitude, infinity), most1);
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), Larger(most0, most1));
  uint32_t result = PlanePeakBitsPlain(plane + i, count - i);
  for (uint32_t lane : lanes) result = lane > result ? lane : result;
  return result;
}

}  // namespace audio
