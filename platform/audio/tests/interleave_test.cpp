// The SSE2 interleaving of stereo and 5.1 planes against the plain form, on
// lengths around a vector's width and planes off a 16-byte boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cpu_sse2.h"
#include "interleave.h"

namespace {

TEST(Interleave, Sse2FormMatchesThePlainForm) {
  if (!audio::HaveSse2()) GTEST_SKIP() << "no SSE2";
  std::mt19937 rng(5);
  std::uniform_int_distribution<uint32_t> bits;
  for (int channels : {2, 6}) {
    for (size_t frames = 0; frames <= 23; ++frames) {
      std::vector<float> storage(6 * (frames + 1));
      for (float& v : storage) {
        uint32_t b = bits(rng);
        // Any pattern comes through as it is, but for signalling NaNs, which the x87 unit quietens when it
        // moves them and which no arithmetic makes.
        if ((b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) && !(b & 0x00400000u)) b |= 0x00400000u;
        std::memcpy(&v, &b, 4);
      }
      const float* planes[6];
      for (int c = 0; c < channels; ++c) planes[c] = storage.data() + c * (frames + 1) + (frames & 1);
      std::vector<float> plain(frames * channels + 1), sse2(plain.size());
      audio::InterleaveFloatsPlain(planes, channels, frames, plain.data());
      ASSERT_TRUE(audio::InterleaveFloatsSse2(planes, channels, frames, sse2.data()));
      ASSERT_EQ(std::memcmp(plain.data(), sse2.data(), plain.size() * 4), 0) << channels << " channels, " << frames;
    }
  }
}

}  // namespace
