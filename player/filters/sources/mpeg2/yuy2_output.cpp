// The picture due for display as packed YUY2: 4:2:0 chrominance doubled vertically (by frames or,
// for interlaced pictures, within each field), the luminance adjustment, cropping. Row by row, so the
// doubled chrominance never goes through memory.
#include <filters/sources/mpeg2/mpeg2_decoder.h>

#include <algorithm>

#include "pixel_kernels.h"

namespace mpeg2 {

namespace {

// An output row of 4:2:0 chrominance doubled vertically: (a * row i + b * row j + round) >> shift.
struct ChromaMix {
  int i, a, j, b, shift;
};

// The mix of output row `o` of a plane of H rows, by frames or, for interlaced pictures, within each
// field (each field's rows a quarter and three quarters of the way between its own coded rows).
ChromaMix MixFor(int o, int H, bool progressive) {
  if (progressive || H < 4) {
    if (o == 0) return {0, 1, 0, 1, 1};
    if (o == 2 * H - 1) return {H - 1, 1, H - 1, 1, 1};
    const int k = o / 2;
    return o % 2 ? ChromaMix{k, 3, k + 1, 1, 2} : ChromaMix{k - 1, 1, k, 3, 2};
  }
  const int last = (H - 2) / 2;  // the last row pair
  const int m = o / 4, t = 2 * m;
  switch (o % 4) {
    case 0: return m ? ChromaMix{t - 2, 1, t, 7, 3} : ChromaMix{0, 4, 0, 4, 3};
    case 1: return m ? ChromaMix{t - 1, 3, t + 1, 5, 3} : ChromaMix{0, 3, 1, 5, 3};
    case 2: return m < last ? ChromaMix{t, 5, t + 2, 3, 3} : ChromaMix{t, 4, t, 4, 3};
    default: return m < last ? ChromaMix{t + 1, 7, t + 3, 1, 3} : ChromaMix{t, 1, t + 1, 7, 3};
  }
}

}  // namespace

// `n` 4:2:2 chrominance samples of output row `y` from column `x`: the plane's own row for 4:2:2,
// otherwise made in `scratch`.
const uint8_t* Decoder::ChromaRow422(const Frame& f, int plane, int y, int x, int n, uint8_t* scratch) const {
  const uint8_t* src = f.plane[plane].data();
  const int stride = m_chromaWidth;
  if (m_chromaFormat == 2) return src + size_t(y) * stride + x;
  if (m_chromaFormat == 3) {  // every second column
    const uint8_t* row = src + size_t(y) * stride;
    for (int k = 0; k < n; ++k) scratch[k] = row[2 * (x + k)];
    return scratch;
  }
  const ChromaMix mix = MixFor(y, m_chromaHeight, f.progressive);
  m_kernels->mixRow(scratch, src + size_t(mix.i) * stride + x, mix.a, src + size_t(mix.j) * stride + x, mix.b,
                    mix.shift, n);
  return scratch;
}

void Decoder::WriteYuy2(const Frame& f, uint8_t* dst, int pitch) {
  const Yuy2Layout& l = m_layout;
  // A later sequence may be smaller than the layout: what it lacks is black.
  const int inside = std::max(0, std::min(l.width, m_codedWidth - l.cropLeft)) & ~1;
  for (int row = 0; row < l.height; ++row) {
    uint8_t* out = dst + size_t(row) * pitch;
    const int y = l.cropTop + row;
    int px = 0;
    if (y < m_codedHeight && inside > 0) {
      const uint8_t* Y = f.plane[0].data() + size_t(y) * m_codedWidth + l.cropLeft;
      const uint8_t* U = ChromaRow422(f, 1, y, l.cropLeft / 2, inside / 2, m_chroma422[0].data());
      const uint8_t* V = ChromaRow422(f, 2, y, l.cropLeft / 2, inside / 2, m_chroma422[1].data());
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
