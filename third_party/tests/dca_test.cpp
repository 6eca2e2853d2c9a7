/*
 * Decodes a DTS fixture with libdca and judges the result by frame count, sample count and pitch.
 * Each pass finds a header, opens the frame, asks how many blocks it holds and appends 256 samples
 * per channel from each block. The decoder state is needed from the header search onwards, so it
 * is created before the loop and freed after it.
 */
#include <inttypes.h>
// dca.h needs the fixed-width types first.
extern "C" {
#include <dca.h>
}
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// tone.dts: 48 kHz stereo, 440 Hz left, 660 Hz right (see fixtures/make-fixtures.sh).
TEST(dca, DecodesAStereoToneToPcmOfTheExpectedLength) {
  std::vector<uint8_t> file = deptest::ReadFile(deptest::FixturePath(L"tone.dts"));
  ASSERT_FALSE(file.empty());
  dca_state_t* state = dca_init(0);
  ASSERT_NE(state, nullptr);

  std::vector<float> left, right;
  size_t pos = 0;
  int frames = 0;
  // The header parser needs 14 bytes to be present.
  while (pos + 14 <= file.size()) {
    int flags = 0, rate = 0, bitrate = 0, frameLength = 0;
    // The result is the frame's size in bytes, by which pos advances; frameLength counts samples
    // instead.
    int len = dca_syncinfo(state, &file[pos], &flags, &rate, &bitrate, &frameLength);
    if (len == 0) {
      ++pos;
      continue;
    }
    ASSERT_LE(pos + len, file.size());
    EXPECT_EQ(rate, 48000);
    flags = DCA_STEREO;
    sample_t level = 1, bias = 0;
    ASSERT_EQ(dca_frame(state, &file[pos], &flags, &level, bias), 0);
    // The block count varies between streams. Here 9728 samples over 19 frames is 512 per frame,
    // or two blocks.
    int blocks = dca_blocks_num(state);
    for (int b = 0; b < blocks; ++b) {
      ASSERT_EQ(dca_block(state), 0);
      sample_t* s = dca_samples(state);  // 256 left, then 256 right
      left.insert(left.end(), s, s + 256);
      right.insert(right.end(), s + 256, s + 512);
    }
    ++frames;
    pos += len;
  }
  dca_free(state);
  EXPECT_EQ(frames, 19);
  EXPECT_EQ(left.size(), 9728u);  // what ffmpeg decodes from the same file
  EXPECT_NEAR(deptest::ToneFrequency(left, 1024, 7000, 1, 48000), 440.0, 6.0);
  EXPECT_NEAR(deptest::ToneFrequency(right, 1024, 7000, 1, 48000), 660.0, 9.0);
}

}  // namespace
