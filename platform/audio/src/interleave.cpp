/*
 * Gathers one sample from each channel plane in turn to build interleaved frames. InterleaveFloats
 * tries the SSE2 form first and falls back to the plain loops when the processor lacks SSE2 or
 * that form declines the channel count.
 */
#include "interleave.h"

#include <cstring>

#include "cpu_sse2.h"

namespace audio {
namespace {

// With the count fixed at compile time, the inner loop can be unrolled for each size.
template <int kChannels>
void InterleaveFixed(const float* const* planes, size_t frames, float* out) {
  for (size_t i = 0; i < frames; ++i, out += kChannels)
    for (int c = 0; c < kChannels; ++c) out[c] = planes[c][i];
}

}  // namespace

void InterleaveFloatsPlain(const float* const* planes, int channels, size_t frames, float* out) {
  switch (channels) {
    case 1: std::memcpy(out, planes[0], frames * sizeof(float)); break;
    case 2: InterleaveFixed<2>(planes, frames, out); break;
    case 3: InterleaveFixed<3>(planes, frames, out); break;
    case 4: InterleaveFixed<4>(planes, frames, out); break;
    case 5: InterleaveFixed<5>(planes, frames, out); break;
    case 6: InterleaveFixed<6>(planes, frames, out); break;
    default: break;
  }
}

void InterleaveFloats(const float* const* planes, int channels, size_t frames, float* out) {
  if (HaveSse2() && InterleaveFloatsSse2(planes, channels, frames, out)) return;
  InterleaveFloatsPlain(planes, channels, frames, out);
}

}  // namespace audio
