/*
 * Turns the processor's cpuid answers into the flag word that the frame routines consult. The
 * constructor of the one global object gathers the raw registers, and DecodeCpuid maps them to
 * flags without touching the hardware. Since that happens during static initialization, another
 * static constructor may read the flags too early.
 */
#include <dsutil/cpu_features.h>

#include <cpuid.h>

namespace {

constexpr unsigned kEdx1Mmx = 1u << 23;
constexpr unsigned kEdx1Sse = 1u << 25;
constexpr unsigned kEdx1Sse2 = 1u << 26;
constexpr unsigned kExtEdxMmxExt = 1u << 22;
constexpr unsigned kExtEdx3DNow = 1u << 31;
constexpr unsigned kExtendedBase = 0x80000000u;

}  // namespace

CCpuFeatures g_CpuFeatures;

unsigned CCpuFeatures::DecodeCpuid(unsigned maxStandard, unsigned standardEdx, unsigned maxExtended,
                                   unsigned extendedEdx) {
  unsigned flags = 0;
  if (maxStandard >= 1) {
    if (standardEdx & kEdx1Mmx) flags |= MMX;
    // SSE brings the integer MMX additions with it, so this bit sets both flags.
    if (standardEdx & kEdx1Sse) flags |= SSE | MMXEXT;
    if (standardEdx & kEdx1Sse2) flags |= SSE2;
  }
  // Processors without function 0x80000001 answer it with unrelated data.
  const bool extendedValid = (maxExtended & 0xFFFF0000u) == kExtendedBase && maxExtended >= kExtendedBase + 1;
  if (extendedValid) {
    if (extendedEdx & kExtEdxMmxExt) flags |= MMXEXT;
    if (extendedEdx & kExtEdx3DNow) flags |= AMD3DNOW;
  }
  return flags;
}

CCpuFeatures::CCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Zero when the processor has no cpuid at all.
  const unsigned maxStandard = __get_cpuid_max(0, nullptr);
  unsigned standardEdx = 0;
  if (maxStandard >= 1) {
    __cpuid(1, a, b, c, d);
    standardEdx = d;
  }
  unsigned maxExtended = 0, extendedEdx = 0;
  if (maxStandard != 0) {
    maxExtended = __get_cpuid_max(kExtendedBase, nullptr);
    // Leaf 0x80000001 is asked for only if the reported maximum, say 0x80000008, covers it.
    if ((maxExtended & 0xFFFF0000u) == kExtendedBase && maxExtended >= kExtendedBase + 1) {
      __cpuid(kExtendedBase + 1, a, b, c, d);
      extendedEdx = d;
    }
  }
  m_flags = DecodeCpuid(maxStandard, standardEdx, maxExtended, extendedEdx);
}
