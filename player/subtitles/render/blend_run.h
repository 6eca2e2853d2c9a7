// One run of target pixels blended towards one colour: weight = (weights[i] x opacity) >> 12, each
// colour byte becomes (d (256 - a) + c a) >> 8 and the transparency byte (d (256 - a)) >> 8. The two
// versions give identical pixels.
#pragma once

#include <windows.h>

#include <cstdint>

namespace subrender {
void BlendRun(DWORD* dst, const uint16_t* weights, int n, DWORD colour);
void BlendRunSse2(DWORD* dst, const uint16_t* weights, int n, DWORD colour);
}  // namespace subrender
