// Frame headers from a table of real and damaged headers.
#include <gtest/gtest.h>

#include <audio/frame_header.h>
#include <audio/speaker_format.h>

namespace {

using namespace audio;

// Feeds the opening bytes of AC-3, MPEG audio and DTS frames to ParseFrameHeader and compares the
// rate, speaker mask, frame size and sample count with those in the row. Rows with ok false hold
// the refusals: a code outside the tables, E-AC-3, free format or too few bytes must give false.
// Rows don't depend on each other, so a new case needs only a new row.
TEST(FrameHeader, ReadsRealHeadersAndRefusesCodesOutsideTheTables) {
  struct Case {
    const char* what;
    int format;
    std::vector<uint8_t> bytes;
    bool ok;
    int rate, mask;
    // Bytes in the whole frame, worked out from the header alone. For the padded mp3 row, 144 *
    // 32000 / 44100 rounds down to 104 and the padding byte makes 105.
    size_t size;
    // Counted per channel: stereo mp2 gives 1152, not 2304.
    int samples;
  } cases[] = {
      // 48 kHz, 192 kbit/s, 3/2 with low frequency (frmsizecod 20 -> 384 words).
      {"ac3 5.1", FORMAT_AC3, {0x0B, 0x77, 0, 0, 0x14, 0x40, 0xE1}, true, 48000, MODE_5_1, 768, 1536},
      {"ac3 44.1 kHz odd size code", FORMAT_AC3, {0x0B, 0x77, 0, 0, 0x41, 0x40, 0x40}, true, 44100, MODE_STEREO, 140, 1536},
      {"ac3 rate code 3", FORMAT_AC3, {0x0B, 0x77, 0, 0, 0xD4, 0x40, 0xE1}, false, 0, 0, 0, 0},
      {"ac3 size code 38", FORMAT_AC3, {0x0B, 0x77, 0, 0, 0x26, 0x40, 0xE1}, false, 0, 0, 0, 0},
      {"ac3 short", FORMAT_AC3, {0x0B, 0x77, 0, 0, 0x14}, false, 0, 0, 0, 0},
      {"e-ac3 bsid 16", FORMAT_AC3, {0x0B, 0x77, 0, 0, 0x14, 0x80, 0xE1}, false, 0, 0, 0, 0},
      // MPEG-1 layer 2, 128 kbit/s, 48 kHz, stereo.
      {"mp2", FORMAT_MPA, {0xFF, 0xFD, 0x84, 0x00}, true, 48000, MODE_STEREO, 384, 1152},
      // MPEG-1 layer 3, 32 kbit/s, 44.1 kHz, mono, padded.
      {"mp3", FORMAT_MPA, {0xFF, 0xFB, 0x12, 0xC0}, true, 44100, MODE_MONO, 105, 1152},
      {"mpa bitrate 15", FORMAT_MPA, {0xFF, 0xFD, 0xF4, 0x00}, false, 0, 0, 0, 0},
      {"mpa free format", FORMAT_MPA, {0xFF, 0xFD, 0x04, 0x00}, false, 0, 0, 0, 0},
      {"mpa rate 3", FORMAT_MPA, {0xFF, 0xFD, 0x8C, 0x00}, false, 0, 0, 0, 0},
      {"mpa layer 0", FORMAT_MPA, {0xFF, 0xF9, 0x84, 0x00}, false, 0, 0, 0, 0},
      // DTS core: 16 blocks of 32 (512 samples), frame 2048 bytes? amode 9, 48 kHz, LFE.
      {"dts 5.1", FORMAT_DTS, {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x7F, 0xF2, 0x74, 0x00, 0x04, 0, 0, 0}, true, 48000,
       MODE_5_1, 2048, 512},
      {"dts rate code 0", FORMAT_DTS, {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x7F, 0xF2, 0x40, 0x00, 0x04, 0, 0, 0}, false,
       0, 0, 0, 0},
      {"dts amode 15", FORMAT_DTS, {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x7F, 0xF3, 0xF4, 0x00, 0x04, 0, 0, 0}, false,
       0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameInfo info;
    // A mismatch here ends the test, so later rows don't run; the trace names the row.
    ASSERT_EQ(ParseFrameHeader(c.format, c.bytes.data(), c.bytes.size(), info), c.ok);
    // A refused row's zeros aren't compared, so nothing is asked of info after a refusal.
    if (!c.ok) continue;
    EXPECT_EQ(info.sample_rate, c.rate);
    EXPECT_EQ(info.mask, c.mask);
    EXPECT_EQ(info.frame_size, c.size);
    EXPECT_EQ(info.samples, c.samples);
  }
}

}  // namespace
