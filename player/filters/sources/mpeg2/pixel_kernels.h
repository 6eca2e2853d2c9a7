// The decoder's inner loops over samples: prediction, placing transformed blocks and the rows of
// the YUY2 output. The SSE2 set gives the same bytes as the plain one, which stays for processors
// without SSE2 and as the reference of the tests.
#pragma once

#include <cstdint>

namespace mpeg2 {

struct PixelKernels {
  // `h` rows of `w` samples (w a multiple of 8) from the reference at `s`, at half-sample offsets,
  // put into or averaged with `dst`. The reference holds w + 1 columns and h + 1 rows where the
  // offset needs them.
  using Prediction = void (*)(const uint8_t* s, int stride, uint8_t* dst, int dstStride, int w, int h);
  Prediction predict[2][4];  // [average][horizontal half | vertical half << 1]

  // Sets a block's 64 coefficients to zero.
  void (*clearBlock)(int16_t* block);

  // An 8x8 block of transformed values at `out`: intra ones offset by 128, others added to the
  // prediction, both clipped to samples.
  using BlockStore = void (*)(const int16_t* block, uint8_t* out, int stride);
  BlockStore putIntra;
  BlockStore addResidual;
  // The same for a block of one value throughout.
  using ConstantStore = void (*)(int value, uint8_t* out, int stride);
  ConstantStore putIntraConstant;
  ConstantStore addResidualConstant;

  // d[x] = (a * ri[x] + b * rj[x] + (1 << (shift - 1))) >> shift; a + b == 1 << shift, shift <= 3.
  using MixRow = void (*)(uint8_t* d, const uint8_t* ri, int a, const uint8_t* rj, int b, int shift, int w);
  MixRow mixRow;

  // `pairs` YUY2 pixel pairs from a luminance row and its 4:2:2 chrominance rows, the luminance
  // adjusted as Y' = clip(((gain * Y + 64) >> 7) + offset) when `adjust`.
  using PackRow = void (*)(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs, bool adjust,
                           int gain, int offset);
  PackRow packRow;
};

// A set from one instruction set's kernels, its prediction rows Rows<average, fx, fy>::Run.
template <template <bool, bool, bool> class Rows>
PixelKernels KernelSet(void (*clearBlock)(int16_t*), PixelKernels::BlockStore putIntra,
                       PixelKernels::BlockStore addResidual, PixelKernels::ConstantStore putIntraConstant,
                       PixelKernels::ConstantStore addResidualConstant, PixelKernels::MixRow mixRow,
                       PixelKernels::PackRow packRow) {
  return {{{&Rows<false, false, false>::Run, &Rows<false, true, false>::Run, &Rows<false, false, true>::Run,
            &Rows<false, true, true>::Run},
           {&Rows<true, false, false>::Run, &Rows<true, true, false>::Run, &Rows<true, false, true>::Run,
            &Rows<true, true, true>::Run}},
          clearBlock,
          putIntra,
          addResidual,
          putIntraConstant,
          addResidualConstant,
          mixRow,
          packRow};
}

const PixelKernels& PlainPixelKernels();
const PixelKernels& Sse2PixelKernels();  // only where the processor has SSE2

}  // namespace mpeg2
