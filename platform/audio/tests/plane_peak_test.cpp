// The peak search's SSE2 form against the plain one on planes of every length
// around a vector's width, with denormals, infinities, NaNs and both signs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "plane_peak.h"

namespace {

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

TEST(PlanePeak, Sse2FormMatchesThePlainForm) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1));
  if (!(d & (1u << 26))) GTEST_SKIP() << "no SSE2";
  const float specials[] = {0.0f, -0.0f, FromBits(1), FromBits(0x807FFFFF), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            FromBits(0xFFFFFFFF), FromBits(0x7F7FFFFF), -1.5f, 1.0f};
  std::mt19937 rng(3);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_int_distribution<int> pick(0, 3);
  for (size_t count = 0; count <= 41; ++count) {
    for (int round = 0; round < 50; ++round) {
      std::vector<float> plane(count + 1);
      for (float& v : plane)
        v = pick(rng) == 0 ? specials[bits(rng) % (sizeof specials / sizeof specials[0])] : FromBits(bits(rng));
      // Off a 16-byte boundary as often as on one.
      const float* p = plane.data() + (round & 1);
      const size_t n = std::min(count, plane.size() - (round & 1));
      ASSERT_EQ(audio::PlanePeakBitsSse2(p, n), audio::PlanePeakBitsPlain(p, n)) << count << " values, round " << round;
    }
  }
  const float loudest[] = {0.25f, -0.75f, std::numeric_limits<float>::quiet_NaN(), 0.5f,
                           -std::numeric_limits<float>::infinity()};
  EXPECT_EQ(audio::PlanePeak(loudest, 5), 0.75f);
}

}  // namespace
