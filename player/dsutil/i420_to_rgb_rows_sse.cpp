// Built with -mmmx -msse: the MMX arithmetic with non-temporal stores and
// prefetches.
#include <mmintrin.h>
#include <xmmintrin.h>

#include "simd_routines.h"

// Writes eight bytes past the cache. These stores are weakly ordered, so a fence is needed after
// the last row before another thread relies on the pixels.
#define ORVALON_STORE64(address, value) _mm_stream_pi(reinterpret_cast<__m64*>(address), (value))
#define ORVALON_PREFETCH(address) _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_NTA)
#include "i420_to_rgb_rows_simd.inc"

namespace simd {

void I420ToRgb32RowsSse64(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount) {
  ConvertRowsSimd<4>(dstNext, dst, yNext, y, u, v, chromaCount);
}

// At three bytes per pixel, eight pixels fill 24 bytes, which is exactly three 64-bit stores.
void I420ToRgb24RowsSse64(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount) {
  ConvertRowsSimd<3>(dstNext, dst, yNext, y, u, v, chromaCount);
}

}  // namespace simd
