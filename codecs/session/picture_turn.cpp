#include <codecs/session/picture_turn.h>

#include "picture_turn_sse2.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

struct PlaneShape {
  int width, height, bytes;  // in samples, and bytes a sample
};

// The planes of a layout that turns by planes, in PictureView order; their count.
int PlaneShapes(PixelLayout layout, int width, int height, PlaneShape (&shapes)[3]) {
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  switch (layout) {
    case PixelLayout::kNV12:
      shapes[0] = {width, height, 1};
      shapes[1] = {chromaWidth, chromaHeight, 2};
      return 2;
    case PixelLayout::kYV12:
    case PixelLayout::kI420:
      shapes[0] = {width, height, 1};
      shapes[1] = shapes[2] = {chromaWidth, chromaHeight, 1};
      return 3;
    case PixelLayout::kRGB32:
    case PixelLayout::kRGB24:
    case PixelLayout::kRGB565:
    case PixelLayout::kRGB555:
      shapes[0] = {width, height, LayoutBitsPerPixel(layout) / 8};
      return 1;
    default:
      return 0;
  }
}

// to[j][i] = from[i][j] over `rows` rows of `columns` samples. A quarter turn is a transpose with the
// rows of one side walked from the last (a negative stride).
template <int Bytes>
void Transpose(const uint8_t* from, ptrdiff_t fromStride, int rows, int columns, uint8_t* to, ptrdiff_t toStride) {
  constexpr int kBlock = 8;
  void (*block)(const uint8_t*, ptrdiff_t, uint8_t*, ptrdiff_t) = nullptr;
  if (av_get_cpu_flags() & AV_CPU_FLAG_SSE2)
    block = Bytes == 1 ? TransposeBlock8Bytes1Sse2 : Bytes == 2 ? TransposeBlock8Bytes2Sse2 : nullptr;
  for (int i0 = 0; i0 < rows; i0 += kBlock) {
    const int iEnd = std::min(i0 + kBlock, rows);
    for (int j0 = 0; j0 < columns; j0 += kBlock) {
      const int jEnd = std::min(j0 + kBlock, columns);
      const uint8_t* in = from + ptrdiff_t(i0) * fromStride + ptrdiff_t(j0) * Bytes;
      uint8_t* out = to + ptrdiff_t(j0) * toStride + ptrdiff_t(i0) * Bytes;
      if (block && iEnd - i0 == kBlock && jEnd - j0 == kBlock) {
        block(in, fromStride, out, toStride);
        continue;
      }
      for (int i = 0; i < iEnd - i0; ++i)
        for (int j = 0; j < jEnd - j0; ++j)
          memcpy(out + ptrdiff_t(j) * toStride + ptrdiff_t(i) * Bytes, in + ptrdiff_t(i) * fromStride + ptrdiff_t(j) * Bytes,
                 Bytes);
    }
  }
}

template <int Bytes>
void TurnPlane(const uint8_t* src, ptrdiff_t srcStride, int width, int height, int degrees, uint8_t* dst,
               ptrdiff_t dstStride) {
  if (degrees == 90) {
    // Output (x, y) is source (y, height - 1 - x): the source's rows from the last, transposed.
    Transpose<Bytes>(src + ptrdiff_t(height - 1) * srcStride, -srcStride, height, width, dst, dstStride);
  } else if (degrees == 270) {
    // Output (x, y) is source (width - 1 - y, x): the source transposed into the output's rows from the last.
    Transpose<Bytes>(src, srcStride, height, width, dst + ptrdiff_t(width - 1) * dstStride, -dstStride);
  } else {
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = src + ptrdiff_t(height - 1 - y) * srcStride + ptrdiff_t(width - 1) * Bytes;
      uint8_t* to = dst + ptrdiff_t(y) * dstStride;
      for (int x = 0; x < width; ++x, from -= Bytes, to += Bytes) memcpy(to, from, Bytes);
    }
  }
}

}  // namespace

bool LayoutTurnsByPlanes(PixelLayout layout) {
  PlaneShape shapes[3];
  return PlaneShapes(layout, 2, 2, shapes) > 0;
}

bool TurnPicture(PixelLayout layout, const PictureView& in, int width, int height, int degrees,
                 const PictureView& out) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return false;
  PlaneShape shapes[3];
  const int planes = PlaneShapes(layout, width, height, shapes);
  if (planes == 0 || width <= 0 || height <= 0) return false;
  for (int p = 0; p < planes; ++p) {
    const PlaneShape& s = shapes[p];
    auto turn = s.bytes == 1 ? TurnPlane<1> : s.bytes == 2 ? TurnPlane<2> : s.bytes == 3 ? TurnPlane<3> : TurnPlane<4>;
    turn(in.data[p], in.stride[p], s.width, s.height, degrees, out.data[p], out.stride[p]);
  }
  return true;
}
