// The SSE2 sample kernels against the plain ones: same bytes for every form the decoder calls, and
// nothing written beyond the rows they were given.
#include "pixel_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using mpeg2::PixelKernels;

// The reference set for the comparisons below; the SSE2 set has to reproduce its bytes exactly,
// with no tolerance for rounding.
const PixelKernels& kPlain = mpeg2::PlainPixelKernels();
const PixelKernels& kSse2 = mpeg2::Sse2PixelKernels();

// Random samples with the ends of the range over-represented (rounding and clipping live there).
std::vector<uint8_t> Samples(std::mt19937& random, size_t n) {
  // The range runs 64 past either end and is clipped afterwards: of the 384 values drawn, 65 (-64
  // to 0) become 0 and 65 (255 to 319) become 255.
  std::uniform_int_distribution<int> value(-64, 319);
  std::vector<uint8_t> v(n);
  for (uint8_t& s : v) {
    const int x = value(random);
    s = uint8_t(x < 0 ? 0 : x > 255 ? 255 : x);
  }
  return v;
}

TEST(PixelKernelsTest, PredictionOfEveryBlockSizeOffsetAndForm) {
  // A fixed seed makes a failure come back on the next run with the same samples.
  std::mt19937 random(7);
  // Frame rows, and one field's rows of a frame (every second row) as the field forms read them.
  const struct {
    // The strides of the field rows are the frame ones doubled (112 = 2 * 56, 96 = 2 * 48). The
    // mixed form reads every second row but writes adjacent ones, so a kernel that confused its
    // two strides would show up here.
    const char* form;
    int stride, dstStride;
  } kForms[] = {{"frame", 56, 48}, {"field", 112, 96}, {"field from frame", 112, 48}};
  for (int average = 0; average < 2; ++average)
    for (int half = 0; half < 4; ++half)
      for (const auto& f : kForms)
        for (int w : {8, 16})
          for (int h : {4, 8, 16})
            for (int trial = 0; trial < 20; ++trial) {
              // The block starts anywhere in the reference; the reference ends where the block's
              // last row and column (and the half-sample ones) do.
              const int x = trial % 3, y = trial % 2;
              // Row y + h and column x + w are the extra ones for half-sample positions. With
              // stride 56, x 2, y 1 and an 8x4 block the size is 56 * 5 + 2 + 8 + 1 = 291, so the
              // last byte is row 5, column 10, and a read beyond it leaves the vector.
              const std::vector<uint8_t> ref = Samples(random, size_t(f.stride) * (y + h) + x + w + 1);
              // Both outputs start with the same random bytes and the block goes in 8 bytes from
              // the start. Comparing the whole vectors therefore covers the bytes before, between
              // and after the rows as well as the block.
              std::vector<uint8_t> plain = Samples(random, size_t(f.dstStride) * h + 32), sse2 = plain;
              const uint8_t* s = ref.data() + y * f.stride + x;
              kPlain.predict[average][half](s, f.stride, plain.data() + 8, f.dstStride, w, h);
              kSse2.predict[average][half](s, f.stride, sse2.data() + 8, f.dstStride, w, h);
              // ASSERT ends the test at the first mismatch, so the message names one combination
              // and not thousands.
              ASSERT_EQ(plain, sse2) << "average " << average << ", half " << half << ", " << f.form << ", " << w
                                     << "x" << h;
            }
}

TEST(PixelKernelsTest, BlocksPlacedAndAddedClipAlike) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> transformed(-256, 255), any(-32768, 32767);
  for (int trial = 0; trial < 2000; ++trial) {
    int16_t block[64];
    // Every fourth trial draws from the whole int16 range, to reach sums that a 16-bit addition
    // would wrap if it did not saturate; the others stay within -256 to 255.
    for (int16_t& c : block) c = int16_t(trial % 4 ? transformed(random) : any(random));
    for (int stride : {8, 16, 720}) {
      // Eight bytes of margin on either side of the eight rows. At stride 8 the rows touch and
      // fill bytes 8 to 71 of 80; at 720 the gaps between them are compared too.
      const std::vector<uint8_t> before = Samples(random, size_t(stride) * 8 + 16);
      for (auto store : {&PixelKernels::putIntra, &PixelKernels::addResidual}) {
        std::vector<uint8_t> plain = before, sse2 = before;
        (kPlain.*store)(block, plain.data() + 8, stride);
        (kSse2.*store)(block, sse2.data() + 8, stride);
        ASSERT_EQ(plain, sse2) << "stride " << stride << (store == &PixelKernels::putIntra ? ", intra" : ", residual");
      }
    }
  }
}

// A block of one value throughout goes in as the block itself would, in both sets.
TEST(PixelKernelsTest, ConstantBlocksPlaceAsTheirFilledBlocks) {
  std::mt19937 random(13);
  // Each entry pairs a constant store with the block store it must match. They are pointers to
  // members, so one loop can apply them to either kernel set.
  const struct {
    PixelKernels::ConstantStore PixelKernels::*constant;
    PixelKernels::BlockStore PixelKernels::*block;
    const char* name;
  } kStores[] = {{&PixelKernels::putIntraConstant, &PixelKernels::putIntra, "intra"},
                 {&PixelKernels::addResidualConstant, &PixelKernels::addResidual, "residual"}};
  // The ends of the int16 range and neighbours on both sides of several limits, such as 127 and
  // 128, where an early narrowing or a missing clip would change the result.
  std::vector<int> values = {-32768, -32767, -385, -384, -129, -128, 127, 128, 255, 256, 32767};
  // Steps of 7 from -300 to 295 add 86 ordinary values between those limits.
  for (int v = -300; v <= 300; v += 7) values.push_back(v);
  for (int value : values)
    for (int stride : {8, 720})
      for (const auto& store : kStores)
        for (const PixelKernels* set : {&kPlain, &kSse2}) {
          int16_t block[64];
          for (int16_t& c : block) c = int16_t(value);
          const std::vector<uint8_t> before = Samples(random, size_t(stride) * 8 + 16);
          // The expected bytes come from the plain block store for both sets, so the plain
          // constant store is tested here as well and not just used as a reference.
          std::vector<uint8_t> want = before, got = before;
          (kPlain.*store.block)(block, want.data() + 8, stride);
          (set->*store.constant)(value, got.data() + 8, stride);
          ASSERT_EQ(want, got) << store.name << " " << value << ", stride " << stride
                               << (set == &kPlain ? ", plain" : ", SSE2");
        }
}

TEST(PixelKernelsTest, ChromaRowsMixAlikeWithEveryWeightAndWidth) {
  std::mt19937 random(13);
  // The weights the output's vertical chrominance filters use.
  const int kWeights[][3] = {{1, 1, 1}, {1, 3, 2}, {3, 1, 2}, {4, 4, 3}, {3, 5, 3},
                             {5, 3, 3}, {7, 1, 3}, {1, 7, 3}};
  // Widths 0 to 70 cover an empty row, rows shorter than a vector and several vectors with each
  // possible remainder.
  for (const auto& k : kWeights)
    for (int w = 0; w <= 70; ++w) {
      const std::vector<uint8_t> ri = Samples(random, size_t(w)), rj = Samples(random, size_t(w));
      // The 16 spare bytes start out equal in both rows, so a vector store running past the width
      // makes them differ.
      std::vector<uint8_t> plain = Samples(random, size_t(w) + 16), sse2 = plain;
      // In each triple the two weights add up to 1 << shift (3 + 5 = 8 = 1 << 3), so the mix is a
      // weighted mean that stays within 0 to 255.
      kPlain.mixRow(plain.data(), ri.data(), k[0], rj.data(), k[1], k[2], w);
      kSse2.mixRow(sse2.data(), ri.data(), k[0], rj.data(), k[1], k[2], w);
      ASSERT_EQ(plain, sse2) << k[0] << "/" << k[1] << ">>" << k[2] << ", width " << w;
    }
  // And every pair of samples under every weight.
  std::vector<uint8_t> ri(65536), rj(65536);
  // The low byte of n goes to one row and the high byte to the other: n = 0x1234 gives 0x34 and
  // 0x12. The 65536 positions thus hold each pair once.
  for (size_t n = 0; n < ri.size(); ++n) {
    ri[n] = uint8_t(n);
    rj[n] = uint8_t(n >> 8);
  }
  for (const auto& k : kWeights) {
    std::vector<uint8_t> plain(ri.size()), sse2(ri.size());
    kPlain.mixRow(plain.data(), ri.data(), k[0], rj.data(), k[1], k[2], int(ri.size()));
    kSse2.mixRow(sse2.data(), ri.data(), k[0], rj.data(), k[1], k[2], int(ri.size()));
    ASSERT_EQ(plain, sse2) << k[0] << "/" << k[1] << ">>" << k[2] << ", all pairs";
  }
}

TEST(PixelKernelsTest, Yuy2RowsPackAlikeWithAndWithoutTheLuminanceAdjustment) {
  std::mt19937 random(17);
  // Besides moderate gains and offsets, the list has the int16 extremes of both, where products
  // and sums are largest and overflow would tell the two sets apart.
  const struct {
    bool adjust;
    int gain, offset;
  } kAdjustments[] = {{false, 128, 0},    {true, 128, 0},   {true, 150, -20},      {true, 0, 16},
                      {true, 32767, 0},   {true, -32768, 0}, {true, 32767, -32768}, {true, -100, 32767}};
  for (const auto& a : kAdjustments)
    for (int pairs = 0; pairs <= 70; ++pairs)
      for (int at : {0, 1, 4, 8, 12}) {  // the output's alignment: the SSE2 rows stream from 16 bytes on
        const std::vector<uint8_t> y = Samples(random, size_t(2 * pairs)), u = Samples(random, size_t(pairs)),
                                   v = Samples(random, size_t(pairs));
        // A pair takes 4 bytes, so the longest row ends at 12 + 4 * 70 = 292 of 312 bytes and
        // leaves 20 to catch an overrun. The 16-byte alignment makes `at` the real misalignment of
        // the output.
        alignas(16) uint8_t plain[4 * 70 + 32], sse2[4 * 70 + 32];
        for (size_t k = 0; k < sizeof(plain); ++k) plain[k] = sse2[k] = uint8_t(k * 7);
        kPlain.packRow(plain + at, y.data(), u.data(), v.data(), pairs, a.adjust, a.gain, a.offset);
        kSse2.packRow(sse2 + at, y.data(), u.data(), v.data(), pairs, a.adjust, a.gain, a.offset);
        ASSERT_EQ(0, memcmp(plain, sse2, sizeof(plain)))
            << "gain " << a.gain << ", offset " << a.offset << ", pairs " << pairs << ", at " << at;
      }
}

}  // namespace
