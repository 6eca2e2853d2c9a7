// Built with -mmmx -msse.
#include <xmmintrin.h>

#include "simd_routines.h"

namespace simd {

// Streaming stores are weakly ordered. The fence makes those already issued visible before any
// later store, such as a flag that tells another thread the data is ready.
void StoreFence() {
  _mm_sfence();
}

// Both pointers must lie on 16-byte boundaries, because the aligned loads and the streaming stores
// fault otherwise. StoreFence belongs after the last block.
void CopyBlocks128Sse(uint8_t* dst, const uint8_t* src, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i, dst += 128, src += 128) {
    // On the last block this address lies past the source, which is harmless because a prefetch
    // never faults.
    _mm_prefetch(reinterpret_cast<const char*>(src + 128), _MM_HINT_NTA);
    const float* s = reinterpret_cast<const float*>(src);
    float* d = reinterpret_cast<float*>(dst);
    const __m128 r0 = _mm_load_ps(s);
    const __m128 r1 = _mm_load_ps(s + 4);
    const __m128 r2 = _mm_load_ps(s + 8);
    const __m128 r3 = _mm_load_ps(s + 12);
    const __m128 r4 = _mm_load_ps(s + 16);
    const __m128 r5 = _mm_load_ps(s + 20);
    const __m128 r6 = _mm_load_ps(s + 24);
    const __m128 r7 = _mm_load_ps(s + 28);
    _mm_stream_ps(d, r0);
    _mm_stream_ps(d + 4, r1);
    _mm_stream_ps(d + 8, r2);
    _mm_stream_ps(d + 12, r3);
    _mm_stream_ps(d + 16, r4);
    _mm_stream_ps(d + 20, r5);
    _mm_stream_ps(d + 24, r6);
    _mm_stream_ps(d + 28, r7);
  }
}

}  // namespace simd
