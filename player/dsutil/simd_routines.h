#pragma once

// Per-instruction-set kernels behind FrameBlit.h, each in a file built with
// its own instruction-set flags. Callers check the feature word first.

#include <cstddef>
#include <cstdint>

namespace simd {

// MMX (-mmmx).
void ClearMmxState();
void CopyBlocks64Mmx(uint8_t* dst, const uint8_t* src, size_t blocks);
// Eight pixels per step, w a multiple of 8; u2/v2 null means no second chroma
// row, else the rounded-down average of both rows.
void I420ToYuy2RowMmx(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* u2,
                      const uint8_t* v2, int w);
// The YUY2 converters, four pixels per step.
void Yuy2ToRgb32RowMmx(uint8_t* dst, const uint8_t* src, int w);
void Yuy2ToRgb24RowMmx(uint8_t* dst, const uint8_t* src, int w);
// Output row of the blend deinterlacer from rows above, at and below, exact.
void BlendRowMmx(uint8_t* dst, const uint8_t* above, const uint8_t* row, const uint8_t* below, int bytes);
// Rounded-up average of two rows.
void AverageRowUpMmx(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes);
// Rounded-down average for whole groups of eight bytes, rounded up after them.
void AverageRowDownMmx(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes);

// SSE (-mmmx -msse).
void StoreFence();
// Addresses multiples of 16.
void CopyBlocks128Sse(uint8_t* dst, const uint8_t* src, size_t blocks);
// The SIMD I420 converters on 64-bit registers with non-temporal stores.
void I420ToRgb32RowsSse64(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount);
void I420ToRgb24RowsSse64(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount);

// SSE2 (-mmmx -msse -msse2).
// y and dst on 16-byte boundaries, non-temporal stores; the chroma average
// rounds up.
void I420ToYuy2RowSse2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* u2,
                       const uint8_t* v2, int w);
// Source rows on 16-byte boundaries; the blend is the two-step rounded form.
void BlendRowSse2(uint8_t* dst, const uint8_t* above, const uint8_t* row, const uint8_t* below, int bytes);
void AverageRowUpSse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes);
// The SIMD I420 converter's values for RGB32 rows that start on 16-byte
// boundaries; chromaCount a multiple of 4; non-temporal stores.
void I420ToRgb32RowsSse2(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                         const uint8_t* v, int chromaCount);
// The YUY2 converter's values for the whole groups of eight pixels of a row of
// w pixels; returns the number of pixels written. A dst on a 16-byte boundary
// is written non-temporally.
int Yuy2ToRgb32BlocksSse2(uint8_t* dst, const uint8_t* src, int w);

}  // namespace simd
