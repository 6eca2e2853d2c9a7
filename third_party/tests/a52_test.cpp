/*
 * Checks liba52 by decoding a fixture and by scanning bytes that hold no frame. The decoder loop
 * looks for a frame header at each position, opens the frame, pulls its six blocks and gathers
 * left and right samples apart, then jumps by the frame's byte length. Frame count, sample count
 * and measured pitch together show that nothing was lost and the channels were not swapped.
 */
#include <inttypes.h>
// a52.h needs the fixed-width types first.
extern "C" {
#include <a52.h>
}
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// tone.ac3: 48 kHz stereo, 440 Hz left, 660 Hz right (see fixtures/make-fixtures.sh).
TEST(a52, DecodesAStereoToneToPcmOfTheExpectedLength) {
  std::vector<uint8_t> file = deptest::ReadFile(deptest::FixturePath(L"tone.ac3"));
  ASSERT_FALSE(file.empty());
  a52_state_t* state = a52_init(0);
  ASSERT_NE(state, nullptr);

  std::vector<float> left, right;
  size_t pos = 0;
  int frames = 0;
  // The header parser looks at seven bytes, so the loop stops when fewer remain.
  while (pos + 7 <= file.size()) {
    int flags = 0, rate = 0, bitrate = 0;
    int len = a52_syncinfo(&file[pos], &flags, &rate, &bitrate);
    // Zero means no frame starts here, so the search moves on by one byte.
    if (len == 0) {
      ++pos;
      continue;
    }
    ASSERT_LE(pos + len, file.size());
    EXPECT_EQ(rate, 48000);
    // The parser filled flags with the stream's own layout; a52_frame takes it as the wanted
    // output, so stereo is requested anew. Bias 0 keeps samples centred on zero, which the
    // zero-crossing count in ToneFrequency needs.
    flags = A52_STEREO;
    sample_t level = 1, bias = 0;
    ASSERT_EQ(a52_frame(state, &file[pos], &flags, &level, bias), 0);
    for (int block = 0; block < 6; ++block) {
      ASSERT_EQ(a52_block(state), 0);
      sample_t* s = a52_samples(state);  // 256 left, then 256 right
      left.insert(left.end(), s, s + 256);
      right.insert(right.end(), s + 256, s + 512);
    }
    ++frames;
    pos += len;
  }
  a52_free(state);
  EXPECT_EQ(frames, 7);
  EXPECT_EQ(left.size(), 7u * 1536u);  // what ffmpeg decodes from the same file
  EXPECT_NEAR(deptest::ToneFrequency(left, 512, 8000, 1, 48000), 440.0, 6.0);
  EXPECT_NEAR(deptest::ToneFrequency(right, 512, 8000, 1, 48000), 660.0, 9.0);
}

TEST(a52, FindsNoFrameInNoise) {
  std::vector<uint8_t> noise(4096);
  // Neighbouring bytes differ by 7 modulo 256, while the AC-3 sync bytes 0x0B and 0x77 differ by
  // 108, so the pattern cannot contain them.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + 3);
  int found = 0;
  for (size_t pos = 0; pos + 7 <= noise.size(); ++pos) {
    int flags, rate, bitrate;
    if (a52_syncinfo(&noise[pos], &flags, &rate, &bitrate)) ++found;
  }
  EXPECT_EQ(found, 0);
}

}  // namespace
