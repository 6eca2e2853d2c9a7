/*
 * Copies a rectangle of pixels between two buffers, converting between 16, 24 and 32 bits per
 * pixel where the depths differ. BlitRgbToRgb picks the case from the two depths; equal depths go
 * to FastCopyBytes, and the others pass a small per-pixel function to ForEachPixel, which walks
 * both buffers by their own pitches. An unsupported pair or an empty size returns false with dst
 * untouched.
 */
#include <cstdlib>

#include <dsutil/frame_blit.h>

namespace {

inline uint8_t* RowAt(uint8_t* base, int row, int pitch) {
  // Widening row before the multiply avoids int overflow where ptrdiff_t is 64 bits. A negative
  // pitch walks backwards from base.
  return base + static_cast<ptrdiff_t>(row) * pitch;
}

inline const uint8_t* RowAt(const uint8_t* base, int row, int pitch) {
  return base + static_cast<ptrdiff_t>(row) * pitch;
}

inline unsigned Read16(const uint8_t* p) {
  // Going byte by byte fixes the order as low byte first and needs no alignment.
  return p[0] | (p[1] << 8);
}

inline void Write16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

template <typename PixelFunc>
void ForEachPixel(int w, int h, uint8_t* dst, int dstPitch, int dstBytes, const uint8_t* src, int srcPitch,
                  int srcBytes, PixelFunc convert) {
  for (int r = 0; r < h; ++r) {
    uint8_t* d = RowAt(dst, r, dstPitch);
    const uint8_t* s = RowAt(src, r, srcPitch);
    for (int x = 0; x < w; ++x, d += dstBytes, s += srcBytes) convert(d, s);
  }
}

}  // namespace

bool BlitRgbToRgb(int w, int h, uint8_t* dst, int dstPitch, int dstBpp, const uint8_t* src, int srcPitch, int srcBpp) {
  if (w <= 0 || h <= 0) return false;
  if (dstBpp == srcBpp) {
    if (dstBpp != 8 && dstBpp != 16 && dstBpp != 24 && dstBpp != 32) return false;
    const int rowBytes = w * dstBpp / 8;
    // One copy is possible only when neither buffer has padding between rows; otherwise each row
    // is copied alone and the padding in dst is left as it was.
    if (dstPitch == rowBytes && srcPitch == rowBytes) {
      FastCopyBytes(dst, src, static_cast<size_t>(h) * rowBytes);
    } else {
      for (int r = 0; r < h; ++r) FastCopyBytes(RowAt(dst, r, dstPitch), RowAt(src, r, srcPitch), rowBytes);
    }
    return true;
  }
  const int dstBytes = dstBpp / 8, srcBytes = srcBpp / 8;
  if (dstBpp == 16 && (srcBpp == 24 || srcBpp == 32)) {
    ForEachPixel(w, h, dst, dstPitch, dstBytes, src, srcPitch, srcBytes, [](uint8_t* d, const uint8_t* s) {
      // Packs 5, 6 and 5 bits with s[2] on top, dropping the low bits: s = {50, 100, 200} gives 25
      // << 11 | 25 << 5 | 6 = 52006.
      Write16(d, ((s[2] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[0] >> 3));
    });
    return true;
  }
  if (srcBpp == 16 && (dstBpp == 24 || dstBpp == 32)) {
    const bool alpha = dstBpp == 32;
    ForEachPixel(w, h, dst, dstPitch, dstBytes, src, srcPitch, srcBytes, [alpha](uint8_t* d, const uint8_t* s) {
      const unsigned p = Read16(s);
      // Shifting back leaves the dropped low bits zero: 52006 unpacks to 48, 100, 200, and a full
      // 5-bit field gives 248, not 255.
      d[0] = static_cast<uint8_t>((p & 0x1F) << 3);
      d[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
      d[2] = static_cast<uint8_t>(((p >> 11) & 0x1F) << 3);
      if (alpha) d[3] = 0;
    });
    return true;
  }
  if (srcBpp == 32 && dstBpp == 24) {
    ForEachPixel(w, h, dst, dstPitch, dstBytes, src, srcPitch, srcBytes, [](uint8_t* d, const uint8_t* s) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    });
    return true;
  }
  if (srcBpp == 24 && dstBpp == 32) {
    ForEachPixel(w, h, dst, dstPitch, dstBytes, src, srcPitch, srcBytes, [](uint8_t* d, const uint8_t* s) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      // The source has no fourth byte, so it is set to 0 rather than left with old data.
      d[3] = 0;
    });
    return true;
  }
  return false;
}
