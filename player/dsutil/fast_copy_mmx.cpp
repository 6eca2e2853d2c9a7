// Built with -mmmx.
#include "simd_routines.h"

namespace simd {

// The MMX registers share storage with the x87 register stack. Until emms marks that stack empty
// again, later x87 code can get wrong results.
void ClearMmxState() {
  __asm__ __volatile__("emms");
}

// Copies whole 64-byte blocks at any alignment, since movq does not need one. It leaves the MMX
// state in use, so ClearMmxState has to follow before x87 code runs.
void CopyBlocks64Mmx(uint8_t* dst, const uint8_t* src, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i, dst += 64, src += 64) {
    __asm__ __volatile__(
        "movq   (%1), %%mm0\n\t"
        "movq  8(%1), %%mm1\n\t"
        "movq 16(%1), %%mm2\n\t"
        "movq 24(%1), %%mm3\n\t"
        "movq 32(%1), %%mm4\n\t"
        "movq 40(%1), %%mm5\n\t"
        "movq 48(%1), %%mm6\n\t"
        "movq 56(%1), %%mm7\n\t"
        "movq %%mm0,   (%0)\n\t"
        "movq %%mm1,  8(%0)\n\t"
        "movq %%mm2, 16(%0)\n\t"
        "movq %%mm3, 24(%0)\n\t"
        "movq %%mm4, 32(%0)\n\t"
        "movq %%mm5, 40(%0)\n\t"
        "movq %%mm6, 48(%0)\n\t"
        "movq %%mm7, 56(%0)\n\t"
        :
        : "r"(dst), "r"(src)
        : "memory", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
  }
}

}  // namespace simd
