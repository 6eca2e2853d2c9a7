// Where the panels put their controls, what a press on them asks of the main window, and the
// geometry of the sliders and the scrollbar.
#include <gtest/gtest.h>

#include "control_bar_layout.h"
#include "scrollbar_geometry.h"
#include "slider_geometry.h"
#include "title_bar_layout.h"

namespace {

// Takes a width and height, while RECT stores right and bottom edges, so the tables below can list
// sizes.
bool Same(const RECT& r, int x, int y, int w, int h) {
  return r.left == x && r.top == y && r.right == x + w && r.bottom == y + h;
}

TEST(control_bar_layout, ButtonRectanglesPerViewMode) {
  const int W = 420;
  // Positions written with W are tied to the right edge and the plain numbers to the left. The
  // second number of the mode picks the mini layout, which has button items of its own.
  struct { BarMode mode; ControlBarItem item; int x, y, w, h; } cases[] = {
      {{1, 0}, kBarPlay, 7, 60, 36, 35},       {{2, 0}, kBarNext, 91, 65, 26, 27},
      {{1, 0}, kBarMute, W - 85, 3, 8, 7},     {{1, 0}, kBarVolume, W - 74, 2, 59, 10},
      {{1, 0}, kBarPlaylist, W - 37, 65, 27, 27}, {{3, 0}, kBarPlay, 7, 82, 36, 35},
      {{3, 0}, kBarOpen, W - 54, 87, 27, 27},  {{3, 0}, kBarEqPanel, W - 53, 87, 27, 27},
      {{3, 0}, kBarPlaylist, W - 22, 87, 27, 27}, {{3, 0}, kBarShuffle, W - 172, 17, 11, 10},
      {{2, 1}, kBarMiniPlay, 198, 3, 22, 22},  {{2, 1}, kBarMiniVolume, 281, 7, 16, 15},
      {{2, 1}, kBarMiniClose, 332, 9, 11, 11}, {{2, 1}, kBarRepeat, 177, 8, 11, 10},
  };
  for (auto& c : cases) {
    ControlBarPlacement p = LayoutControlBar(c.mode, W);
    ASSERT_TRUE(p.placed[c.item]) << c.item;
    EXPECT_TRUE(Same(p.rect[c.item], c.x, c.y, c.w, c.h)) << "view " << c.mode.view << " item " << c.item;
  }
  ControlBarPlacement playlist = LayoutControlBar({3, 0}, W);
  // This rectangle is meant to run past the panel: W - 22 + 27 is 5 pixels beyond the right edge.
  EXPECT_EQ(playlist.rect[kBarPlaylist].right, W + 5);
  EXPECT_FALSE(LayoutControlBar({2, 1}, W).placed[kBarPlay]);
  // Modes without a layout place no item, and the visibility call reports them by returning false.
  for (BarMode other : {BarMode{2, 2}, BarMode{0, 0}, BarMode{4, 0}}) {
    ControlBarPlacement none = LayoutControlBar(other, W);
    for (bool placed : none.placed) EXPECT_FALSE(placed);
    bool shown[kBarItemCount];
    EXPECT_FALSE(ControlBarVisibility(other, shown));
  }
}

TEST(control_bar_layout, GroupsShownPerViewMode) {
  bool normal[kBarItemCount], music[kBarItemCount], mini[kBarItemCount];
  ASSERT_TRUE(ControlBarVisibility({1, 0}, normal));
  ASSERT_TRUE(ControlBarVisibility({3, 0}, music));
  ASSERT_TRUE(ControlBarVisibility({2, 1}, mini));
  // Play is shared by the normal and music views, but each has its own equalizer item. The mini
  // view swaps in its own play item and keeps shuffle.
  EXPECT_TRUE(normal[kBarPlay] && normal[kBarEqToggle] && !normal[kBarMusicEq] && !normal[kBarMiniPlay]);
  EXPECT_TRUE(music[kBarPlay] && !music[kBarEqToggle] && music[kBarMusicEq]);
  EXPECT_TRUE(!mini[kBarPlay] && mini[kBarMiniPlay] && mini[kBarShuffle] && !mini[kBarVolume]);
  EXPECT_FALSE(normal[kBarOptions] || music[kBarOptions] || mini[kBarOptions]);
}

TEST(control_bar_layout, PressAndHoverZones) {
  const int W = 400, H = 95;
  LPCWSTR cursor;
  // A press sizes the window within 3 pixels of a side: x = 2 is the left edge and x = 3 already
  // drags the window. View 1 sizes at its corners and bottom as well, and view 2 sizes at the
  // bottom only when the first flag is set. View 3 and the mini layout only drag. The full flag
  // turns view 1 off entirely, giving 0.
  struct { BarMode mode; bool vis, full; int x, y, code; LPCWSTR cursor; } cases[] = {
      {{1, 0}, false, false, 395, 90, HTBOTTOMRIGHT, IDC_SIZENWSE},
      {{1, 0}, false, false, 5, 90, HTBOTTOMLEFT, IDC_SIZENESW},
      {{1, 0}, false, false, 2, 40, HTLEFT, IDC_SIZEWE},
      {{1, 0}, false, false, 3, 40, HTCAPTION, nullptr},
      {{1, 0}, false, false, 397, 40, HTRIGHT, IDC_SIZEWE},
      {{1, 0}, false, false, 200, 84, HTBOTTOM, IDC_SIZENS},
      {{1, 0}, false, true, 395, 90, 0, nullptr},
      {{2, 0}, true, false, 200, 84, HTBOTTOM, IDC_SIZENS},
      {{2, 0}, false, false, 200, 84, HTCAPTION, nullptr},
      {{2, 0}, false, false, 1, 84, HTLEFT, IDC_SIZEWE},
      {{2, 1}, false, true, 1, 84, HTCAPTION, nullptr},
      {{3, 0}, false, false, 1, 90, HTCAPTION, nullptr},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ControlBarHitCode(c.mode, c.vis, c.full, W, H, c.x, c.y, &cursor), c.code) << c.x << "," << c.y;
    // The variable keeps its value from one round to the next, so a case that expects nullptr also
    // proves that the call clears it.
    EXPECT_EQ(cursor, c.cursor) << c.x << "," << c.y;
  }
  // Hovering takes 4 pixels at the left edge and tests the bottom before the sides.
  EXPECT_EQ(ControlBarHoverCursor({1, 0}, false, false, W, H, 3, 40), IDC_SIZEWE);
  // The point (2, 84) is in both the left and the bottom zone. Here the bottom wins; in view 2
  // without the flag there is no bottom zone, so the side is taken.
  EXPECT_EQ(ControlBarHoverCursor({1, 0}, false, false, W, H, 2, 84), IDC_SIZENS);
  EXPECT_EQ(ControlBarHoverCursor({3, 0}, false, false, W, H, 2, 84), nullptr);
  EXPECT_EQ(ControlBarHoverCursor({2, 0}, false, false, W, H, 2, 84), IDC_SIZEWE);
}

TEST(control_bar_layout, VolumeInHundredthsOfDecibel) {
  struct { int pos; bool muted; long db; } cases[] = {
      {100, false, 0}, {50, false, -1505}, {10, false, -5000}, {1, false, -10000}, {0, false, -10000},
      {100, true, -10000}};
  // The values follow 5000 * log10(pos / 100), cut towards zero: 50 gives -1505 and 10 gives
  // -5000. Position 0 has no logarithm and gets the floor of -10000, as does any muted volume.
  for (auto& c : cases) EXPECT_EQ(VolumeToHundredthsOfDecibel(c.pos, c.muted), c.db) << c.pos;
}

TEST(title_bar_layout, ButtonsTitleAndZones) {
  EXPECT_TRUE(Same(TitleBarButtonRect(kTitleLogo, 400), 10, 7, 17, 16));
  EXPECT_TRUE(Same(TitleBarButtonRect(kTitleClose, 400), 368, 1, 22, 17));
  EXPECT_TRUE(Same(TitleBarButtonRect(kTitleMinimise, 400), 330, 1, 19, 17));
  // A 300-pixel text centred in 400 would start at 50, so it is held between 130 and 310 instead.
  // In 800 there is room, and a 100-pixel text starts at (800 - 100) / 2 = 350.
  RECT title = TitleTextRect(400, 300, 12);
  EXPECT_EQ(title.left, 130);
  EXPECT_EQ(title.right, 310);
  EXPECT_EQ(TitleTextRect(800, 100, 12).left, 350);
  // View 1 has corners, sides and a top edge. View 2 has only the sides unless the last flag adds
  // the top, so (3, 2) is a side there and not a corner. View 3, or view 2 with its middle flag
  // set, only drags.
  struct { TitleMode mode; bool full; int x, y, code; } cases[] = {
      {{1, false, false}, false, 5, 5, HTTOPLEFT},  {{1, false, false}, false, 395, 5, HTTOPRIGHT},
      {{1, false, false}, false, 2, 20, HTLEFT},    {{1, false, false}, false, 200, 2, HTTOP},
      {{1, false, false}, false, 200, 20, HTCAPTION}, {{1, false, false}, true, 5, 5, 0},
      {{2, false, false}, false, 3, 2, HTLEFT},     {{2, false, false}, false, 200, 2, HTCAPTION},
      {{2, true, false}, false, 3, 2, HTCAPTION},   {{3, false, false}, false, 3, 2, HTCAPTION},
      {{2, false, true}, false, 200, 2, HTTOP},
  };
  for (auto& c : cases) EXPECT_EQ(TitleBarHitCode(c.mode, c.full, 400, c.x, c.y), c.code) << c.x << "," << c.y;
  TitleButtonStates music = TitleBarButtonStates({3, false, false});
  // The states are compared as numbers because they take three values: -1 is distinct from 0 and
  // would pass as true in a plain truth test.
  EXPECT_EQ(music.shown[kTitleMaximise], 1);
  EXPECT_EQ(music.enabled[kTitleMaximise], 0);
  EXPECT_EQ(music.shown[kTitleFull], -1);
  TitleButtonStates compact = TitleBarButtonStates({2, false, false});
  EXPECT_EQ(compact.shown[kTitleMini], 1);
  EXPECT_EQ(compact.shown[kTitleMaximise], 0);
  TitleButtonStates mini = TitleBarButtonStates({2, true, false});
  EXPECT_EQ(mini.shown[kTitleMini], -1);
}

TEST(slider_geometry, PixelsPositionsAndSnap) {
  // The axis is 87 long and the thumb 10, so the thumb's centre travels 77 pixels, from 5 to 82.
  // Position 100 of 200 is 38.5 pixels along, cut to 38.
  SliderAxis band{87, 10, 0, 0, 0, 200};
  EXPECT_EQ(band.PixelFromPos(0), 5);
  EXPECT_EQ(band.PixelFromPos(200), 82);
  EXPECT_EQ(band.PixelFromPos(100), 5 + 38);
  // One pixel stands for 200 / 77, about 2.6 positions, so a round trip can be off by that much.
  for (int pos : {0, 50, 100, 200}) EXPECT_NEAR(band.PosFromPixel(band.PixelFromPos(pos)), pos, 3);
  EXPECT_EQ(band.ClampTarget(-20), 5);
  EXPECT_EQ(band.ClampTarget(500), 82);
  SliderAxis full{10, 10, 0, 0, 0, 100};
  EXPECT_EQ(full.PosFromPixel(5), 0) << "no room: no division";
  // Balance -100..100, page 5.
  EXPECT_TRUE(SnapsToZero(-100, 100, 5, 30, 4));
  // The last two arguments are the old and new positions. Moving from 30 to 4 comes within the
  // page of 5 and snaps, while 5 itself does not. A range of 0 to 200 does not extend to both
  // sides of zero, so it never snaps here.
  EXPECT_FALSE(SnapsToZero(-100, 100, 5, 30, 5));
  EXPECT_FALSE(SnapsToZero(-100, 100, 5, -2, -3)) << "moving outward";
  EXPECT_TRUE(SnapsToZero(-100, 100, 5, -30, -4));
  EXPECT_FALSE(SnapsToZero(0, 200, 10, 30, 4));
  RECT channel{0, 0, 108, 10};
  int pos;
  bool notify;
  // Clicks near an end give the end position before the edge is reached: x = 3 gives 0 and x = 104
  // gives 100 in a channel 108 wide. At x = 0 the position is also 0, but notify comes back false.
  ASSERT_TRUE(VolumeClickPosition(channel, 0, 100, 3, &pos, &notify));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(notify);
  ASSERT_TRUE(VolumeClickPosition(channel, 0, 100, 0, &pos, &notify));
  EXPECT_EQ(pos, 0);
  EXPECT_FALSE(notify);
  ASSERT_TRUE(VolumeClickPosition(channel, 0, 100, 104, &pos, &notify));
  EXPECT_EQ(pos, 100);
  EXPECT_FALSE(VolumeClickPosition(RECT{}, 0, 100, 5, &pos, &notify));
  // The thumb has 59 - 16 = 43 pixels to travel, and half of that is cut to 21.
  EXPECT_TRUE(Same(VolumeThumbRect(RECT{0, 0, 59, 10}, 0, 100, 50), 21, 0, 16, 9));
}

TEST(scrollbar_geometry, ThumbFromTheList) {
  // With 14 pixels kept free at each end, 172 of the 200 remain. 20 rows of 100 give 172 * 20 /
  // 100 = 34, and 20 of 1000 would give 3, so the minimum of 15 applies.
  EXPECT_EQ(ScrollThumb::Height(200, 20, 100), 34);
  EXPECT_EQ(ScrollThumb::Height(200, 20, 1000), 15);
  EXPECT_EQ(ScrollThumb::TopFromList(200, 34, 0, 0), 14);
  // Placing the thumb from the list reaches 13 and 153, one pixel beyond what Clamp allows at
  // either end: 14 and 200 - 14 - 34 = 152.
  EXPECT_EQ(ScrollThumb::TopFromList(200, 34, 80, 0), 13);
  EXPECT_EQ(ScrollThumb::TopFromList(200, 34, 80, 80), 153);
  EXPECT_EQ(ScrollThumb::Clamp(200, 34, 180), 152);
  EXPECT_EQ(ScrollThumb::Clamp(200, 34, 5), 14);
  EXPECT_LT(ScrollThumb::DragDistance(200, 34, 80, 40, 20, 16), 0) << "upward is negative";
  // A height of 40 leaves 12 pixels between the ends, less than the thumb's 20, so there is no
  // travel to divide by.
  EXPECT_EQ(ScrollThumb::DragDistance(40, 20, 80, 0, 20, 16), 0) << "no room: nothing asked";
}

}  // namespace
