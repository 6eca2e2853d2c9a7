#include <codecs/session/picture_turn.h>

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

// Square tiles keep the rows read across a quarter turn in the cache.
constexpr int kTile = 32;

template <int Bytes>
void TurnPlane(const uint8_t* src, ptrdiff_t srcStride, int width, int height, int degrees, uint8_t* dst,
               ptrdiff_t dstStride) {
  const bool quarter = degrees != 180;
  const int outWidth = quarter ? height : width, outHeight = quarter ? width : height;
  for (int ty = 0; ty < outHeight; ty += kTile) {
    const int yEnd = std::min(ty + kTile, outHeight);
    for (int tx = 0; tx < outWidth; tx += kTile) {
      const int xEnd = std::min(tx + kTile, outWidth);
      for (int y = ty; y < yEnd; ++y) {
        uint8_t* row = dst + ptrdiff_t(y) * dstStride;
        for (int x = tx; x < xEnd; ++x) {
          // The source sample shown at (x, y).
          int sx, sy;
          if (degrees == 90) sx = y, sy = height - 1 - x;
          else if (degrees == 270) sx = width - 1 - y, sy = x;
          else sx = width - 1 - x, sy = height - 1 - y;
          memcpy(row + ptrdiff_t(x) * Bytes, src + ptrdiff_t(sy) * srcStride + ptrdiff_t(sx) * Bytes, Bytes);
        }
      }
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
