/*
 * Builds silent WAV files of known length and checks that MediaInfo reports that length in
 * milliseconds. The generator works out the header sizes from rate, channels and duration, the
 * file goes to a temporary folder, and the report is the General stream's duration alone. A
 * missing file must give an empty report.
 */
#include <MediaInfo/MediaInfoList.h>
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// Little-endian, as RIFF requires: 0x1234 becomes 34 12, and bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// A PCM WAV file of the given length.
std::vector<uint8_t> Wav(uint32_t rate, uint16_t channels, uint32_t millis) {
  // The product is taken in 64 bits because 44100 Hz would overflow 32 bits beyond about 97
  // seconds. For 2250 ms it gives 99225 frames, or 396900 bytes in 16-bit stereo.
  uint32_t frames = uint32_t(uint64_t(rate) * millis / 1000), data = frames * channels * 2;
  std::vector<uint8_t> v;
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first eight bytes: 4 for WAVE, 24 for the format chunk and 8
  // for the data header make 36.
  Put32(v, 36 + data);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 16);
  Put16(v, 1);
  Put16(v, channels);
  Put32(v, rate);
  Put32(v, rate * channels * 2);
  Put16(v, channels * 2);
  Put16(v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, data);
  v.resize(v.size() + data, 0);
  return v;
}

// The player's use: create, set the template, close all, open one path, take the report.
std::wstring DurationReport(const std::wstring& path) {
  MediaInfoLib::MediaInfoList mi;
  mi.Option(L"Inform", L"General;%Duration%");
  mi.Close();
  mi.Open(path);
  return mi.Inform(0);
}

TEST(mediainfo, ReportsTheDurationOfGeneratedWavFiles) {
  deptest::TempDir dir;
  // Both durations are whole numbers of frames, so an exact match is fair. The second name tests a
  // Hangul path with a space.
  struct Case {
    uint32_t rate;
    uint16_t channels;
    uint32_t millis;
    const wchar_t* name;
  } cases[] = {{8000, 1, 1500, L"mono.wav"}, {44100, 2, 2250, L"스테레오 파일.wav"}};
  for (const Case& c : cases) {
    const std::wstring path = dir.File(c.name);
    ASSERT_TRUE(deptest::WriteFile(path, Wav(c.rate, c.channels, c.millis)));
    EXPECT_EQ(DurationReport(path), std::to_wstring(c.millis)) << deptest::Utf8(c.name);
  }
}

TEST(mediainfo, ReportsNoDurationForAMissingFile) {
  deptest::TempDir dir;
  EXPECT_EQ(DurationReport(dir.File(L"absent.wav")), L"");
}

}  // namespace
