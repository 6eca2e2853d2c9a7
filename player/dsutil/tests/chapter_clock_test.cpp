/*
 * Checks the chapter time parser against a table of texts, each with the expected verdict and,
 * where it reads, the time in 100 ns units.
 */
#include <dsutil/chapter_clock.h>

#include <gtest/gtest.h>

namespace {

TEST(ChapterClock, ReadsFourNumbersWithAnySeparatorsAndRefusesWhatOverflows) {
  const struct {
    const wchar_t* text;
    bool read;
    // Milliseconds times 10000: "00-01-30-5" is 90 s plus 5 ms, since the last number counts
    // milliseconds and is no decimal fraction.
    REFERENCE_TIME time;
  } cases[] = {
      {L"0:00:00.000", true, 0},
      {L"1:02:03.450", true, (3723000LL + 450) * 10000},
      {L" 1 : 2: 3.4", false, 0},  // a blank is the separator, then ':' is no number
      {L" 1: 2: 3. 4", true, (3723000LL + 4) * 10000},
      {L"00-01-30-5 trailing", true, 90005LL * 10000},
      {L"256204778:0:0.0", true, 256204778LL * 3600000 * 10000},  // the last hour a time holds
      {L"256204779:0:0.0", false, 0},
      {L"2147483647:0:0.0", false, 0},  // overflowed the time
      {L"0:0:0.0000000001", false, 0},
      {L"-1:00:00.000", false, 0},
      {L"1:00:00", false, 0},
      {L"1:00:00.", false, 0},
      {L"", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects -7, so a success that leaves the output unwritten fails below.
    REFERENCE_TIME time = -7;
    EXPECT_EQ(c.read, ParseChapterClock(c.text, &time)) << testing::PrintToString(std::wstring(c.text));
    if (c.read) {
      EXPECT_EQ(c.time, time) << testing::PrintToString(std::wstring(c.text));
    }
  }
  EXPECT_FALSE(ParseChapterClock(nullptr, nullptr));
}

}  // namespace
