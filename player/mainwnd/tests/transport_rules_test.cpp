// The rules of the transport commands and the position timer on plain values.
#include <gtest/gtest.h>
#include <mainwnd/transport_rules.h>

namespace {

// Media times count in units of 100 ns.
constexpr LONGLONG kSecond = 10000000;

TEST(TransportRules, AbRepeatCommandsSetPointsAndTexts) {
  // The repeat turns off once neither point is left: 32829 on a start of 30 s without an end, and
  // 32831 on a start of 0 with an end of 90 s, both give {false, 0, 0}. The time 3725 s is 3600 +
  // 120 + 5, hence 01:02:05.
  const struct {
    UINT id;
    AbRepeatPoints before;
    REFERENCE_TIME position, rangeStop;
    AbRepeatPoints after;
    const wchar_t* text;
  } cases[] = {
      // Set start with no end: the end becomes the range's stop.
      {32828, {}, 60 * kSecond, 300 * kSecond, {true, 60 * kSecond, 300 * kSecond}, L"구간 반복 : 00:01:00 ~ 00:05:00"},
      {32828, {true, 0, 90 * kSecond}, 30 * kSecond, 300 * kSecond, {true, 30 * kSecond, 90 * kSecond},
       L"구간 반복 : 00:00:30 ~ 00:01:30"},
      {32829, {true, 30 * kSecond, 90 * kSecond}, 0, 300 * kSecond, {true, 0, 90 * kSecond},
       L"구간 반복 : 00:00:00 ~ 00:01:30"},
      {32829, {true, 30 * kSecond, 0}, 0, 300 * kSecond, {false, 0, 0}, L"구간 반복 해제"},
      {32830, {}, 3725 * kSecond, 7200 * kSecond, {true, 0, 3725 * kSecond}, L"구간 반복 : 00:00:00 ~ 01:02:05"},
      {32831, {true, 30 * kSecond, 90 * kSecond}, 0, 300 * kSecond, {true, 30 * kSecond, 0},
       L"구간 반복 : 00:00:30 ~ 00:00:00"},
      {32831, {true, 0, 90 * kSecond}, 0, 300 * kSecond, {false, 0, 0}, L"구간 반복 해제"},
      {32832, {true, 30 * kSecond, 90 * kSecond}, 0, 300 * kSecond, {false, 0, 0}, L"구간 반복 해제"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The command changes the points in place and returns the text to show, so it works on a copy
    // of the row.
    AbRepeatPoints points = c.before;
    EXPECT_EQ(ApplyAbRepeatCommand(c.id, points, c.position, c.rangeStop), CString(c.text));
    EXPECT_EQ(points.on, c.after.on);
    EXPECT_EQ(points.start, c.after.start);
    EXPECT_EQ(points.end, c.after.end);
  }
  // An id outside the A-B commands gives no text and leaves the points as they were.
  AbRepeatPoints untouched{true, 5, 6};
  EXPECT_TRUE(ApplyAbRepeatCommand(32833, untouched, 1, 2).IsEmpty());
  EXPECT_EQ(untouched.start, 5);
}

TEST(TransportRules, AbRepeatSeeksToTheStartOnceTheEndIsReached) {
  // A target of -1 means no seek. Reaching the end is enough: with an end of 20 s, 19 s plays on
  // and exactly 20 s goes back to 10 s.
  const struct {
    AbRepeatPoints points;
    REFERENCE_TIME position, rangeStop, target;
  } cases[] = {
      {{true, 10 * kSecond, 20 * kSecond}, 19 * kSecond, 60 * kSecond, -1},
      {{true, 10 * kSecond, 20 * kSecond}, 20 * kSecond, 60 * kSecond, 10 * kSecond},
      {{false, 10 * kSecond, 20 * kSecond}, 30 * kSecond, 60 * kSecond, -1},
      // End unset: the range's stop ends the loop.
      {{true, 10 * kSecond, 0}, 59 * kSecond, 60 * kSecond, -1},
      {{true, 10 * kSecond, 0}, 60 * kSecond, 60 * kSecond, 10 * kSecond},
      // B before A: every tick past B seeks.
      {{true, 30 * kSecond, 20 * kSecond}, 30 * kSecond, 60 * kSecond, 30 * kSecond},
      // A length not known yet is no end to reach.
      {{true, 10 * kSecond, 0}, 0, 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AbRepeatSeekTarget(c.points, c.position, c.rangeStop), c.target)
        << c.points.start << ".." << c.points.end << " at " << c.position;
}

TEST(TransportRules, SectionSkipSeeksPastTheStartAndClosesBeforeTheEnd) {
  // The flags are the switch itself, the start part and the end part. The two lengths are in
  // seconds, unlike the positions, so 30 here becomes a seek to 30 * kSecond.
  const SectionSkip on{true, true, true, 30, 60};
  // Both borders are exact: at 30 s the start is already passed and nothing is sought, and with
  // 600 s the end part begins at 600 - 60 = 540 s, so 539 s plays on and 540 s closes.
  const struct {
    SectionSkip skip;
    REFERENCE_TIME position, duration;
    REFERENCE_TIME seekTo;
    bool close;
  } cases[] = {
      {on, 10 * kSecond, 600 * kSecond, 30 * kSecond, false},
      {on, 30 * kSecond, 600 * kSecond, -1, false},
      {on, 540 * kSecond, 600 * kSecond, -1, true},
      {on, 539 * kSecond, 600 * kSecond, -1, false},
      // An end skip longer than the file closes it at once.
      {{true, false, true, 60, 60}, 0, 30 * kSecond, -1, true},
      {{false, true, true, 30, 60}, 0, 30 * kSecond, -1, false},
      {{true, false, false, 30, 60}, 0, 30 * kSecond, -1, false},
      // A length not known yet (a stream) is never closed by the end skip.
      {on, 40 * kSecond, 0, -1, false},
  };
  for (const auto& c : cases) {
    const SkipDecision d = DecideSectionSkip(c.skip, c.position, c.duration);
    EXPECT_EQ(d.seekTo, c.seekTo) << c.position << " of " << c.duration;
    EXPECT_EQ(d.close, c.close) << c.position << " of " << c.duration;
  }
}

TEST(TransportRules, JumpsStayWithinTheAvailablePart) {
  // 5 - 10 would be -5 s, so the jump stops at 0.
  EXPECT_EQ(JumpTarget(5 * kSecond, -10 * kSecond, 100 * kSecond), 0);
  EXPECT_EQ(JumpTarget(50 * kSecond, 10 * kSecond, 100 * kSecond), 60 * kSecond);
  // The last argument is the end of the available part. 95 + 10 = 105 s is cut to 70 s, even
  // though that lies behind the present position.
  EXPECT_EQ(JumpTarget(95 * kSecond, 10 * kSecond, 70 * kSecond), 70 * kSecond);
}

TEST(TransportRules, ModesRatesAndTexts) {
  EXPECT_EQ(NextRepeatMode(0), 1);
  EXPECT_EQ(NextRepeatMode(1), 2);
  EXPECT_EQ(NextRepeatMode(2), 0);
  // A stored mode outside 0 to 2 starts the cycle again at 0.
  EXPECT_EQ(NextRepeatMode(7), 0);
  EXPECT_STREQ(RepeatModeText(1), L"전체 반복");
  EXPECT_STREQ(RepeatModeText(2), L"한곡 반복");
  EXPECT_STREQ(RepeatModeText(0), L"반복 없음");
  // Steps 2, -2 and -3 are powers of two: 4, 0.25 and 0.125. Steps -4 and -5 do not follow that
  // line, with 1.0 and 0.125, so a plain power in place of the present mapping would fail here.
  for (const auto& c : {std::make_pair(0, 1.0), std::make_pair(-4, 1.0), std::make_pair(-2, 0.25),
                        std::make_pair(-5, 0.125), std::make_pair(2, 4.0), std::make_pair(-3, 0.125)})
    EXPECT_DOUBLE_EQ(DvdRateFromStep(c.first), c.second) << c.first;
  // The second argument is the title number, shown in domain 4; a domain without a text of its own
  // gives "-".
  EXPECT_EQ(DvdDomainText(4, 3), CString(L"타이틀 3"));
  EXPECT_EQ(DvdDomainText(2, 0), CString(L"비디오 메니져 메뉴"));
  EXPECT_EQ(DvdDomainText(9, 0), CString(L"-"));
  EXPECT_STREQ(DvdErrorText(4), L"DVD: Invalid Disc Region");
  EXPECT_STREQ(DvdErrorText(6), L"DVD: Unexpected error");
  EXPECT_DOUBLE_EQ(DvdFramesPerSecond(2), 30.0);
  EXPECT_DOUBLE_EQ(DvdFramesPerSecond(4), 29.97);
  EXPECT_DOUBLE_EQ(DvdFramesPerSecond(1), 25.0);
  // Parts of a second are dropped, not rounded: 3725.9999999 s still reads 01:02:05.
  EXPECT_EQ(FormatHms(3725 * kSecond + 9999999), CString(L"01:02:05"));
}

TEST(TransportRules, MusicSpectrumLevelsAreLogarithmic) {
  // The values fit log2(v) / 16: 256 is 2 to the 8th and gives 0.5, 65536 gives 1. Zero has no
  // logarithm and must give 0, and 1e9, which would give about 1.87, is held at 1.
  EXPECT_FLOAT_EQ(MusicSpectrumLevel(0), 0.0f);
  EXPECT_FLOAT_EQ(MusicSpectrumLevel(256), 0.5f);
  EXPECT_FLOAT_EQ(MusicSpectrumLevel(65536), 1.0f);
  EXPECT_FLOAT_EQ(MusicSpectrumLevel(1e9), 1.0f);
}

TEST(TransportRules, PixelShapeCorrection) {
  // Square pixels: 1280 x 1024 on 340 x 272 mm.
  EXPECT_EQ(CorrectForPixelShape({640, 480}, 340, 272, 1280, 1024).cx, 640);
  // Pixels taller than wide (p < s) stretch the height.
  SIZE s = CorrectForPixelShape({640, 480}, 400, 225, 1280, 1024);
  EXPECT_EQ(s.cx, 640);
  // The screen's shape in millimetres, 400 / 225 = 1.78, is set against its shape in pixels, 1280
  // / 1024 = 1.25. The height grows by their quotient, 1.42, from 480 to 682, and the width stays.
  EXPECT_EQ(s.cy, static_cast<LONG>(480 * (400.0 / 225) / (1280.0 / 1024)));
  // A square screen has shape 1, below 1.25, so now the width grows instead: 640 * 1.25 = 800. Of
  // the two sides only one is stretched, and neither is made smaller.
  s = CorrectForPixelShape({640, 480}, 300, 300, 1280, 1024);
  EXPECT_EQ(s.cx, static_cast<LONG>(640 * 1.25));
  EXPECT_EQ(s.cy, 480);
  // A screen that reports no width in millimetres gives no shape to correct for, so the size stays
  // as it is.
  s = CorrectForPixelShape({640, 480}, 0, 300, 1280, 1024);
  EXPECT_EQ(s.cx, 640);
}

TEST(TransportRules, OnlyWebAddressesOpen) {
  EXPECT_TRUE(IsWebAddress(L"http://example.org/a?b=c"));
  // The scheme is compared without regard to case.
  EXPECT_TRUE(IsWebAddress(L"HTTPS://example.org"));
  // Refused are an address with nothing after the scheme, other schemes, a bare file name, and
  // line breaks or spaces within the address.
  for (const wchar_t* bad : {L"", L"http://", L"file:///c:/windows/system32/calc.exe", L"calc.exe",
                             L"javascript:alert(1)", L"http://a\nb", L"http://a b"})
    EXPECT_FALSE(IsWebAddress(bad)) << CStringA(bad).GetString();
  // Length counts too: a proper scheme with 3000 characters behind it is refused.
  EXPECT_FALSE(IsWebAddress(L"http://" + CString(L'a', 3000)));
}

}  // namespace
