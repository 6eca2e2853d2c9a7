/*
 * Checks the pure calculations behind the main window with tables of inputs and expected values:
 * panel layout and size limits, the picture's rectangle, zoom and pan steps, command lookups and
 * window placement. No window is created; shapes and placements go in as plain structs and
 * rectangles come back. Layouts are compared exactly, while picture rectangles may differ by a
 * pixel because zoom and position are floating-point values. The zoom and pan test runs its
 * commands on one shared state, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <mainwnd/view_geometry.h>

#include <cmath>

namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

::testing::AssertionResult Near(const RECT& got, const RECT& want) {
  // Each edge may be off by one pixel, which absorbs the rounding or truncation of fractional
  // edges.
  if (std::abs(got.left - want.left) <= 1 && std::abs(got.top - want.top) <= 1 &&
      std::abs(got.right - want.right) <= 1 && std::abs(got.bottom - want.bottom) <= 1)
    return ::testing::AssertionSuccess();
  // The failure text prints both rectangles, because the caller's EXPECT_TRUE would otherwise show
  // only the expression.
  return ::testing::AssertionFailure() << "got (" << got.left << "," << got.top << "," << got.right << ","
                                       << got.bottom << ") want (" << want.left << "," << want.top << ","
                                       << want.right << "," << want.bottom << ")";
}

TEST(ViewGeometry, PanelsAndLimitsFollowTheViewMode) {
  // Rectangles are in client coordinates. In modes 1 and 2 with skin 0 the bar takes the last 100
  // rows, so a height of 480 puts its top at 380. In mode 3 it takes 123 rows: at height 300 the
  // top is 177 and video fills 30 to 177, but at height 150 the top is 27, above row 30, and the
  // video is empty. A maximum of 0 is no pixel limit, since the minimum beside it is larger.
  struct Case {
    ViewShape shape;
    int w, h;
    RECT title, video, bar;
    SIZE minimum, maximum;
  } cases[] = {
      {{1, 0, false}, 640, 480, {0, 0, 640, 30}, {0, 30, 640, 380}, {0, 380, 640, 480}, {350, 339}, {0, 0}},
      {{2, 0, true}, 350, 339, {0, 0, 350, 30}, {0, 30, 350, 239}, {0, 239, 350, 339}, {350, 339}, {0, 0}},
      {{2, 0, false}, 350, 129, {0, 0, 350, 30}, {0, 0, 0, 0}, {0, 29, 350, 129}, {350, 129}, {0, 129}},
      // The mini skin's bar is wider than its window; there is no caption and no room for video.
      {{2, 1, false}, 350, 27, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 360, 27}, {350, 27}, {350, 27}},
      {{3, 0, false}, 500, 150, {0, 0, 500, 22}, {0, 0, 0, 0}, {0, 27, 500, 150}, {350, 150}, {0, 150}},
      {{3, 0, false}, 500, 300, {0, 0, 500, 22}, {0, 30, 500, 177}, {0, 177, 500, 300}, {350, 150}, {0, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.shape.mode << " skin " << c.shape.musicSkin << " vis "
                                    << c.shape.visualization << " " << c.w << "x" << c.h);
    const ViewLayout l = LayoutForViewMode(c.shape, c.w, c.h);
    EXPECT_TRUE(Same(l.title, c.title));
    EXPECT_TRUE(Same(l.video, c.video));
    EXPECT_TRUE(Same(l.bar, c.bar));
    const ViewSizeLimits limits = ViewModeSizeLimits(c.shape);
    EXPECT_EQ(limits.minimum.cx, c.minimum.cx);
    EXPECT_EQ(limits.minimum.cy, c.minimum.cy);
    EXPECT_EQ(limits.maximum.cx, c.maximum.cx);
    EXPECT_EQ(limits.maximum.cy, c.maximum.cy);
  }
  // A compact skin the window does not know leaves the bar and the window alone.
  EXPECT_TRUE(LayoutForViewMode({2, 5, false}, 350, 129).keepBar);
  SIZE size{};
  // The call reports false when the shape has no fixed window size: an unknown compact skin, or
  // mode 3. The asserted call below must succeed before size is read.
  EXPECT_FALSE(ViewModeWindowSize({2, 5, false}, &size));
  EXPECT_FALSE(ViewModeWindowSize({3, 0, false}, &size));
  ASSERT_TRUE(ViewModeWindowSize({2, 0, false}, &size));
  EXPECT_EQ(size.cy, 129);
}

// The picture's rectangle from the window, the aspect choice, the default size and the zoom.
TEST(ViewGeometry, ThePictureKeepsItsAspectInsideTheWindow) {
  // The picture is relative to the window rectangle's corner, not to the view. In the first case
  // the window is 622 by 350; a 4:3 picture of full height is about 467 wide, which leaves about
  // 78 on the left. Outside full screen the sides lose 9 pixels each, or 11 with the 2-pixel
  // frame, so a view 18 wide has nothing left.
  struct Case {
    RECT view;
    bool fullScreen, thin;
    SIZE video;
    int frame, rx, ry;
    double zoomX, zoomY, posX, posY;
    RECT window, picture;
  } cases[] = {
      // A 4:3 picture in a wide window: full height, centred.
      {{0, 30, 640, 380}, false, true, {320, 240}, 1, 1, 1, 1, 1, .5, .5, {9, 30, 631, 380}, {78, 0, 544, 350}},
      // The 2-pixel frame unless the borders are thin.
      {{0, 30, 640, 380}, false, false, {320, 240}, 1, 1, 1, 1, 1, .5, .5, {11, 32, 629, 378}, {78, 0, 539, 346}},
      // 0:0 stretches, whatever the picture.
      {{0, 0, 800, 600}, true, true, {320, 240}, 1, 0, 0, 1, 1, .5, .5, {0, 0, 800, 600}, {0, 0, 800, 600}},
      // A wide picture in a tall window: full width.
      {{0, 0, 400, 600}, true, true, {640, 360}, 1, 16, 9, 1, 1, .5, .5, {0, 0, 400, 600}, {0, 187, 400, 412}},
      // Double zoom, centred: the picture overhangs by half on each side.
      {{0, 0, 800, 600}, true, true, {800, 600}, 1, 1, 1, 2, 2, .5, .5, {0, 0, 800, 600}, {-400, -300, 1200, 900}},
      // Position 0 and 1 put the picture a window's width outside.
      {{0, 0, 800, 600}, true, true, {800, 600}, 1, 1, 1, 1, 1, 0, 1, {0, 0, 800, 600}, {-800, 600, 0, 1200}},
      // Half and double default size keep the aspect (the fit is the same).
      {{0, 0, 800, 600}, true, true, {640, 360}, 0, 1, 1, 1, 1, .5, .5, {0, 0, 800, 600}, {0, 75, 800, 525}},
      {{0, 0, 800, 600}, true, true, {640, 360}, 2, 1, 1, 1, 1, .5, .5, {0, 0, 800, 600}, {0, 75, 800, 525}},
      // No room: both rectangles empty.
      {{0, 0, 18, 100}, false, true, {320, 240}, 1, 1, 1, 1, 1, .5, .5, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // No picture size with a ratio: nothing to place.
      {{0, 0, 800, 600}, true, true, {0, 0}, 1, 1, 1, 1, 1, .5, .5, {0, 0, 800, 600}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Every field the table varies is set afresh on a new object, so no case inherits from the one
    // before.
    VideoPlacement p;
    p.view = c.view;
    p.fullScreen = c.fullScreen;
    p.thinBorders = c.thin;
    p.video = c.video;
    p.frameSize = c.frame;
    p.rateWidth = c.rx;
    p.rateHeight = c.ry;
    p.zoomX = c.zoomX;
    p.zoomY = c.zoomY;
    p.posX = c.posX;
    p.posY = c.posY;
    const VideoRects r = ComputeVideoRects(p);
    EXPECT_TRUE(Near(r.window, c.window));
    EXPECT_TRUE(Near(r.video, c.picture));
  }
}

TEST(ViewGeometry, AspectChoicesChangeOnlyTheWidth) {
  EXPECT_EQ(DisplaySizeForAspect({320, 240}, 1, 1).cx, 320);
  EXPECT_EQ(DisplaySizeForAspect({320, 240}, 0, 0).cx, 320);
  // The height stays and the width follows from the ratio: 240 * 16 / 9 is 426.67, rounded to 427.
  // The choices 1:1 and 0:0 above keep the picture's own width.
  EXPECT_EQ(DisplaySizeForAspect({320, 240}, 16, 9).cx, 427);
  // With 1:1 the optional last argument supplies the picture's own ratio: 480 * 16 / 9 gives 853.
  EXPECT_EQ(DisplaySizeForAspect({720, 480}, 1, 1, {16, 9}).cx, 853);
  EXPECT_EQ(DisplaySizeForAspect({320, 240}, 235, 100).cy, 240);
  // A zero width stays zero and is not derived from the height.
  EXPECT_EQ(DisplaySizeForAspect({0, 240}, 4, 3).cx, 0);
}

TEST(ViewGeometry, ZoomAndPanStopAtTheirLimits) {
  PanScan s;
  for (int i = 0; i < 200; ++i) ApplyPanScanCommand(862, &s);
  // The limit is tested before a step, so the last step may pass it by up to one factor of 1.02.
  // Starting from 1.0, 56 steps reach about 3.031, and further commands change nothing.
  EXPECT_GE(s.zoomX, 3.0);
  EXPECT_LT(s.zoomX, 3.0 * 1.02 + 1e-9);
  for (int i = 0; i < 400; ++i) ApplyPanScanCommand(863, &s);
  // The same holds downwards: the zoom stops at or just below 0.2, but no lower than 0.2 / 1.02,
  // about 0.196.
  EXPECT_LE(s.zoomY, 0.2);
  EXPECT_GT(s.zoomY, 0.2 / 1.02 - 1e-9);
  ApplyPanScanCommand(861, &s);
  EXPECT_DOUBLE_EQ(s.zoomX, 1.0);
  EXPECT_TRUE(s.resetAngles);
  // One step moves the position by 0.005 from the centre value 0.5, to which the reset above
  // returned it.
  ApplyPanScanCommand(869, &s);
  EXPECT_DOUBLE_EQ(s.posX, 0.505);
  // Command 875 moves both axes. From 0.5 the vertical position needs 100 steps to reach 1.0 and
  // the horizontal one 99, so the rest of the 200 must be held at the limit.
  for (int i = 0; i < 200; ++i) ApplyPanScanCommand(875, &s);
  EXPECT_DOUBLE_EQ(s.posX, 1.0);
  EXPECT_DOUBLE_EQ(s.posY, 1.0);
  ApplyPanScanCommand(872, &s);
  EXPECT_DOUBLE_EQ(s.posX, 0.995);
  // Command 876 centres the picture again, whereas 861 also resets the zoom. The next number, 877,
  // is not a pan or zoom command and is reported as unhandled.
  ApplyPanScanCommand(876, &s);
  EXPECT_DOUBLE_EQ(s.posY, 0.5);
  EXPECT_FALSE(ApplyPanScanCommand(877, &s));
}

TEST(ViewGeometry, CommandTables) {
  const wchar_t* text = nullptr;
  // The start values cannot be mistaken for a ratio that the call wrote.
  int rx = -1, ry = -1;
  ASSERT_TRUE(AspectRatioCommand(859, &rx, &ry, &text));
  // The ratio is kept in whole numbers, so 1.85 : 1 comes back as 185 with a matching second
  // value.
  EXPECT_EQ(rx, 185);
  EXPECT_STREQ(text, L"[화면비율 1.85 : 1]");
  EXPECT_FALSE(AspectRatioCommand(861, &rx, &ry, &text));

  // Choosing the active mode again switches it off.
  struct {
    // Each row gives a command, the current mode and the expected next mode. 884 toggles mode 1
    // and 885 toggles mode 2, while 883 always leads to 0. The text for switching off names the
    // mode that was active, so 883 answers differently from mode 1 than from mode 0.
    UINT id;
    int current, next;
    const wchar_t* text;
  } tops[] = {{884, 1, 0, L"[항상위 - 해제]"},          {885, 2, 0, L"[재생시에만 항상위 - 해제]"},
              {883, 0, 0, L"[재생시에만 항상위 - 해제]"}, {884, 2, 1, L"[항상위 - 설정]"},
              {885, 0, 2, L"[재생시에만 항상위 - 설정]"}, {883, 1, 0, L"[항상위 - 해제]"}};
  for (const auto& t : tops) {
    EXPECT_EQ(NextAlwaysOnTop(t.id, t.current, &text), t.next) << t.id << " " << t.current;
    EXPECT_STREQ(text, t.text);
  }

  // The scheduled action is one choice within a larger set of bits: 913 replaces 0x20 with 0x08,
  // and 917 clears the choice. The bits 0x80 and 0x400 belong to other switches and must survive
  // both.
  UINT switches = 0x80 | 0x20 | 0x400;
  ASSERT_TRUE(ScheduledActionCommand(913, &switches, &text));
  EXPECT_EQ(switches, 0x80u | 0x08u | 0x400u);
  ASSERT_TRUE(ScheduledActionCommand(917, &switches, &text));
  EXPECT_EQ(switches, 0x80u | 0x400u);
  EXPECT_STREQ(text, L"[시스템 예약 기능 해제]");
  EXPECT_FALSE(ScheduledActionCommand(918, &switches, &text));
}

TEST(ViewGeometry, ATaskbarOnTopPushesTheMaximisedWindowBelowIt) {
  EXPECT_TRUE(Same(WorkAreaMaximizedRect({0, 0, 1024, 740}, {0, 740, 1024, 768}), {0, 0, 1024, 740}));
  // With the taskbar across the top 28 rows, the maximised window has to start at row 28. The
  // empty taskbar rectangle in the next check leaves the work area unchanged.
  EXPECT_TRUE(Same(WorkAreaMaximizedRect({0, 28, 1024, 768}, {0, 0, 1024, 28}), {0, 28, 1024, 768}));
  EXPECT_TRUE(Same(WorkAreaMaximizedRect({0, 0, 1024, 768}, {}), {0, 0, 1024, 768}));
}

TEST(ViewGeometry, AWindowOffTheWorkAreaIsBroughtBackInside) {
  const RECT work = {0, 0, 1280, 1000};
  EXPECT_TRUE(Same(KeepInsideWorkArea({100, 100, 500, 400}, work), {100, 100, 500, 400}));
  // The size is kept and only the position moves: a width of 400 beyond the right edge ends at
  // 1280 and so starts at 880, and the top goes from -50 to 0 with the height still 300.
  EXPECT_TRUE(Same(KeepInsideWorkArea({2000, -50, 2400, 250}, work), {880, 0, 1280, 300}));
  EXPECT_TRUE(Same(KeepInsideWorkArea({-3000, 900, -2600, 1200}, work), {0, 700, 400, 1000}));
  // A window larger than the work area in both directions cannot be moved inside, so it is cut to
  // the area.
  EXPECT_TRUE(Same(KeepInsideWorkArea({10, 10, 3000, 2000}, work), {0, 0, 1280, 1000}));
}

}  // namespace
