// The channel resampler on constant and counted inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <filters/switcher/audio_switcher.h>
#include <filters/switcher/channel_resampler.h>

namespace {

// The expected step is in / out with 19 fractional bits, rounded to nearest: 48000 / 44100 *
// 524288 = 570653.6, hence 570654, and equal rates give exactly 0x80000. Only the cases that lower
// the rate are filtered, and the width grows with the ratio; equal or rising rates report width 1.
TEST(ChannelResampler, StepAndWidthFollowTheRates) {
  const struct {
    int in, out, step, width;
    bool filtered;
  } cases[] = {{48000, 44100, 570654, 8, true}, {96000, 44100, 1141307, 12, true}, {44100, 44100, 0x80000, 1, false},
               {22050, 44100, 0x40000, 1, false}};
  for (const auto& c : cases) {
    CChannelResampler r(2, c.in, c.out, true);
    EXPECT_EQ(r.Step(), c.step) << c.in;
    EXPECT_EQ(r.Width(), c.width) << c.in;
    EXPECT_EQ(r.Filtered(), c.filtered) << c.in;
  }
}

TEST(ChannelResampler, EveryFilterPhaseSumsToUnity) {
  CChannelResampler r(2, 48000, 44100, true);
  std::vector<int> table(256 * 8);
  BuildFilterBank(8, table.data(), r.Step());
  for (int row = 0; row < 256; ++row) {
    int sum = 0;
    for (int k = 0; k < 8; ++k) sum += table[row * 8 + k];
    // 16384 is 1.0 with 14 fractional bits. The tolerance of 8 leaves one unit for each of the
    // row's 8 integer coefficients, so constant input keeps its level at whatever phase an output
    // falls.
    EXPECT_NEAR(sum, 16384, 8) << row;
  }
}

// Full-scale input stays at full scale: the filter's overshoot is clipped, never wrapped round.
TEST(ChannelResampler, ConstantInputStaysInRange) {
  for (int16_t level : {int16_t(32767), int16_t(-32768)}) {
    CChannelResampler r16(2, 48000, 44100, true);
    std::vector<int16_t> loud(1152, level), out(1058);
    for (int pass = 0; pass < 4; ++pass) {
      int made = r16.ConvertSamples(loud.data(), 1152, out.data(), 1058);
      // Only the first pass skips its opening outputs, as many as the filter is wide. Later passes
      // go through the same resampler and are checked from sample 0, so a seam between calls would
      // show. A wrapped sample would land near the opposite extreme, far outside the tolerance of
      // 32.
      for (int i = pass == 0 ? 8 : 0; i < made; ++i) ASSERT_NEAR(out[i], level, 32) << level << " at " << i;
    }
  }
  CChannelResampler r8(1, 48000, 44100, true);
  std::vector<uint8_t> quiet(1152, 128), out8(1058);
  int made = r8.ConvertSamples(quiet.data(), 1152, out8.data(), 1058);
  for (int i = 0; i < made; ++i) ASSERT_EQ(out8[i], 128);
}

TEST(ChannelResampler, EqualRatesCopyTheInput) {
  CChannelResampler r(2, 44100, 44100, true);
  std::vector<int16_t> in(700), out(700);
  // The values run from -3000 to 8883 without repeating, so a shifted, dropped or doubled sample
  // breaks the comparison.
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i * 17 - 3000);
  EXPECT_EQ(r.ConvertSamples(in.data(), 700, out.data(), 700), 700);
  EXPECT_EQ(out, in);
}

TEST(ChannelResampler, TakesAboutOneBlockOfInputPerCall) {
  CChannelResampler r(2, 48000, 44100, true);
  std::vector<int16_t> in(1152, 1000), out(1058);
  int total = 0;
  for (int call = 0; call < 20; ++call) {
    int made = r.ConvertSamples(in.data(), 1152, out.data(), 1058);
    EXPECT_GE(made, 1050) << call;  // the first call lacks the filter's look-ahead
    EXPECT_LE(made, 1058);
    total += made;
  }
  // 1152 inputs make 1058.4 outputs, so each call is capped at 1058 and 20 calls can reach 21160
  // at most. The total may therefore fall short by 8 samples over the whole run, not per call.
  EXPECT_NEAR(total, 20 * 1058, 8);
  EXPECT_EQ(r.ConvertSamples(in.data(), 0, out.data(), 1058), 0);
}

TEST(Fft, ForwardTransformUsesTheNegativeExponentAndInverts) {
  const double x[4] = {0, 1, 0, 0};
  double re[4], im[4], back[4], backIm[4];
  ComputeFft(4, false, x, nullptr, re, im);
  // X[k] = e^(-2 pi i k / 4): X[1] = -i.
  EXPECT_NEAR(re[1], 0, 1e-12);
  // The sign shows only here: a positive exponent would give +1, while X[2] is -1 either way.
  EXPECT_NEAR(im[1], -1, 1e-12);
  EXPECT_NEAR(re[2], -1, 1e-12);
  // The inverse has to divide by the length, or back[1] would come out as 4 instead of 1.
  ComputeFft(4, true, re, im, back, backIm);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], x[i], 1e-12);
  double untouched[3] = {7, 7, 7};
  ComputeFft(3, false, x, nullptr, untouched, untouched);
  EXPECT_EQ(untouched[0], 7);
}

}  // namespace
