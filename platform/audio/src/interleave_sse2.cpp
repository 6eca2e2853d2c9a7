// Built with -msse2. Moves the values only: the output equals the plain form's bit for bit.
#include <emmintrin.h>

#include "interleave.h"

namespace audio {
namespace {

// Planes need not start on a 16-byte boundary, and i moves on from wherever they start, so loads
// and stores are the unaligned kind.
inline __m128 Load(const float* p) { return _mm_loadu_ps(p); }

}  // namespace

bool InterleaveFloatsSse2(const float* const* planes, int channels, size_t frames, float* out) {
  if (channels != 2 && channels != 6) return false;
  size_t i = 0;
  if (channels == 2) {
    for (; i + 4 <= frames; i += 4, out += 8) {
      const __m128 l = Load(planes[0] + i), r = Load(planes[1] + i);
      // The low halves give L0 R0 L1 R1, the high halves L2 R2 L3 R3.
      _mm_storeu_ps(out, _mm_unpacklo_ps(l, r));
      _mm_storeu_ps(out + 4, _mm_unpackhi_ps(l, r));
    }
  } else {
    for (; i + 4 <= frames; i += 4, out += 24) {
      __m128 a = Load(planes[0] + i), b = Load(planes[1] + i), c = Load(planes[2] + i), d = Load(planes[3] + i);
      const __m128 e = Load(planes[4] + i), f = Load(planes[5] + i);
      _MM_TRANSPOSE4_PS(a, b, c, d);  // a..d now hold the first four channels of frames i..i+3
      // A six-float frame is one transposed row and half of an e/f register, so the rows go to
      // offsets 0, 6, 12 and 18 and the pairs to 4, 10, 16 and 22.
      const __m128 ef01 = _mm_unpacklo_ps(e, f), ef23 = _mm_unpackhi_ps(e, f);
      _mm_storeu_ps(out, a);
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), ef01);
      _mm_storeu_ps(out + 6, b);
      _mm_storeh_pi(reinterpret_cast<__m64*>(out + 10), ef01);
      _mm_storeu_ps(out + 12, c);
      _mm_storel_pi(reinterpret_cast<__m64*>(out + 16), ef23);
      _mm_storeu_ps(out + 18, d);
      _mm_storeh_pi(reinterpret_cast<__m64*>(out + 22), ef23);
    }
  }
  // Up to three frames remain, and out already points past those written: of 10 frames, 8 are done
  // above and 2 here.
  if (i < frames) {
    const float* rest[6];
    for (int k = 0; k < channels; ++k) rest[k] = planes[k] + i;
    InterleaveFloatsPlain(rest, channels, frames - i, out);
  }
  return true;
}

}  // namespace audio
