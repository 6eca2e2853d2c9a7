/*
 * Holds the control bar's geometry as plain functions of mode, size and mouse point, with no
 * window calls, plus the conversion from volume to attenuation. LayoutControlBar gives rectangles
 * and ControlBarVisibility says which items show, so a placed item may still be hidden.
 * ControlBarHitCode and ControlBarHoverCursor apply the same rule about which modes can be
 * resized, and a change to that rule belongs in both.
 */
#include "control_bar_layout.h"

#include <cmath>
#include <initializer_list>

namespace {

void Place(ControlBarPlacement& p, ControlBarItem item, int x, int y, int w, int h) {
  p.placed[item] = true;
  p.rect[item] = RECT{x, y, x + w, y + h};
}

}  // namespace

// Items given from W keep their distance to the right edge, the others to the left. At W 400 the
// normal view's mute button spans 315 to 323 and the volume slider 326 to 385. An unknown mode
// returns with nothing marked as placed.
ControlBarPlacement LayoutControlBar(BarMode mode, int W) {
  ControlBarPlacement p;
  if (mode.Normal()) {
    Place(p, kBarPlay, 7, 60, 36, 35);
    Place(p, kBarStop, 43, 65, 24, 27);
    Place(p, kBarPrevious, 67, 65, 24, 27);
    Place(p, kBarNext, 91, 65, 26, 27);
    Place(p, kBarLyrics, 15, 38, 3, 3);
    Place(p, kBarOpen, 120, 65, 27, 27);
    Place(p, kBarMute, W - 85, 3, 8, 7);
    Place(p, kBarEqToggle, W - 189, 17, 11, 10);
    // Shares its rectangle with kBarEqToggle; ControlBarVisibility shows the toggle in the normal
    // form and this one in view 3, never both.
    Place(p, kBarMusicEq, W - 189, 17, 11, 10);
    Place(p, kBarShuffle, W - 172, 17, 11, 10);
    Place(p, kBarRepeat, W - 155, 17, 11, 10);
    Place(p, kBarPlaylist, W - 37, 65, 27, 27);
    Place(p, kBarEqPanel, W - 68, 65, 27, 27);
    Place(p, kBarVolume, W - 74, 2, 59, 10);
  } else if (mode.view == 3) {
    Place(p, kBarPlay, 7, 82, 36, 35);
    Place(p, kBarStop, 43, 85, 24, 27);
    Place(p, kBarPrevious, 67, 85, 24, 27);
    Place(p, kBarNext, 91, 85, 26, 27);
    Place(p, kBarMute, W - 85, 62, 8, 7);
    Place(p, kBarEqToggle, W - 189, 17, 11, 10);
    Place(p, kBarMusicEq, W - 189, 17, 11, 10);
    Place(p, kBarOpen, W - 54, 87, 27, 27);
    Place(p, kBarPlaylist, W - 22, 87, 27, 27);
    Place(p, kBarEqPanel, W - 53, 87, 27, 27);
    Place(p, kBarVolume, W - 74, 62, 59, 10);
    // Shuffle, repeat and lyrics keep their places from the normal view.
    Place(p, kBarShuffle, W - 172, 17, 11, 10);
    Place(p, kBarRepeat, W - 155, 17, 11, 10);
    Place(p, kBarLyrics, 15, 38, 3, 3);
  } else if (mode.Mini()) {
    // The mini form uses fixed positions and ignores W.
    Place(p, kBarMiniMenu, 2, 9, 11, 11);
    Place(p, kBarMiniPlay, 198, 3, 22, 22);
    Place(p, kBarMiniStop, 220, 5, 19, 19);
    Place(p, kBarMiniPrevious, 239, 5, 19, 19);
    Place(p, kBarMiniNext, 258, 5, 19, 19);
    Place(p, kBarMiniVolume, 281, 7, 16, 15);
    Place(p, kBarMiniMinimise, 308, 9, 11, 11);
    Place(p, kBarMiniRestore, 320, 9, 11, 11);
    Place(p, kBarMiniClose, 332, 9, 11, 11);
    Place(p, kBarShuffle, 160, 8, 11, 10);
    Place(p, kBarRepeat, 177, 8, 11, 10);
  }
  return p;
}

bool ControlBarVisibility(BarMode mode, bool shown[kBarItemCount]) {
  bool mini = mode.Mini();
  // Checked before the array is touched, so that on false the caller's values stay as they were.
  if (!mode.Normal() && mode.view != 3 && !mini) return false;
  for (int i = 0; i < kBarItemCount; ++i) shown[i] = false;
  for (ControlBarItem item : {kBarPlay, kBarStop, kBarPrevious, kBarNext, kBarMute, kBarLyrics, kBarOpen,
                              kBarPlaylist, kBarEqPanel, kBarVolume})
    shown[item] = !mini;
  shown[kBarEqToggle] = mode.Normal();
  shown[kBarMusicEq] = mode.view == 3;
  shown[kBarShuffle] = shown[kBarRepeat] = true;
  // Relies on the enum order: the mini items must stay contiguous from kBarMiniMenu to
  // kBarMiniClose. kBarVolume comes after that run and is therefore not affected.
  for (int i = kBarMiniMenu; i <= kBarMiniClose; ++i) shown[i] = mini;
  shown[kBarOptions] = false;
  return true;
}

namespace {

// The comma expressions set the cursor and then return the code. Corners are tested before edges,
// since their areas overlap. In a 400 by 100 bar, (395, 90) gives HTBOTTOMRIGHT and (5, 95)
// HTBOTTOMLEFT, while (5, 89) lies above that corner and gives HTBOTTOM. There is no top edge, and
// elsewhere HTCAPTION lets the bar drag the window.
int SizingCode(int w, int h, int x, int y, LPCWSTR* cursor) {
  if (x >= w - 12 && y >= h - 12) return *cursor = IDC_SIZENWSE, HTBOTTOMRIGHT;
  if (x < 10 && y >= h - 10) return *cursor = IDC_SIZENESW, HTBOTTOMLEFT;
  if (x < 3) return *cursor = IDC_SIZEWE, HTLEFT;
  if (x >= w - 3) return *cursor = IDC_SIZEWE, HTRIGHT;
  if (y >= h - 12) return *cursor = IDC_SIZENS, HTBOTTOM;
  return HTCAPTION;
}

}  // namespace

int ControlBarHitCode(BarMode mode, bool visualisation, bool fullOrMaximised, int w, int h, int x, int y,
                      LPCWSTR* cursor) {
  *cursor = nullptr;
  if (mode.Mini()) return HTCAPTION;
  // Resizing in both directions needs view 1 or a visualisation in the normal form of view 2.
  // Without one, that form can change only its width, as the side tests below show.
  bool sizing = mode.view == 1 || (mode.view == 2 && mode.miniSkin == 0 && visualisation);
  if (sizing) return fullOrMaximised ? 0 : SizingCode(w, h, x, y, cursor);
  if (mode.view == 2 && mode.miniSkin == 0) {
    if (x < 3) return *cursor = IDC_SIZEWE, HTLEFT;
    if (x >= w - 3) return *cursor = IDC_SIZEWE, HTRIGHT;
  }
  return HTCAPTION;
}

// Null means there is no shape to set, which covers the mini form, view 3 and a window that fills
// the screen.
LPCWSTR ControlBarHoverCursor(BarMode mode, bool visualisation, bool fullOrMaximised, int w, int h, int x, int y) {
  if (mode.Mini() || mode.view == 3) return nullptr;
  bool sizing = mode.view == 1 || (mode.view == 2 && mode.miniSkin == 0 && visualisation);
  if (sizing) {
    if (fullOrMaximised) return nullptr;
    if (x >= w - 12 && y >= h - 12) return IDC_SIZENWSE;
    if (x <= 9 && y >= h - 10) return IDC_SIZENESW;
    if (y >= h - 12) return IDC_SIZENS;
    if (x < 4 || x >= w - 3) return IDC_SIZEWE;
    return nullptr;
  }
  if (mode.view == 2 && mode.miniSkin == 0 && (x < 4 || x >= w - 3)) return IDC_SIZEWE;
  return nullptr;
}

long VolumeToHundredthsOfDecibel(int position, bool muted) {
  // Handles zero first, because log10 has no finite value there.
  if (muted || position <= 0) return -10000;
  // Position 100 gives 0, 50 gives -1505, 10 gives -5000 and 1 gives -10000. Positions above 100
  // would come out positive and are held at 0.
  long db = static_cast<long>(5000 * (std::log10(static_cast<double>(position)) - 2));
  if (db > 0) db = 0;
  return db <= -10000 ? -10000 : db;
}
