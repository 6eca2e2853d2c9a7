/*
 * Copies I420 and YUY2 frames and converts them to YUY2 or RGB. The plain copies go through
 * FastCopyBytes, as one block when the rows lie without gaps and row by row otherwise. The
 * conversions check the size, choose a row routine from the processor flags, the width and in one
 * case the alignment, and then step through the frame with RowAt. MMX state and streaming stores
 * are settled once after the last row, not in each row. A false result means that nothing was
 * written.
 */
#include <dsutil/frame_blit.h>

#include <cstdlib>

#include <dsutil/cpu_features.h>
#include "simd_routines.h"
#include "yuv_rgb_convert.h"

namespace {

inline bool AlignedTo16(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// The product is formed in ptrdiff_t, so a large frame does not overflow int on 64-bit builds. A
// negative pitch walks upwards in memory: row 2 at pitch -640 is base - 1280.
inline uint8_t* RowAt(uint8_t* base, int row, int pitch) {
  return base + static_cast<ptrdiff_t>(row) * pitch;
}

inline const uint8_t* RowAt(const uint8_t* base, int row, int pitch) {
  return base + static_cast<ptrdiff_t>(row) * pitch;
}

// The sign of a pitch only gives the direction of the rows. The smaller magnitude is what both
// rows can hold: -1280 and 1344 give 1280.
inline int MinAbs(int a, int b) {
  return std::abs(a) < std::abs(b) ? std::abs(a) : std::abs(b);
}

void CopyRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int rows, int rowBytes) {
  for (int r = 0; r < rows; ++r) FastCopyBytes(RowAt(dst, r, dstPitch), RowAt(src, r, srcPitch), rowBytes);
}

using Yuy2RowFunc = void (*)(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* u2,
                             const uint8_t* v2, int w);

// Writes Y, U, Y, V for each pair of pixels, so pixels 2 and 3 use chroma sample 1 and fill bytes
// 4 to 7. Null u2 and v2 mean no averaging; otherwise 10 and 13 give (10 + 13 + 1) >> 1 = 12.
void I420ToYuy2RowPlain(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* u2,
                        const uint8_t* v2, int w) {
  for (int x = 0; x + 1 < w; x += 2) {
    const int c = x / 2;
    dst[2 * x] = y[x];
    dst[2 * x + 1] = u2 ? static_cast<uint8_t>((u[c] + u2[c] + 1) >> 1) : u[c];
    dst[2 * x + 2] = y[x + 1];
    dst[2 * x + 3] = v2 ? static_cast<uint8_t>((v[c] + v2[c] + 1) >> 1) : v[c];
  }
}

// Output row `row` from chroma row `chroma`, averaged with row `chroma2` when that is not negative. Every
// row routine rounds the average up, so a frame's bytes never depend on where its buffers lie.
struct Yuy2Writer {
  Yuy2RowFunc convert;
  int w;
  uint8_t* dst;
  int dstPitch;
  const uint8_t *y, *u, *v;
  int srcPitch, chromaPitch;

  void Row(int row, int chroma, int chroma2) const {
    // A null second row tells the row routine to use the first chroma row alone.
    const uint8_t* u2 = chroma2 >= 0 ? RowAt(u, chroma2, chromaPitch) : nullptr;
    const uint8_t* v2 = chroma2 >= 0 ? RowAt(v, chroma2, chromaPitch) : nullptr;
    convert(RowAt(dst, row, dstPitch), RowAt(y, row, srcPitch), RowAt(u, chroma, chromaPitch),
            RowAt(v, chroma, chromaPitch), u2, v2, w);
  }
};

// Chroma row k serves luma rows 2k and 2k + 1: the even row takes it unchanged, the odd one
// averages it with the next. For h = 4 the rows use chroma 0, 0 with 1, 1, and 1 again, because
// the last pair has no row below.
void WriteProgressiveYuy2(const Yuy2Writer& out, int h) {
  const int pairs = h / 2;
  for (int k = 0; k < pairs; ++k) {
    out.Row(2 * k, k, -1);
    out.Row(2 * k + 1, k, k + 1 < pairs ? k + 1 : -1);
  }
}

// Each field interpolates its own chroma rows. A height of 4m + 2 ends with a
// pair that takes the last chroma row, and then the last group of four cannot
// reach below itself either.
void WriteInterlacedYuy2(const Yuy2Writer& out, int h) {
  const int groups = h / 4;
  for (int g = 0; g < groups; ++g) {
    // Even chroma rows belong to one field and odd ones to the other, so averages skip a row. For
    // h = 8, rows 0 to 3 use chroma 0, 1, 0 with 2, and 1 with 3; rows 4 to 7 use 2, 3, 2, 3.
    const int c = 2 * g;
    const bool last = g + 1 == groups;
    out.Row(4 * g, c, -1);
    out.Row(4 * g + 1, c + 1, -1);
    out.Row(4 * g + 2, c, last ? -1 : c + 2);
    out.Row(4 * g + 3, c + 1, last ? -1 : c + 3);
  }
  // The caller admits only even heights, so the remainder here is 2. For h = 6, rows 4 and 5 both
  // take chroma row 2.
  if (h % 4) {
    out.Row(h - 2, h / 2 - 1, -1);
    out.Row(h - 1, h / 2 - 1, -1);
  }
}

}  // namespace

bool BlitI420ToI420(int w, int h, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstPitch, const uint8_t* srcY,
                    const uint8_t* srcU, const uint8_t* srcV, int srcPitch) {
  if ((w & 1) || w < 0 || h < 0) return false;
  if (w > 0 && w == srcPitch && w == dstPitch) {
    FastCopyBytes(dstY, srcY, static_cast<size_t>(h) * dstPitch);
    const size_t chromaBytes = static_cast<size_t>(dstPitch) * (h / 2) / 2;
    FastCopyBytes(dstU, srcU, chromaBytes);
    FastCopyBytes(dstV, srcV, chromaBytes);
    return true;
  }
  // The row length comes from the pitches and not from w, so padding that both rows have is copied
  // along.
  CopyRows(dstY, dstPitch, srcY, srcPitch, h, MinAbs(srcPitch, dstPitch));
  const int chromaRows = (h + 1) / 2;
  const int chromaBytes = MinAbs(srcPitch / 2, dstPitch / 2);
  CopyRows(dstU, dstPitch / 2, srcU, srcPitch / 2, chromaRows, chromaBytes);
  CopyRows(dstV, dstPitch / 2, srcV, srcPitch / 2, chromaRows, chromaBytes);
  return true;
}

bool BlitYuy2ToYuy2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch) {
  // Nothing to copy counts as success here, while BlitI420ToI420 rejects a negative height.
  if (h <= 0) return true;
  if (w > 0 && w == srcPitch && w == dstPitch) {
    FastCopyBytes(dst, src, static_cast<size_t>(h) * dstPitch);
  } else {
    CopyRows(dst, dstPitch, src, srcPitch, h, MinAbs(srcPitch, dstPitch));
  }
  return true;
}

bool BlitI420ToRgb(int w, int h, uint8_t* dst, int dstPitch, int dstBpp, const uint8_t* srcY, const uint8_t* srcU,
                   const uint8_t* srcV, int srcPitch) {
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return false;
  if (dstBpp != 16 && dstBpp != 24 && dstBpp != 32) return false;
  const unsigned features = g_CpuFeatures.GetFlags();
  // The SIMD routines are chosen only for widths divisible by 8. A width of 644 leaves 4 pixels
  // over, so the whole frame goes to the table routine.
  const bool whole8 = (w % 8) == 0;
  I420ToRgbRowsFunc convert;
  if (dstBpp == 16) {
    convert = I420ToRgb16RowsTable;
  } else if ((features & CCpuFeatures::SSE) && whole8) {
    convert = dstBpp == 32 ? I420ToRgb32RowsSse : I420ToRgb24RowsSse;
  } else if ((features & CCpuFeatures::MMX) && whole8) {
    convert = dstBpp == 32 ? I420ToRgb32RowsMmx : I420ToRgb24RowsMmx;
  } else {
    convert = dstBpp == 32 ? I420ToRgb32RowsTable : I420ToRgb24RowsTable;
  }
  const int chromaPitch = srcPitch / 2;
  // Two luma rows share one chroma row, so each step converts a pair, and the routine takes the
  // lower row of the pair first. The last argument counts chroma samples, hence w / 2. The even
  // height checked above keeps row k + 1 inside the frame.
  for (int k = 0; k < h; k += 2) {
    convert(RowAt(dst, k + 1, dstPitch), RowAt(dst, k, dstPitch), RowAt(srcY, k + 1, srcPitch),
            RowAt(srcY, k, srcPitch), RowAt(srcU, k / 2, chromaPitch), RowAt(srcV, k / 2, chromaPitch), w / 2);
  }
  // Both steps depend on the processor flags and not on the routine chosen, so they also run after
  // a table conversion, where they do no harm.
  if (features & CCpuFeatures::MMX) simd::ClearMmxState();
  if (features & CCpuFeatures::SSE) simd::StoreFence();
  return true;
}

bool BlitI420ToYuy2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* srcY, const uint8_t* srcU,
                    const uint8_t* srcV, int srcPitch, bool interlaced) {
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return false;
  // A pitch of 0 stands for rows packed without padding.
  if (srcPitch == 0) srcPitch = w;
  const unsigned features = g_CpuFeatures.GetFlags();
  // An aligned start and a pitch divisible by 16 together keep every luma and output row on a
  // 16-byte boundary. One failed test moves the whole frame to the MMX or plain routine.
  const bool sse2 = (features & CCpuFeatures::SSE2) && AlignedTo16(srcY) && AlignedTo16(srcU) && AlignedTo16(srcV) &&
                    AlignedTo16(dst) && (srcPitch % 16) == 0 && (dstPitch % 16) == 0;
  // Excluding MMX once SSE2 is chosen leaves exactly one path, so the two flags also select the
  // matching cleanup at the end.
  const bool mmx = !sse2 && (features & CCpuFeatures::MMX) && (w % 8) == 0;
  Yuy2Writer out{sse2 ? simd::I420ToYuy2RowSse2 : (mmx ? simd::I420ToYuy2RowMmx : I420ToYuy2RowPlain),
                 w,
                 dst,
                 dstPitch,
                 srcY,
                 srcU,
                 srcV,
                 srcPitch,
                 srcPitch / 2};
  if (interlaced) {
    WriteInterlacedYuy2(out, h);
  } else {
    WriteProgressiveYuy2(out, h);
  }
  if (mmx) simd::ClearMmxState();
  if (sse2) simd::StoreFence();
  return true;
}

bool BlitYuy2ToRgb(int w, int h, uint8_t* dst, int dstPitch, int dstBpp, const uint8_t* src, int srcPitch) {
  // There is no table routine for this conversion, so without MMX the caller gets false and must
  // convert some other way.
  if (!(g_CpuFeatures.GetFlags() & CCpuFeatures::MMX)) return false;
  if (dstBpp != 24 && dstBpp != 32) return false;
  // YUY2 stores pixels in pairs, so the width must be even. The height may be odd because each row
  // carries its own chroma.
  if (w <= 0 || h <= 0 || (w & 1)) return false;
  auto convert = dstBpp == 32 ? Yuy2ToRgb32Rows : Yuy2ToRgb24Rows;
  for (int r = 0; r < h; ++r) convert(RowAt(dst, r, dstPitch), RowAt(src, r, srcPitch), w);
  simd::ClearMmxState();
  if (g_CpuFeatures.GetFlags() & CCpuFeatures::SSE) simd::StoreFence();
  return true;
}
