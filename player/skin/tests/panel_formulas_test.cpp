// Seek positions, time texts, the spectrum, the level meter and the marquee as plain numbers.
#include <gtest/gtest.h>

#include <dshow.h>

#include "control_bar_meters.h"
#include "control_bar_texts.h"
#include "seek_bar_model.h"

namespace {

constexpr LONGLONG kHour = 36000000000LL;  // 100-ns units

TEST(seek_bar, PositionIsClampedToTheRangeAndTheAvailablePart) {
  SeekBarModel m;
  // The call reports a change although pos() stays 0: the wish is kept in requested(), apart from
  // the position that the available part allows.
  EXPECT_TRUE(m.ClampAndSetPos(50));
  EXPECT_EQ(m.pos(), 0) << "nothing available yet";
  EXPECT_EQ(m.requested(), 50);
  // Two negative values have meanings of their own: -2 means nothing is available, and -1 means
  // everything up to the stop, here 100.
  m.SetAvailablePos(-2);
  EXPECT_EQ(m.available(), 0);
  m.SetAvailablePos(-1);
  EXPECT_EQ(m.available(), 100);
  m.ClampAndSetPos(70);
  EXPECT_EQ(m.pos(), 70);
  EXPECT_FALSE(m.ClampAndSetPos(70)) << "the same position changes nothing";
  EXPECT_EQ(m.requested(), 70);
  // The bounds are given in reverse and must come out ordered as 0 to 70. The position 70 now
  // equals the stop and falls back to 0, which is the change reported by the result. The next call
  // moves only the stop, so it returns false.
  EXPECT_TRUE(m.SetRange(70, 0, false)) << "a position at the new stop goes back to the start";
  EXPECT_EQ(m.start(), 0);
  EXPECT_EQ(m.stop(), 70);
  EXPECT_EQ(m.pos(), 0);
  EXPECT_FALSE(m.SetRange(0, 80, false));
  m.SetRange(0, 10 * kHour, true);
  EXPECT_EQ(m.available(), 10 * kHour) << "a DVD keeps the available part at the stop";
  // Turning seeking off empties the available part, even after the range was set for a DVD.
  m.EnableSeek(false);
  EXPECT_EQ(m.available(), 0);
}

TEST(seek_bar, PixelsAndPositionsAt64Bits) {
  SeekBarModel m;
  const LONGLONG stop = 30 * kHour;  // far beyond 32 bits
  m.SetRange(0, stop, false);
  m.SetAvailablePos(-1);
  m.EnableSeek(true);
  // At a width of 416 the channel runs from 15 to 320, so it is 305 pixels wide. The expected
  // values below are fractions of that 305.
  RECT channel = SeekChannelRect(1, false, 416);
  EXPECT_EQ(channel.left, 15);
  EXPECT_EQ(channel.right, 320);
  EXPECT_EQ(channel.top, 5);
  EXPECT_EQ(SeekChannelRect(3, false, 416).top, 67);
  EXPECT_TRUE(IsRectEmpty(&(const RECT&)SeekChannelRect(2, true, 416)));
  // Left of the channel gives the start, and its right edge or beyond gives the stop. Inside, x =
  // 167 is 152 pixels in, so the result is stop * 152 / 305. The value for 319 is computed through
  // double because the exact integer quotient may differ from it in the last unit.
  struct { int x; LONGLONG pos; } cases[] = {
      {0, 0}, {14, 0}, {15, 0}, {167, stop * 152 / 305}, {319, static_cast<LONGLONG>(static_cast<double>(stop * 304) / 305)},
      {320, stop}, {900, stop}};
  for (auto& c : cases) EXPECT_EQ(m.PosFromX(c.x, channel), c.pos) << c.x;
  m.ClampAndSetPos(stop / 2);
  RECT thumb = m.ThumbRect(channel);
  // Half of 305 is 152 after rounding down, and the 16-pixel thumb is centred there by taking off
  // 8.
  EXPECT_EQ(thumb.left, 15 + 152 - 8);
  EXPECT_EQ(thumb.right - thumb.left, 16);
  EXPECT_EQ(thumb.top, 6 - 4);
  m.ClampAndSetPos(0);
  EXPECT_EQ(m.ThumbRect(channel).left, 15) << "held 8 pixels inside the channel";
  m.ClampAndSetPos(stop);
  EXPECT_EQ(m.ThumbRect(channel).right, 320);
  m.SetAvailablePos(stop / 4);
  RECT available = m.AvailableRect(channel);
  EXPECT_EQ(available.left, 16);
  // The available part is drawn one pixel inside the channel at both ends, which leaves 303 of the
  // 305 pixels. A quarter of that is 75, so it ends at 91.
  EXPECT_EQ(available.right, 16 + 303 / 4);
  SeekBarModel empty;
  EXPECT_EQ(empty.PosFromX(100, RECT{}), -1);
  EXPECT_TRUE(IsRectEmpty(&(const RECT&)empty.HitArea(RECT{})));
}

TEST(seek_bar, EmptyRangeGivesNoPositionAndNoDivision) {
  SeekBarModel m;
  m.SetRange(0, 0, false);
  RECT channel = SeekChannelRect(1, false, 416);
  // Inside the channel an empty range has no answer and gives -1, but a point left of it still
  // gives the start without any division.
  EXPECT_EQ(m.PosFromX(100, channel), -1);
  EXPECT_EQ(m.PosFromX(0, channel), 0);
  RECT available = m.AvailableRect(channel);
  EXPECT_EQ(available.right - available.left, 303) << "a stop of 0 or less shows the whole channel";
  // An empty range with a stop above 0 behaves differently from 0 to 0: the available part has no
  // width at all.
  m.SetRange(5, 5, false);
  available = m.AvailableRect(channel);
  EXPECT_EQ(available.right, available.left);
}

TEST(seek_bar, HoverText) {
  EXPECT_EQ(SeekHoverText(90 * 10000000LL, 180 * 10000000LL), CString(L"탐색 / 01:30 (50.0%)"));
  // 3601 of 7200 seconds is 50.01 percent, which is shown with one decimal. The hour field appears
  // once the time reaches an hour.
  EXPECT_EQ(SeekHoverText(kHour + 10000000LL, 2 * kHour), CString(L"탐색 / 01:00:01 (50.0%)"));
  EXPECT_EQ(SeekHoverText(kHour, kHour - 1), CString(L"탐색 / 01:00:00 (100.0%)"));
  // Nothing open: a stop of 0 would divide by zero.
  EXPECT_EQ(SeekHoverText(-1, 0), CString(L"탐색 / 00:00 (0.0%)"));
  EXPECT_EQ(SeekHoverText(0, 0), CString(L"탐색 / 00:00 (0.0%)"));
}

TEST(control_bar_texts, TimeTexts) {
  EXPECT_EQ(FormatSeconds(3599, FALSE), CString(L"59:59"));
  // The hour field starts at 3600 seconds; below that only the TRUE argument brings it in.
  EXPECT_EQ(FormatSeconds(3600, FALSE), CString(L"01:00:00"));
  EXPECT_EQ(FormatSeconds(5, TRUE), CString(L"00:00:05"));
  const GUID media = TIME_FORMAT_MEDIA_TIME, frame = TIME_FORMAT_FRAME, bytes = TIME_FORMAT_BYTE;
  struct { LONGLONG pos, dur; BOOL ms; const GUID* format; const wchar_t* text; } cases[] = {
      {65 * 10000000LL, 125 * 10000000LL, FALSE, &media, L"01:05 / 02:05"},
      {65 * 10000000LL, 0, FALSE, &media, L"01:05"},
      {kHour + 10000000LL, 2 * kHour, FALSE, &media, L"01:00:01 / 02:00:00"},
      {kHour + 10000000LL, kHour / 2, FALSE, &media, L"01:00:01 / 30:00"},
      {12345678, 0, TRUE, &media, L"00:01.234"},
      {12, 300, FALSE, &frame, L"12 / 300"},
      {12, 300, FALSE, &bytes, L" / "},
  };
  // Position and duration are formatted separately, so one side can have hours while the other has
  // none. A duration of 0 drops the second half, milliseconds are cut rather than rounded
  // (1.2345678 s gives 01.234), frames are printed as plain numbers, and a byte format leaves just
  // the separator.
  for (auto& c : cases) EXPECT_EQ(BuildTimeText(c.pos, c.dur, c.ms, c.format), CString(c.text)) << c.text;
  // The flag chooses elapsed or remaining time. 65.9 is cut to 65 seconds, or 01:05; with the flag
  // off, 200 - 65 = 135 seconds gives -02:15.
  EXPECT_EQ(BuildMusicTimeText(200, 65.9, true), CString(L"01:05 / 03:20"));
  EXPECT_EQ(BuildMusicTimeText(200, 65, false), CString(L"-02:15 / 03:20"));
  EXPECT_EQ(BuildMusicTimeText(3700, 0, false), CString(L"-01:01:40 / 01:01:40"));
  // Past the duration the remaining time is zero, not a wrapped unsigned number.
  EXPECT_EQ(BuildMusicTimeText(100, 130, false), CString(L"-00:00 / 01:40"));
}

TEST(control_bar_meters, SpectrumBarsLevelSegmentsAndMarquee) {
  float samples[kSpectrumSamples] = {};
  // Bar k takes the 39 samples from 40 + 39 * k on. Bar 3 therefore owns 157 to 195 and bar 10
  // owns 430 to 468, and the neighbouring bars must stay at 0.
  for (int i = 40 + 39 * 3; i < 40 + 39 * 4; ++i) samples[i] = 256;
  for (int i = 40 + 39 * 10; i < 40 + 39 * 11; ++i) samples[i] = 100;
  samples[0] = 10000;  // before the first bar: ignored
  float bars[kSpectrumBars];
  ComputeSpectrumBars(samples, bars);
  for (int k = 0; k < kSpectrumBars; ++k) EXPECT_EQ(bars[k], k == 3 ? 7 : k == 10 ? 2 : 0) << k;

  int lit = 0;
  // The meter runs against the value: 0.25 lights 20 * (1 - 0.25) = 15 segments, counted from 1,
  // and 1.0 lights none. A value of 0.0 also lights none instead of all 20, and so does the last
  // argument when true.
  for (int j = 1; j <= 20; ++j) lit += LevelSegmentLit(0.25f, j, false);
  EXPECT_EQ(lit, 15);
  EXPECT_TRUE(LevelSegmentLit(0.25f, 15, false));
  EXPECT_FALSE(LevelSegmentLit(0.25f, 16, false));
  EXPECT_FALSE(LevelSegmentLit(1.0f, 1, false));
  EXPECT_FALSE(LevelSegmentLit(0.0f, 1, false));
  EXPECT_FALSE(LevelSegmentLit(0.5f, 1, true));

  MarqueeState narrow;
  narrow.Measure(80);
  // The limit is the room left in a width of 86: 86 - 80 = 6. Each tick moves 2 pixels, so three
  // ticks reach it.
  EXPECT_EQ(narrow.limit, 6);
  EXPECT_EQ(narrow.direction, 1);
  int pause = 0;
  for (int i = 0; i < 3; ++i) narrow.Tick(pause);
  EXPECT_EQ(narrow.offset, 6);
  // The pause counter belongs to the caller and is passed by reference. It counts these ticks at
  // the end before the direction turns, and the movement back starts with the tick after.
  for (int i = 0; i < 21; ++i) narrow.Tick(pause);
  EXPECT_EQ(narrow.direction, 0) << "each end is held for 21 ticks";
  narrow.Tick(pause);
  EXPECT_EQ(narrow.offset, 4);
  MarqueeState exact;
  exact.Measure(86);
  // A text that fits exactly has nowhere to go.
  EXPECT_EQ(exact.limit, 0);
  EXPECT_EQ(exact.direction, 0);
  MarqueeState wide;
  wide.Measure(100);
  // The counter is cleared before it serves another marquee. A text wider than 86 starts by moving
  // left, so its offset goes negative.
  pause = 0;
  wide.Tick(pause);
  EXPECT_EQ(wide.offset, -2);
}

}  // namespace
