// The fixtures make_audio_fixtures.sh wrote before the tests, and ffmpeg's decodes of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

std::wstring FixturePath(const char* name);
std::vector<uint8_t> ReadFixture(const std::string& name);
// ffmpeg's decode of a fixture as float (".f32") or 16-bit (".s16") samples, interleaved.
std::vector<float> ReferenceFloats(const char* name);
std::vector<int16_t> ReferenceShorts(const char* name);

// The largest difference between two sample sequences over their common length.
template <class T>
double MaxDifference(const std::vector<T>& a, const std::vector<T>& b) {
  double most = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = double(a[i]) > double(b[i]) ? double(a[i]) - double(b[i]) : double(b[i]) - double(a[i]);
    if (d > most) most = d;
  }
  return most;
}

// Float arithmetic differs in the last bits between this 32-bit build and the 64-bit ffmpeg that made
// the references (AAC, MP3 and Opus decoders, libswresample's mixing by at most a few units in the
// last place), far below what 24-bit output can show; in 16 bits a sample that lies on a rounding
// boundary may then round the other way. The integer decoders (FLAC, ALAC) match exactly.
constexpr double kFloatTolerance = 4e-6;
constexpr double kShortTolerance = 1;

// Ours holds every sample of ffmpeg's decode at the same place (within `tolerance`) and at most
// `extraTail` samples more at the end: the padding of the last frame, which the container marks
// (granule position, DiscardPadding) and no DirectShow sample carries.
template <class T>
::testing::AssertionResult MatchesReference(const std::vector<T>& ours, const std::vector<T>& reference,
                                            double tolerance = 0, size_t extraTail = 0) {
  if (reference.empty()) return ::testing::AssertionFailure() << "no reference";
  if (ours.size() < reference.size() || ours.size() - reference.size() > extraTail)
    return ::testing::AssertionFailure() << ours.size() << " samples, ffmpeg's decode " << reference.size();
  for (size_t i = 0; i < reference.size(); ++i) {
    const double d = double(ours[i]) - double(reference[i]);
    if (d > tolerance || d < -tolerance)
      return ::testing::AssertionFailure()
             << "sample " << i << " is " << double(ours[i]) << ", ffmpeg's " << double(reference[i])
             << " (largest difference " << MaxDifference(ours, reference) << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace audiotest
