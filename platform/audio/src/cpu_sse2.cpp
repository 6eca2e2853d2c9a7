/*
 * Takes the SSE2 bit from CPUID leaf 1; an unsupported leaf counts as absent.
 */
#include "cpu_sse2.h"

#include <cpuid.h>

namespace audio {
namespace {

bool DetectSse2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2);
}

const bool kHaveSse2 = DetectSse2();

}  // namespace

bool HaveSse2() { return kHaveSse2; }

}  // namespace audio
