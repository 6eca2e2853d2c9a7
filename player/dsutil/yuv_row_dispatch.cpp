// Converters whose work goes to wider registers when the processor and the
// buffers allow; every form gives the same values.
#include <dsutil/cpu_features.h>
#include "simd_routines.h"
#include "yuv_rgb_convert.h"

namespace {

inline bool AlignedTo16(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

inline bool HasSse2() {
  return (g_CpuFeatures.GetFlags() & CCpuFeatures::SSE2) != 0;
}

}  // namespace

void I420ToRgb32RowsSse(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount) {
  // One call writes both rows, so both must be aligned; with a pitch that is not a multiple of 16,
  // one row can be aligned and the other not.
  if (HasSse2() && AlignedTo16(dst) && AlignedTo16(dstNext)) {
    simd::I420ToRgb32RowsSse2(dstNext, dst, yNext, y, u, v, chromaCount);
  } else {
    simd::I420ToRgb32RowsSse64(dstNext, dst, yNext, y, u, v, chromaCount);
  }
}

void I420ToRgb24RowsSse(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount) {
  // RGB24 has a single form here, so neither processor nor alignment is tested.
  simd::I420ToRgb24RowsSse64(dstNext, dst, yNext, y, u, v, chromaCount);
}

void Yuy2ToRgb32Rows(uint8_t* dst, const uint8_t* src, int w) {
  // The block form returns how many pixels it converted, and the MMX form takes the rest. After 16
  // of 30 pixels it would start at dst + 64 and src + 32 with 14 left; without SSE2 it does the
  // whole row.
  const int done = HasSse2() ? simd::Yuy2ToRgb32BlocksSse2(dst, src, w) : 0;
  if (done < w) simd::Yuy2ToRgb32RowMmx(dst + 4 * done, src + 2 * done, w - done);
}

void Yuy2ToRgb24Rows(uint8_t* dst, const uint8_t* src, int w) {
  simd::Yuy2ToRgb24RowMmx(dst, src, w);
}
