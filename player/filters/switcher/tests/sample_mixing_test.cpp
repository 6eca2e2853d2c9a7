// The SSE2 mix and level stages against the plain ones, sample for sample, on
// random blocks of every input width the mixer takes, full-scale extremes and
// gains whose products fall a hair from a whole number.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <dsutil/cpu_features.h>

#include "sample_mixing_sse2.h"

namespace {

bool HaveSse2() { return (g_CpuFeatures.GetFlags() & CCpuFeatures::SSE2) != 0; }

// Random samples, with runs of the extremes so that sums clip both ways.
std::vector<int16_t> RandomSamples(std::mt19937& rng, size_t count) {
  std::vector<int16_t> v(count);
  std::uniform_int_distribution<int> any(-32768, 32767), pick(0, 9);
  for (int16_t& s : v) {
    int k = pick(rng);
    s = int16_t(k == 0 ? 32767 : k == 1 ? -32768 : k == 2 ? 0 : any(rng));
  }
  return v;
}

TEST(SampleMixing, Sse2MixMatchesThePlainMixForEveryLayout) {
  if (!HaveSse2()) GTEST_SKIP() << "no SSE2";
  std::mt19937 rng(7);
  struct Case {
    const char* what;
    int frames;
    int srcOffset;  // bytes: the block need not be aligned
    int dstSpare;   // extra output samples between frames
  } cases[] = {
      {"long block", 1001, 0, 0},
      {"unaligned, spaced output", 257, 2, 1},
      {"shorter than one step", 3, 0, 0},
      {"one frame", 1, 6, 2},
  };
  for (const Case& c : cases) {
    for (int channels = 1; channels <= 20; ++channels) {
      const DWORD all = (1u << channels) - 1;
      std::vector<DWORD> masks = {0, all, 1, 1u << (channels - 1), 0xFFFFFFFFu, all & 0x2AAAAu};
      for (int r = 0; r < 12; ++r) masks.push_back(DWORD(rng()));
      for (int outputs : {1, 2, 6}) {
        for (size_t first = 0; first + outputs <= masks.size(); first += outputs) {
          const DWORD* rows = &masks[first];
          SCOPED_TRACE(::testing::Message() << c.what << ", " << channels << " channels, " << outputs
                                            << " outputs, first mask 0x" << std::hex << rows[0]);
          std::vector<int16_t> samples = RandomSamples(rng, size_t(c.frames) * channels + 8);
          const BYTE* src = reinterpret_cast<const BYTE*>(samples.data()) + c.srcOffset;
          // Exactly the block's bytes: reads past them would show up under a checker, not here.
          std::vector<BYTE> block(src, src + size_t(c.frames) * channels * 2);
          const int step = 2 * (outputs + c.dstSpare);
          std::vector<BYTE> plain(size_t(c.frames) * step, 0xAB), sse2(plain);
          for (int o = 0; o < outputs; ++o)
            MixChannelsBlockPlain(SampleFormat::Pcm16, rows[o], channels, block.data(), channels * 2,
                                  plain.data() + 2 * o, step, c.frames);
          MixFramesPcm16Sse2(rows, outputs, channels, block.data(), channels * 2, sse2.data(), step, c.frames);
          ASSERT_EQ(plain, sse2);
        }
      }
    }
  }
}

TEST(SampleMixing, Sse2ScaleMatchesThePlainScale) {
  if (!HaveSse2()) GTEST_SKIP() << "no SSE2";
  std::vector<int16_t> every(65536);
  for (int i = 0; i < 65536; ++i) every[size_t(i)] = int16_t(i - 32768);
  // Boosts as the switcher makes its gain from them, and gains at the edges of the arithmetic.
  std::vector<double> gains = {1.0, 0.0, -1.0, 0.5, 2.0, 1e-300, 1e300, 1e-10, 32768.0, -0.75, NAN, INFINITY};
  for (float boost = 0; boost <= 300; boost += 0.5f) gains.push_back(1.0 + boost / 200.0);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> any(-4.0, 4.0);
  for (int r = 0; r < 20; ++r) gains.push_back(any(rng));
  for (double gain : gains) {
    SCOPED_TRACE(::testing::Message() << "gain " << gain);
    for (size_t count : {size_t(65536), size_t(13)}) {
      std::vector<int16_t> plain(every.begin(), every.begin() + count), sse2(plain);
      ScaleSamplesPlain(SampleFormat::Pcm16, reinterpret_cast<BYTE*>(plain.data()), count, gain);
      ScalePcm16Sse2(sse2.data(), count, gain);
      ASSERT_EQ(plain, sse2);
    }
  }
}

// 20 x 1.15 lies 2^-49 under 23: the x87 unit's extended product truncates to 22,
// a product rounded to double precision to 23. The plain code's answer stands.
TEST(SampleMixing, AProductAHairUnderAWholeNumberTruncatesAsThePlainCodeDoes) {
  const double gain = 1.0 + 30.0f / 200.0;
  int16_t plain = 20;
  ScaleSamplesPlain(SampleFormat::Pcm16, reinterpret_cast<BYTE*>(&plain), 1, gain);
  std::vector<int16_t> block(16, 20);
  ScaleSamples(SampleFormat::Pcm16, reinterpret_cast<BYTE*>(block.data()), block.size(), gain);
  for (int16_t v : block) EXPECT_EQ(v, plain);
}

}  // namespace
