// One run of target pixels blended towards one colour: weight = (weights[i] x opacity) >> 12, each
// colour byte becomes (d (256 - a) + c a) >> 8 and the transparency byte (d (256 - a)) >> 8. The two
// versions give identical pixels.
#pragma once

#include <windows.h>

#include <cstdint>

namespace subrender {
void BlendRun(DWORD* dst, const uint16_t* weights, int n, DWORD colour);
void BlendRunSse2(DWORD* dst, const uint16_t* weights, int n, DWORD colour);

// The weights of one row of coverage (two bytes a pixel: body, border) times the mask (64 without one):
// kBody and kBorder take that channel, kRing the border beyond the body. The two versions give identical
// weights.
enum class WeightSource { kBody, kBorder, kRing };
void RowWeights(uint16_t* weights, const BYTE* coverage, const BYTE* mask, int n, WeightSource source);
void RowWeightsSse2(uint16_t* weights, const BYTE* coverage, const BYTE* mask, int n, WeightSource source);
}  // namespace subrender
