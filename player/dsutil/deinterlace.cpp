/*
 * Removes the combing of interlaced pictures, either by blending each row with its neighbours into
 * a second buffer or by rebuilding the odd rows in place from the even ones. The byte-wise
 * versions pick their row routines from the CPU flags before the loop, with plain C++ as the
 * fallback. The 16-bit RGB versions share a template that averages each colour channel under its
 * own mask.
 */
#include <cstdlib>
#include <cstring>

#include <dsutil/cpu_features.h>
#include <dsutil/frame_blit.h>
#include "simd_routines.h"

namespace {

inline bool AlignedTo(uintptr_t value, uintptr_t alignment) {
  return (value & (alignment - 1)) == 0;
}

inline bool AlignedTo(const void* p, uintptr_t alignment) {
  return AlignedTo(reinterpret_cast<uintptr_t>(p), alignment);
}

// Widening before the multiplication keeps large offsets intact, and a negative pitch walks a
// bottom-up picture.
inline uint8_t* RowAt(uint8_t* base, int row, int pitch) {
  return base + static_cast<ptrdiff_t>(row) * pitch;
}

inline const uint8_t* RowAt(const uint8_t* base, int row, int pitch) {
  return base + static_cast<ptrdiff_t>(row) * pitch;
}

// Weights 1, 2, 1 with rounding: 10, 20 and 31 give (81 + 2) >> 2 = 20.
void BlendRowPlain(uint8_t* dst, const uint8_t* above, const uint8_t* row, const uint8_t* below, int bytes) {
  for (int x = 0; x < bytes; ++x) dst[x] = static_cast<uint8_t>((above[x] + 2 * row[x] + below[x] + 2) >> 2);
}

void AverageRowUpPlain(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes) {
  for (int x = 0; x < bytes; ++x) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

using AverageRowFunc = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int bytes);

// Shared walk of the 16-bit interpolators: every channel averaged and rounded down.
template <unsigned kMask1, unsigned kMask2, unsigned kMask3>
void InterpolateOddRows16(uint8_t* plane, int h, int pitch) {
  if (h < 2) return;
  const int pixels = std::abs(pitch) / 2;
  // Masking after the shift drops the bit that falls into the next lower channel: 31 and 30 under
  // 0xF800 sum to 0x1E800, halve to 0xF400 and leave 0xF000, which is 30.
  auto average = [](unsigned a, unsigned b, unsigned mask) { return (((a & mask) + (b & mask)) >> 1) & mask; };
  for (int r = 1; r + 1 < h; r += 2) {
    uint8_t* row = RowAt(plane, r, pitch);
    const uint8_t* above = RowAt(plane, r - 1, pitch);
    const uint8_t* below = RowAt(plane, r + 1, pitch);
    for (int x = 0; x < pixels; ++x) {
      const unsigned a = above[2 * x] | (above[2 * x + 1] << 8);
      const unsigned b = below[2 * x] | (below[2 * x + 1] << 8);
      const unsigned p = average(a, b, kMask1) | average(a, b, kMask2) | average(a, b, kMask3);
      row[2 * x] = static_cast<uint8_t>(p);
      row[2 * x + 1] = static_cast<uint8_t>(p >> 8);
    }
  }
  // With an even height the last odd row has nothing below it, so it repeats the row above.
  if ((h & 1) == 0) std::memcpy(RowAt(plane, h - 1, pitch), RowAt(plane, h - 2, pitch), std::abs(pitch));
}

}  // namespace

void DeinterlaceByBlending(uint8_t* dst, const uint8_t* src, int rowBytes, int h, int dstPitch, int srcPitch) {
  if (h <= 0 || rowBytes <= 0) return;
  // A single row has no neighbour, and the edge steps below would read outside the picture.
  if (h == 1) {
    std::memcpy(dst, src, rowBytes);
    return;
  }
  const unsigned features = g_CpuFeatures.GetFlags();
  const bool sse2 = (features & CCpuFeatures::SSE2) && AlignedTo(src, 16) && AlignedTo(dst, 16) &&
                    AlignedTo(static_cast<uintptr_t>(srcPitch), 16);
  const bool mmx = !sse2 && (features & CCpuFeatures::MMX);
  auto blend = sse2 ? simd::BlendRowSse2 : (mmx ? simd::BlendRowMmx : BlendRowPlain);
  auto edge = sse2 ? simd::AverageRowUpSse2 : (mmx ? simd::AverageRowUpMmx : AverageRowUpPlain);

  edge(dst, src, RowAt(src, 1, srcPitch), rowBytes);
  // Row r - 1 is read from src after that row of dst was written, so the two buffers must not
  // overlap.
  for (int r = 1; r + 1 < h; ++r) {
    blend(RowAt(dst, r, dstPitch), RowAt(src, r - 1, srcPitch), RowAt(src, r, srcPitch), RowAt(src, r + 1, srcPitch),
          rowBytes);
  }
  edge(RowAt(dst, h - 1, dstPitch), RowAt(src, h - 2, srcPitch), RowAt(src, h - 1, srcPitch), rowBytes);
  if (mmx) simd::ClearMmxState();
}

void InterpolateOddRows(uint8_t* plane, int h, int pitch) {
  if (h < 2) return;
  const unsigned features = g_CpuFeatures.GetFlags();
  const bool sse2 =
      (features & CCpuFeatures::SSE2) && AlignedTo(plane, 16) && AlignedTo(static_cast<uintptr_t>(pitch), 16);
  const bool mmx = !sse2 && (features & CCpuFeatures::MMX);
  AverageRowFunc average = sse2 ? simd::AverageRowUpSse2 : (mmx ? simd::AverageRowDownMmx : AverageRowUpPlain);
  const int bytes = std::abs(pitch);
  // Only even rows are read and only odd rows written, so working in place loses no input.
  for (int r = 1; r + 1 < h; r += 2) {
    average(RowAt(plane, r, pitch), RowAt(plane, r - 1, pitch), RowAt(plane, r + 1, pitch), bytes);
  }
  if (mmx) simd::ClearMmxState();
  if ((h & 1) == 0) std::memcpy(RowAt(plane, h - 1, pitch), RowAt(plane, h - 2, pitch), bytes);
}

void InterpolateOddRowsRgb555(uint8_t* plane, int h, int pitch) {
  InterpolateOddRows16<0x7C00, 0x03E0, 0x001F>(plane, h, pitch);
}

void InterpolateOddRowsRgb565(uint8_t* plane, int h, int pitch) {
  InterpolateOddRows16<0xF800, 0x07E0, 0x001F>(plane, h, pitch);
}
