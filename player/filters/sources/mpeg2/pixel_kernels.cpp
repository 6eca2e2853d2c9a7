/*
 * Works out the decoder's predictions, block stores and output rows one sample at a time in plain
 * integer arithmetic, and hands the functions out as a table of pointers. They have internal
 * linkage, so other code reaches them through that table; the SSE2 kernels call mixRow and packRow
 * from it for samples that do not fill a whole step. No function keeps state between calls.
 */
#include "pixel_kernels.h"

#include <cstring>

namespace mpeg2 {

namespace {

inline uint8_t Clip(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

template <bool kAverage, bool kFx, bool kFy>
struct PredictRows {
  static void Run(const uint8_t* s, int stride, uint8_t* dst, int dstStride, int w, int h) {
    for (int r = 0; r < h; ++r, s += stride, dst += dstStride) {
      // Without a vertical half t stays on s, so the row below the block is not read.
      const uint8_t* t = s + (kFy ? stride : 0);
      for (int c = 0; c < w; ++c) {
        // Four samples are rounded once: 0, 0, 0, 1 give 3 >> 2 = 0, where averaging pairs and
        // then their averages would give 1.
        const int v = kFx && kFy ? (s[c] + s[c + 1] + t[c] + t[c + 1] + 2) >> 2
                      : kFx      ? (s[c] + s[c + 1] + 1) >> 1
                      : kFy      ? (s[c] + t[c] + 1) >> 1
                                 : s[c];
        // Averaging reads dst, so the first prediction must already be there.
        dst[c] = kAverage ? uint8_t((dst[c] + v + 1) >> 1) : uint8_t(v);
      }
    }
  }
};

void ClearBlock(int16_t* block) { memset(block, 0, 64 * sizeof(int16_t)); }

void PutIntra(const int16_t* c, uint8_t* out, int stride) {
  for (int r = 0; r < 8; ++r, out += stride)
    for (int k = 0; k < 8; ++k) out[k] = Clip(c[r * 8 + k] + 128);
}

void AddResidual(const int16_t* c, uint8_t* out, int stride) {
  for (int r = 0; r < 8; ++r, out += stride)
    for (int k = 0; k < 8; ++k) out[k] = Clip(out[k] + c[r * 8 + k]);
}

void PutIntraConstant(int value, uint8_t* out, int stride) {
  const uint8_t sample = Clip(value + 128);
  for (int r = 0; r < 8; ++r, out += stride) memset(out, sample, 8);
}

void AddResidualConstant(int value, uint8_t* out, int stride) {
  for (int r = 0; r < 8; ++r, out += stride)
    for (int k = 0; k < 8; ++k) out[k] = Clip(out[k] + value);
}

void MixRow(uint8_t* d, const uint8_t* ri, int a, const uint8_t* rj, int b, int shift, int w) {
  const int round = 1 << (shift - 1);
  for (int x = 0; x < w; ++x) d[x] = uint8_t((a * ri[x] + b * rj[x] + round) >> shift);
}

void PackRow(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs, bool adjust, int gain,
             int offset) {
  if (adjust) {
    for (int i = 0; i < pairs; ++i, out += 4) {
      // A gain of 128 leaves luminance as it is: (128 * 100 + 64) >> 7 = 100.
      out[0] = Clip(((gain * y[2 * i] + 64) >> 7) + offset);
      out[1] = u[i];
      out[2] = Clip(((gain * y[2 * i + 1] + 64) >> 7) + offset);
      out[3] = v[i];
    }
    return;
  }
  for (int i = 0; i < pairs; ++i, out += 4) {
    out[0] = y[2 * i];
    out[1] = u[i];
    out[2] = y[2 * i + 1];
    out[3] = v[i];
  }
}

}  // namespace

const PixelKernels& PlainPixelKernels() {
  static const PixelKernels k = KernelSet<PredictRows>(&ClearBlock, &PutIntra, &AddResidual, &PutIntraConstant,
                                                           &AddResidualConstant, &MixRow, &PackRow);
  return k;
}

}  // namespace mpeg2
