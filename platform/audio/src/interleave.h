// Planes of floats into interleaved frames, as the PCM writer puts them out.
#pragma once

#include <cstddef>

namespace audio {

// channels 1 to 6; out holds frames * channels floats.
void InterleaveFloats(const float* const* planes, int channels, size_t frames, float* out);

// The two forms InterleaveFloats picks from by the processor's features.
void InterleaveFloatsPlain(const float* const* planes, int channels, size_t frames, float* out);
// Built with -msse2; does stereo and 5.1 (false for other counts, leaving out alone).
bool InterleaveFloatsSse2(const float* const* planes, int channels, size_t frames, float* out);

}  // namespace audio
