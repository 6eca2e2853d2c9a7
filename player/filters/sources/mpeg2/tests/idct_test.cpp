// The fast inverse transforms against the double-precision reference, on random blocks of the range
// an 8-bit picture's coefficients take (the IEEE 1180 kind of trial), and the SSE2 forms against the
// plain ones.
#include <filters/sources/mpeg2/idct.h>

#include <gtest/gtest.h>

#include <float.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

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

namespace {

// The blocks the SSE2 forms are held to: all the 12-bit values the decoder passes, as random full
// and sparse blocks and as the extremes (every coefficient at either end, alternating, one alone).
std::vector<std::array<int16_t, 64>> TrialBlocks() {
  std::vector<std::array<int16_t, 64>> blocks;
  std::array<int16_t, 64> b{};
  blocks.push_back(b);
  b[63] = 1;
  blocks.push_back(b);
  for (int16_t fill : {int16_t(2047), int16_t(-2048), int16_t(1), int16_t(-1)}) {
    b.fill(fill);
    blocks.push_back(b);
    for (int i = 0; i < 64; ++i) b[i] = int16_t((i + i / 8) % 2 ? fill : -fill);  // a checkerboard of signs
    blocks.push_back(b);
  }
  for (int i = 0; i < 64; ++i)
    for (int16_t level : {int16_t(2047), int16_t(-2048), int16_t(3)}) {
      b.fill(0);
      b[i] = level;
      blocks.push_back(b);
    }
  std::mt19937 random(2);
  std::uniform_int_distribution<int> full(-2048, 2047), small(-40, 40), position(0, 63);
  for (int trial = 0; trial < 20000; ++trial) {
    b.fill(0);
    if (trial % 2) {
      for (int16_t& v : b) v = int16_t(full(random));
    } else {
      for (int n = trial % 7; n >= 0; --n) b[position(random)] = int16_t(n % 2 ? full(random) : small(random));
    }
    blocks.push_back(b);
  }
  return blocks;
}

TEST(IdctTest, Sse2FormsGiveExactlyThePlainResults) {
  // The precision the decoder sets for its pictures.
  const unsigned saved = _controlfp(0, 0);
  _controlfp(_PC_53, _MCW_PC);
  const struct {
    const char* name;
    mpeg2::IdctFunction plain, sse2;
  } kTransforms[] = {
      {"fixed", &mpeg2::IdctFixed, &mpeg2::IdctFixedSse2},
      {"float", &mpeg2::IdctFloat, &mpeg2::IdctFloatSse2},
      {"reference", &mpeg2::IdctReference, &mpeg2::IdctReferenceSse2},
  };
  const auto blocks = TrialBlocks();
  for (const auto& t : kTransforms) {
    int mismatches = 0;
    for (const auto& block : blocks) {
      std::array<int16_t, 64> plain = block, sse2 = block;
      t.plain(plain.data());
      t.sse2(sse2.data());
      if (plain != sse2 && ++mismatches <= 3) ADD_FAILURE() << t.name << " differs on block starting " << block[0];
    }
    EXPECT_EQ(0, mismatches) << t.name << " of " << blocks.size();
  }
  for (int choice = 1; choice <= 4; ++choice) EXPECT_NE(mpeg2::IdctFor(choice), mpeg2::IdctFor(choice, true));
  EXPECT_EQ(mpeg2::IdctFor(1, true), mpeg2::IdctFor(2, true));
  EXPECT_EQ(nullptr, mpeg2::IdctFor(0, true));
  _controlfp(saved, _MCW_PC);
}

}  // namespace
