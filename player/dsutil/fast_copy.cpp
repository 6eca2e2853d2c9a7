/*
 * Copies memory in SIMD blocks when the CPU, size and alignment of both pointers allow it, and
 * otherwise with memcpy. The buffers must not overlap.
 */
#include <cstring>

#include <dsutil/cpu_features.h>
#include <dsutil/frame_blit.h>
#include "simd_routines.h"

namespace {

inline bool AlignedTo(const void* p, uintptr_t alignment) {
  // The mask works only for powers of two: 16 - 1 keeps the low four bits.
  return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
}

inline void CopyTailBytes(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace

void FastCopyBytes(void* dst, const void* src, size_t size) {
  const unsigned features = g_CpuFeatures.GetFlags();
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  if ((features & CCpuFeatures::SSE) && size >= 128 && AlignedTo(d, 16) && AlignedTo(s, 16)) {
    const size_t blocks = size / 128;
    simd::CopyBlocks128Sse(d, s, blocks);
    // For 300 bytes, two blocks cover 256 and this copies the last 44.
    CopyTailBytes(d + blocks * 128, s + blocks * 128, size % 128);
    simd::ClearMmxState();
    simd::StoreFence();
  } else if ((features & CCpuFeatures::MMX) && size >= 64 && AlignedTo(d, 8) && AlignedTo(s, 8)) {
    const size_t blocks = size / 64;
    simd::CopyBlocks64Mmx(d, s, blocks);
    CopyTailBytes(d + blocks * 64, s + blocks * 64, size % 64);
    // MMX shares registers with the x87 FPU, so later floating-point code needs this reset.
    simd::ClearMmxState();
  } else {
    std::memcpy(dst, src, size);
  }
}
