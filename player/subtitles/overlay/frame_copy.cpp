/*
 * Builds a working video frame from an input picture and writes drawn OSD pixels in the frame's
 * format. AdjustFrameSize works out the working size, and LayoutFor turns a media subtype into the
 * layout CopyFrame needs. CopyFrame centres or crops the picture, doubles it when the frame is at
 * least twice as wide, and fills the borders. OsdTargetFor and ConvertOsdRow are a separate step
 * that puts one row of pixels over a frame. The functions keep no state between calls.
 */
#include "frame_copy.h"

#include <algorithm>
#include <cstring>

#include <dshow_base.h>
#include <dsutil/frame_blit.h>
#include <dsutil/media_guids.h>

namespace overlay {

// The order of the steps matters: doubling, then height, then padding, so the height follows the
// doubled width but not the padded one. Returns whether doubling took place.
bool AdjustFrameSize(SIZE& size, const int rules[5]) {
  const int padMode = rules[0], extendMode = rules[1], doubleMode = rules[2];
  bool doubled = false;
  if (doubleMode == 1 ||
      (doubleMode == 2 && static_cast<long long>(size.cx) * size.cy <= static_cast<long long>(rules[3]) * rules[4])) {
    size.cx *= 2;
    size.cy *= 2;
    doubled = true;
  }
  int plain = 0, target = 0;
  switch (extendMode & 0x7F) {
    case 1:
      plain = size.cx * 9 / 16;
      // Rounds up to a multiple of four: a width of 720 gives 405, then 408.
      target = (plain + 3) & ~3;
      break;
    case 2:
      plain = size.cx * 3 / 4;
      target = (plain + 3) & ~3;
      break;
    case 3:
      plain = target = 480;
      break;
    case 4:
      plain = target = 576;
      break;
    default:
      break;
  }
  // The test uses the unrounded height, so at width 720 a height of 406 stays although the target
  // is 408. Bit 0x80 applies the target to taller pictures too, which lowers them.
  if (target && (size.cy < plain || (extendMode & 0x80))) size.cy = target;
  if (padMode == 1) {
    // Widths go up to a multiple of 32 and heights to an even number: 720 by 405 becomes 736 by
    // 406.
    size.cx = (size.cx + 31) & ~31;
    size.cy = (size.cy + 1) & ~1;
  }
  return doubled;
}

PixelLayout LayoutFor(const GUID& subtype, int bitsPerPixel) {
  // These three share a depth of 16 bits, so only the subtype can tell them apart.
  if (subtype == MEDIASUBTYPE_YUY2) return PixelLayout::Yuy2;
  if (subtype == MEDIASUBTYPE_RGB555) return PixelLayout::Rgb555;
  if (subtype == MEDIASUBTYPE_RGB565) return PixelLayout::Rgb565;
  switch (bitsPerPixel) {
    case 24:
      return PixelLayout::Rgb24;
    case 32:
      return PixelLayout::Rgb32;
    default:
      return PixelLayout::Bytes8;
  }
}

namespace {

int BytesPerPixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Bytes8:
      return 1;
    case PixelLayout::Yuy2:
    case PixelLayout::Rgb555:
    case PixelLayout::Rgb565:
      return 2;
    case PixelLayout::Rgb24:
      return 3;
    case PixelLayout::Rgb32:
      return 4;
  }
  return 1;
}

// The pattern starts again at its low byte on each call: 0x80108010 gives 10 80 10 80. A YUY2
// region must therefore begin on a pixel pair.
void Fill(BYTE* dst, size_t bytes, uint32_t pattern) {
  BYTE p[4];
  memcpy(p, &pattern, 4);
  for (size_t i = 0; i < bytes; i++) dst[i] = p[i & 3];
}

uint16_t Average16(uint16_t a, uint16_t b, int redShift, int greenBits) {
  const int greenMask = (1 << greenBits) - 1;
  auto field = [](uint16_t v, int shift, int mask) { return (v >> shift) & mask; };
  // Each field is averaged on its own so that no carry reaches the next colour: reds of 31 and 0
  // give 15.
  int r = (field(a, redShift, 31) + field(b, redShift, 31)) >> 1;
  int g = (field(a, 5, greenMask) + field(b, 5, greenMask)) >> 1;
  int bl = (field(a, 0, 31) + field(b, 0, 31)) >> 1;
  return static_cast<uint16_t>((r << redShift) | (g << 5) | bl);
}

// One input row at twice its width: every pixel followed by the average of it and the next.
void DoubleRow(BYTE* dst, const BYTE* src, int width, PixelLayout layout) {
  if (width <= 0) return;
  switch (layout) {
    case PixelLayout::Yuy2: {
      int pairs = width / 2;
      // Each 4-byte pair becomes two. Lumas 100 and 200 followed by 50 give 100, 150, 200, 125;
      // the second pair's chroma is averaged with the next pair's. The last pair has no neighbour
      // and repeats its own values.
      for (int i = 0; i < pairs; i++) {
        const BYTE* s = src + 4 * i;
        BYTE* d = dst + 8 * i;
        BYTE y0 = s[0], u = s[1], y1 = s[2], v = s[3];
        d[0] = y0;
        d[1] = u;
        d[2] = static_cast<BYTE>((y0 + y1) >> 1);
        d[3] = v;
        if (i + 1 < pairs) {
          const BYTE* n = s + 4;
          d[4] = y1;
          d[5] = static_cast<BYTE>((u + n[1]) >> 1);
          d[6] = static_cast<BYTE>((y1 + n[0]) >> 1);
          d[7] = static_cast<BYTE>((v + n[3]) >> 1);
        } else {
          d[4] = y1;
          d[5] = u;
          d[6] = y1;
          d[7] = v;
        }
      }
      return;
    }
    case PixelLayout::Rgb555:
    case PixelLayout::Rgb565: {
      const int redShift = layout == PixelLayout::Rgb565 ? 11 : 10;
      const int greenBits = layout == PixelLayout::Rgb565 ? 6 : 5;
      const auto* s = reinterpret_cast<const uint16_t*>(src);
      auto* d = reinterpret_cast<uint16_t*>(dst);
      for (int i = 0; i < width; i++) {
        uint16_t a = s[i], b = i + 1 < width ? s[i + 1] : s[i];
        d[2 * i] = a;
        d[2 * i + 1] = i + 1 < width ? Average16(a, b, redShift, greenBits) : a;
      }
      return;
    }
    default: {
      const int bpp = BytesPerPixel(layout);
      for (int i = 0; i < width; i++) {
        const BYTE* a = src + i * bpp;
        // The last pixel is averaged with itself, which repeats it.
        const BYTE* b = i + 1 < width ? a + bpp : a;
        BYTE* d = dst + 2 * i * bpp;
        for (int c = 0; c < bpp; c++) {
          d[c] = a[c];
          d[bpp + c] = static_cast<BYTE>((a[c] + b[c]) >> 1);
        }
      }
      return;
    }
  }
}

void InterpolateRows(BYTE* plane, int rows, int pitch, PixelLayout layout) {
  if (rows <= 0) return;
  // Fields of 16-bit pixels cross byte borders, so these layouts need routines of their own.
  if (layout == PixelLayout::Rgb555)
    InterpolateOddRowsRgb555(plane, rows, pitch);
  else if (layout == PixelLayout::Rgb565)
    InterpolateOddRowsRgb565(plane, rows, pitch);
  else
    InterpolateOddRows(plane, rows, pitch);
}

}  // namespace

// The work buffer must hold workHeight rows of workWidth pixels without row padding. The checks
// come before the first write, so on false it is untouched.
bool CopyFrame(BYTE* work, int workWidth, int workHeight, const BYTE* input, size_t inputBytes, int inWidth,
               int inHeight, int inPitch, PixelLayout layout, uint32_t fill) {
  if (workWidth <= 0 || workHeight <= 0 || inWidth <= 0 || inHeight <= 0) return false;
  const int bpp = BytesPerPixel(layout);
  if (inPitch < inWidth * bpp) return false;
  // The last input row may lack its pitch padding: 100 by 10 bytes at pitch 104 needs 104 * 9 +
  // 100 = 1036.
  if (inputBytes < static_cast<size_t>(inPitch) * (inHeight - 1) + static_cast<size_t>(inWidth) * bpp) return false;
  const bool doubling = workWidth >= 2 * inWidth;
  const int scale = doubling ? 2 : 1;
  // A picture wider than the working frame (not from our own sizes) is cut at its right edge.
  const int copyWidth = std::min(inWidth, workWidth / scale);
  const int pictureWidth = copyWidth * scale, pictureHeight = inHeight * scale;
  const size_t rowBytes = static_cast<size_t>(workWidth) * bpp;
  // An even left border keeps YUY2 pairs aligned, and the right one takes the rest: 6 spare pixels
  // split into 2 and 4.
  const int left = ((workWidth - pictureWidth) / 2) & ~1;
  const int right = workWidth - pictureWidth - left;
  const int diff = workHeight - pictureHeight;
  const int top = diff >= 0 ? diff / 2 : -((-diff + 1) / 2);

  auto row = [&](int y) { return work + rowBytes * y; };
  auto fillBorders = [&](int y) {
    Fill(row(y), static_cast<size_t>(left) * bpp, fill);
    Fill(row(y) + static_cast<size_t>(left + pictureWidth) * bpp, static_cast<size_t>(right) * bpp, fill);
  };

  int y = 0;
  if (diff >= 2)
    for (; y < top; y++) Fill(row(y), rowBytes, fill);
  int skipped = 0;
  // Too tall a picture loses rows at both ends: 576 rows in a frame of 480 skip 48, so rows 48 to
  // 527 are shown.
  if (diff < 0) skipped = (-diff / 2) / scale;
  const int end = std::min(std::max(top, 0) + pictureHeight - (diff < 0 ? skipped * scale : 0), workHeight);
  const int first = y;
  for (int i = 0; y < end && skipped + i < inHeight; i++) {
    const BYTE* src = input + static_cast<size_t>(inPitch) * (skipped + i);
    if (doubling) {
      DoubleRow(row(y) + static_cast<size_t>(left) * bpp, src, copyWidth, layout);
      fillBorders(y++);
      // The second row of a pair gets its borders here and its picture from InterpolateRows below.
      if (y < end) fillBorders(y++);
    } else {
      memcpy(row(y) + static_cast<size_t>(left) * bpp, src, static_cast<size_t>(copyWidth) * bpp);
      fillBorders(y++);
    }
  }
  if (doubling) InterpolateRows(row(first), y - first, static_cast<int>(rowBytes), layout);
  for (; y < workHeight; y++) Fill(row(y), rowBytes, fill);
  return true;
}

// An unsupported subtype gives None, for which ConvertOsdRow writes nothing.
OsdTarget OsdTargetFor(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV)
    return OsdTarget::Luma8;
  if (subtype == MEDIASUBTYPE_YUY2) return OsdTarget::Yuy2;
  if (subtype == MEDIASUBTYPE_RGB555) return OsdTarget::Rgb555;
  if (subtype == MEDIASUBTYPE_RGB565) return OsdTarget::Rgb565;
  if (subtype == MEDIASUBTYPE_RGB24) return OsdTarget::Rgb24;
  if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) return OsdTarget::Rgb32;
  return OsdTarget::None;
}

void ConvertOsdRow(BYTE* out, const uint32_t* surface, int count, OsdTarget target) {
  for (int i = 0; i < count; i++) {
    uint32_t p = surface[i];
    // A top byte of 0xFF marks a pixel that leaves the frame as it is; any other value overwrites
    // without blending.
    if ((p >> 24) == 0xFF) continue;
    const unsigned b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
    // 16.16 fixed point; 0x108000 is 16.5, the black level plus one half for rounding. Black gives
    // 16 and white 235.
    const BYTE luma = static_cast<BYTE>((16829 * r + 33039 * g + 6416 * b + 0x108000) >> 16);
    switch (target) {
      case OsdTarget::Luma8:
        out[i] = luma;
        break;
      case OsdTarget::Yuy2:
        out[2 * i] = luma;
        // 0x80 is neutral chroma, U on even pixels and V on odd ones, so the text comes out grey.
        out[2 * i + 1] = 0x80;
        break;
      case OsdTarget::Rgb555:
        reinterpret_cast<uint16_t*>(out)[i] = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        break;
      case OsdTarget::Rgb565:
        reinterpret_cast<uint16_t*>(out)[i] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        break;
      case OsdTarget::Rgb24:
        out[3 * i] = static_cast<BYTE>(b);
        out[3 * i + 1] = static_cast<BYTE>(g);
        out[3 * i + 2] = static_cast<BYTE>(r);
        break;
      case OsdTarget::Rgb32:
        reinterpret_cast<uint32_t*>(out)[i] = p & 0x00FFFFFF;
        break;
      case OsdTarget::None:
        return;
    }
  }
}

}  // namespace overlay
