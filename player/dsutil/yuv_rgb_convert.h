#pragma once

#include <cstdint>

// Colour conversion arithmetic, studio-range BT.601 (luma 16-235, chroma
// centred on 128).

// Two rows of planar 4:2:0 into two RGB rows. Pixels 2i and 2i + 1 of both
// rows share chroma sample i; chromaCount is w / 2.
using I420ToRgbRowsFunc = void (*)(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y,
                                   const uint8_t* u, const uint8_t* v, int chromaCount);

// Lookup-table forms: no multiplication, any chromaCount.
void I420ToRgb32RowsTable(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount);
void I420ToRgb24RowsTable(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount);
void I420ToRgb16RowsTable(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount);

// SIMD forms, eight pixels per row and step (chromaCount a multiple of 4).
// They leave the MMX state set; the caller clears it. The SSE forms store
// non-temporally; the caller issues the store fence.
void I420ToRgb32RowsMmx(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount);
void I420ToRgb24RowsMmx(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount);
void I420ToRgb32RowsSse(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount);
void I420ToRgb24RowsSse(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int chromaCount);

// One YUY2 row of w pixels (w even, at least 2) into one RGB row. Odd pixels
// take the mean chroma of their pair and the next one, except the last.
// They use MMX and leave the MMX state set; with SSE2 the RGB32 form may store
// non-temporally, so the caller issues the store fence.
void Yuy2ToRgb32Rows(uint8_t* dst, const uint8_t* src, int w);
void Yuy2ToRgb24Rows(uint8_t* dst, const uint8_t* src, int w);

// Run-time tables of the subpicture code, 16.16 fixed point.
extern int32_t g_VToR[256];
extern int32_t g_VToG[256];
extern int32_t g_UToG[256];
extern int32_t g_UToB[256];
extern int32_t g_RToY[256];
extern int32_t g_GToY[256];
extern int32_t g_BToY[256];
// 256 zeros, 0 ... 255, 256 times 255: index with value + 256.
extern uint8_t g_ClipTable[768];

// Builds the run-time tables once; later calls return at once.
void InitYuvRgbTables();
