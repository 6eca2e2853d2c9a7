// The largest magnitude of a plane of floats, for the gain stage and the level
// meters. Found on the bit patterns: for floats of one sign the bits order as
// the values do, and no value passes through the x87 unit, which is very slow
// on the denormals that quiet decoded audio holds. Infinities and NaNs are no level.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

float PlanePeak(const float* plane, size_t count);

// The two forms PlanePeak picks from by the processor's features.
uint32_t PlanePeakBitsPlain(const float* plane, size_t count);
uint32_t PlanePeakBitsSse2(const float* plane, size_t count);  // built with -msse2

}  // namespace audio
