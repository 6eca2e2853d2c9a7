// The fast inverse transforms against the double-precision reference, on random blocks of the range
// an 8-bit picture's coefficients take (the IEEE 1180 kind of trial).
#include <filters/sources/mpeg2/idct.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

TEST(IdctTest, FastTransformsStayWithinOneOfTheReference) {
  std::mt19937 random(1180);
  for (int range : {256, 5, 300}) {
    std::uniform_int_distribution<int> value(-range, range - 1);
    int worst[2] = {};
    for (int trial = 0; trial < 5000; ++trial) {
      int16_t spatial[64], reference[64], fixed[64], floating[64];
      for (int16_t& v : spatial) v = int16_t(value(random));
      // Coefficients of that block (forward transform in double, rounded).
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          double s = 0;
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
              s += spatial[y * 8 + x] * std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16) *
                   std::cos((2 * y + 1) * v * 3.14159265358979323846 / 16);
          s *= (u ? 0.5 : std::sqrt(0.125)) * (v ? 0.5 : std::sqrt(0.125));
          reference[v * 8 + u] = int16_t(std::max(-2048.0, std::min(2047.0, std::floor(s + 0.5))));
        }
      memcpy(fixed, reference, sizeof(fixed));
      memcpy(floating, reference, sizeof(floating));
      mpeg2::IdctReference(reference);
      mpeg2::IdctFixed(fixed);
      mpeg2::IdctFloat(floating);
      for (int i = 0; i < 64; ++i) {
        worst[0] = std::max(worst[0], std::abs(fixed[i] - reference[i]));
        worst[1] = std::max(worst[1], std::abs(floating[i] - reference[i]));
      }
    }
    EXPECT_GE(1, worst[0]) << "fixed point, range " << range;
    EXPECT_GE(1, worst[1]) << "floating point, range " << range;
  }
}

TEST(IdctTest, ChoicesAndTheBlocksLeftAsZeros) {
  EXPECT_EQ(mpeg2::IdctFor(1), mpeg2::IdctFor(2));
  EXPECT_EQ(&mpeg2::IdctFloat, mpeg2::IdctFor(3));
  EXPECT_EQ(&mpeg2::IdctReference, mpeg2::IdctFor(4));
  EXPECT_EQ(nullptr, mpeg2::IdctFor(0));
  EXPECT_EQ(nullptr, mpeg2::IdctFor(5));
  // Only a 1 in the last place (what mismatch control would leave) transforms to nothing.
  for (auto transform : {&mpeg2::IdctFloat, &mpeg2::IdctReference}) {
    int16_t b[64] = {};
    b[63] = 1;
    transform(b);
    EXPECT_TRUE(std::all_of(b, b + 64, [](int16_t v) { return v == 0; }));
    int16_t dc[64] = {};
    dc[0] = 80;  // DC 80 is 10 everywhere
    transform(dc);
    EXPECT_TRUE(std::all_of(dc, dc + 64, [](int16_t v) { return v == 10; }));
  }
}

}  // namespace
