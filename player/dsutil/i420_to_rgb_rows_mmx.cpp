// Built with -mmmx.
#include <mmintrin.h>

#include "yuv_rgb_convert.h"

// Both macros must be defined before the include below, which builds the converter from them. The
// memcpy store accepts any destination alignment.
#define ORVALON_STORE64(address, value) std::memcpy((address), &(value), 8)
#define ORVALON_PREFETCH(address) ((void)(address))
#include "i420_to_rgb_rows_simd.inc"

// The template argument is the number of bytes per output pixel. The caller clears the MMX state
// after its last row pair.
void I420ToRgb32RowsMmx(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount) {
  ConvertRowsSimd<4>(dstNext, dst, yNext, y, u, v, chromaCount);
}

void I420ToRgb24RowsMmx(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount) {
  ConvertRowsSimd<3>(dstNext, dst, yNext, y, u, v, chromaCount);
}
