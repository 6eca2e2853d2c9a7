#pragma once

// The processor's SIMD features as one flag word. The blits, the bulk copy,
// the converters and the deinterlacers pick their code path from it per call.
class CCpuFeatures {
 public:
  enum : unsigned {
    MMX = 1,
    MMXEXT = 2,
    SSE = 4,
    SSE2 = 8,
    AMD3DNOW = 16,
  };

  // Reads the processor identification instruction.
  CCpuFeatures();

  unsigned GetFlags() const { return m_flags; }

  // Turns cpuid results into the flag word. maxExtended is the answer of
  // function 0x80000000; extendedEdx is only trusted when it covers 0x80000001.
  static unsigned DecodeCpuid(unsigned maxStandard, unsigned standardEdx, unsigned maxExtended, unsigned extendedEdx);

  // Lets tests and benchmarks force a code path; never called by the player.
  void SetFlagsForTest(unsigned flags) { m_flags = flags; }

 private:
  unsigned m_flags;
};

// Built at program start, before any filter exists; read-only afterwards.
extern CCpuFeatures g_CpuFeatures;
