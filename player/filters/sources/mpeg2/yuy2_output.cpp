// The picture due for display as packed YUY2: 4:2:0 chrominance doubled vertically (by frames or,
// for interlaced pictures, within each field), the luminance adjustment, cropping.
#include <filters/sources/mpeg2/mpeg2_decoder.h>

#include <algorithm>

#include "pixel_kernels.h"

namespace mpeg2 {

void Decoder::ChromaTo422(const Frame& f, int plane, bool progressive) {
  const int w = m_codedWidth / 2, H = m_chromaHeight;
  const uint8_t* src = f.plane[plane].data();
  const int srcStride = m_chromaWidth;
  uint8_t* out = m_chroma422[plane - 1].data();
  if (m_chromaFormat != 1) {
    const int step = m_chromaFormat == 3 ? 2 : 1;  // 4:4:4 keeps every second column
    for (int y = 0; y < m_codedHeight; ++y)
      for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = src[size_t(y) * srcStride + x * step];
    return;
  }
  // Output row `o` as (a * r[i] + b * r[j] + round) >> shift, row by row.
  const PixelKernels::MixRow mixRow = m_kernels->mixRow;
  auto mix = [&](int o, int i, int a, int j, int b, int shift) {
    mixRow(out + size_t(o) * w, src + size_t(i) * srcStride, a, src + size_t(j) * srcStride, b, shift, w);
  };
  if (progressive || H < 4) {
    mix(0, 0, 1, 0, 1, 1);
    mix(2 * H - 1, H - 1, 1, H - 1, 1, 1);
    for (int k = 1; k < H; ++k) mix(2 * k, k - 1, 1, k, 3, 2);
    for (int k = 0; k + 1 < H; ++k) mix(2 * k + 1, k, 3, k + 1, 1, 2);
    return;
  }
  const int M = (H - 2) / 2;  // the last row pair
  for (int m = 0; m <= M; ++m) {
    const int t = 2 * m;
    if (m) {
      mix(4 * m, t - 2, 1, t, 7, 3);
      mix(4 * m + 1, t - 1, 3, t + 1, 5, 3);
    } else {
      mix(0, 0, 4, 0, 4, 3);
      mix(1, 0, 3, 1, 5, 3);
    }
    if (m < M) {
      mix(4 * m + 2, t, 5, t + 2, 3, 3);
      mix(4 * m + 3, t + 1, 7, t + 3, 1, 3);
    } else {
      mix(4 * m + 2, t, 4, t, 4, 3);
      mix(4 * m + 3, t, 1, t + 1, 7, 3);
    }
  }
}

void Decoder::WriteYuy2(const Frame& f, uint8_t* dst, int pitch) {
  ChromaTo422(f, 1, f.progressive);
  ChromaTo422(f, 2, f.progressive);
  const Yuy2Layout& l = m_layout;
  const int cw = m_codedWidth / 2;
  // A later sequence may be smaller than the layout: what it lacks is black.
  const int inside = std::max(0, std::min(l.width, m_codedWidth - l.cropLeft)) & ~1;
  for (int row = 0; row < l.height; ++row) {
    uint8_t* out = dst + size_t(row) * pitch;
    const int y = l.cropTop + row;
    int px = 0;
    if (y < m_codedHeight) {
      const uint8_t* Y = f.plane[0].data() + size_t(y) * m_codedWidth + l.cropLeft;
      const uint8_t* U = m_chroma422[0].data() + size_t(y) * cw + l.cropLeft / 2;
      const uint8_t* V = m_chroma422[1].data() + size_t(y) * cw + l.cropLeft / 2;
      m_kernels->packRow(out, Y, U, V, inside / 2, l.lumaFilter, l.gain, l.offset);
      px = inside;
      out += 2 * inside;
    }
    for (; px + 1 < l.width; px += 2, out += 4) {
      out[0] = out[2] = 16;
      out[1] = out[3] = 128;
    }
  }
}

}  // namespace mpeg2
