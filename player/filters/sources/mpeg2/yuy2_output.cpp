// The picture due for display as packed YUY2: 4:2:0 chrominance doubled vertically (by frames or,
// for interlaced pictures, within each field), the luminance adjustment, cropping.
#include <filters/sources/mpeg2/mpeg2_decoder.h>

#include <algorithm>

namespace mpeg2 {

namespace {

inline uint8_t Clip(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void Decoder::ChromaTo422(const Frame& f, int plane, bool progressive) {
  const int w = m_codedWidth / 2, H = m_chromaHeight;
  const uint8_t* src = f.plane[plane].data();
  const int srcStride = m_chromaWidth, step = m_chromaFormat == 3 ? 2 : 1;  // 4:4:4 keeps every second column
  uint8_t* out = m_chroma422[plane - 1].data();
  if (m_chromaFormat != 1) {
    for (int y = 0; y < m_codedHeight; ++y)
      for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = src[size_t(y) * srcStride + x * step];
    return;
  }
  for (int x = 0; x < w; ++x) {
    auto r = [&](int k) { return int(src[size_t(k) * srcStride + x]); };
    auto o = [&](int k) -> uint8_t& { return out[size_t(k) * w + x]; };
    if (progressive || H < 4) {
      o(0) = uint8_t(r(0));
      o(2 * H - 1) = uint8_t(r(H - 1));
      for (int k = 1; k < H; ++k) o(2 * k) = uint8_t((r(k - 1) + 3 * r(k) + 2) >> 2);
      for (int k = 0; k + 1 < H; ++k) o(2 * k + 1) = uint8_t((3 * r(k) + r(k + 1) + 2) >> 2);
      continue;
    }
    const int M = (H - 2) / 2;  // the last row pair
    for (int m = 0; m <= M; ++m) {
      const int t = 2 * m;
      o(4 * m) = m ? uint8_t((r(t - 2) + 7 * r(t) + 4) >> 3) : uint8_t(r(0));
      o(4 * m + 1) = m ? uint8_t((3 * r(t - 1) + 5 * r(t + 1) + 4) >> 3) : uint8_t((3 * r(0) + 5 * r(1) + 4) >> 3);
      if (m < M) {
        o(4 * m + 2) = uint8_t((5 * r(t) + 3 * r(t + 2) + 4) >> 3);
        o(4 * m + 3) = uint8_t((7 * r(t + 1) + r(t + 3) + 4) >> 3);
      } else {
        o(4 * m + 2) = uint8_t(r(t));
        o(4 * m + 3) = uint8_t((r(t) + 7 * r(t + 1) + 4) >> 3);
      }
    }
  }
}

void Decoder::WriteYuy2(const Frame& f, uint8_t* dst, int pitch) {
  ChromaTo422(f, 1, f.progressive);
  ChromaTo422(f, 2, f.progressive);
  const Yuy2Layout& l = m_layout;
  const uint8_t* Y = f.plane[0].data();
  const uint8_t* U = m_chroma422[0].data();
  const uint8_t* V = m_chroma422[1].data();
  const int cw = m_codedWidth / 2;
  for (int row = 0; row < l.height; ++row) {
    uint8_t* out = dst + size_t(row) * pitch;
    const int y = l.cropTop + row;
    for (int px = 0; px + 1 < l.width; px += 2, out += 4) {
      const int x = l.cropLeft + px;
      // A later sequence may be smaller than the layout: what it lacks is black.
      if (y >= m_codedHeight || x + 1 >= m_codedWidth) {
        out[0] = out[2] = 16;
        out[1] = out[3] = 128;
        continue;
      }
      const uint8_t* yy = Y + size_t(y) * m_codedWidth + x;
      int y0 = yy[0], y1 = yy[1];
      if (l.lumaFilter) {
        y0 = Clip(((l.gain * y0 + 64) >> 7) + l.offset);
        y1 = Clip(((l.gain * y1 + 64) >> 7) + l.offset);
      }
      const size_t c = size_t(y) * cw + x / 2;
      out[0] = uint8_t(y0);
      out[1] = U[c];
      out[2] = uint8_t(y1);
      out[3] = V[c];
    }
  }
}

}  // namespace mpeg2
