// The turn's inner step with SSE2: an 8 by 8 block of samples transposed in registers.
#pragma once

#include <cstddef>
#include <cstdint>

// to[j][i] = from[i][j] for i, j below 8, samples of one or two bytes; strides may be negative.
void TransposeBlock8Bytes1Sse2(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride);
void TransposeBlock8Bytes2Sse2(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride);
