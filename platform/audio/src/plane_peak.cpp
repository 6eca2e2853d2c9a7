/*
 * Finds the largest finite magnitude in a plane by comparing bit patterns as integers, with SSE2
 * where the processor has it, and turns the winning pattern back into a float at the end.
 */
#include "plane_peak.h"

#include <cstring>

#include "cpu_sse2.h"

namespace audio {

uint32_t PlanePeakBitsPlain(const float* plane, size_t count) {
  uint32_t most = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, plane + i, 4);
    // Clearing the sign lets -0.5 (BF000000) rank as 0.5 (3F000000).
    bits &= 0x7FFFFFFFu;
    const uint32_t level = bits < 0x7F800000u ? bits : 0;
    most = level > most ? level : most;
  }
  return most;
}

float PlanePeak(const float* plane, size_t count) {
  const uint32_t most = HaveSse2() ? PlanePeakBitsSse2(plane, count) : PlanePeakBitsPlain(plane, count);
  float peak;
  std::memcpy(&peak, &most, 4);
  return peak;
}

}  // namespace audio
