// Where the control bar puts its controls in each view mode, and what a click or hover on the bar
// asks of the main window.
#pragma once

#include <windows.h>

enum ControlBarItem {
  kBarPlay, kBarStop, kBarPrevious, kBarNext, kBarLyrics, kBarOpen, kBarMute, kBarEqToggle, kBarMusicEq,
  kBarShuffle, kBarRepeat, kBarPlaylist, kBarEqPanel, kBarOptions,
  kBarMiniMenu, kBarMiniPlay, kBarMiniStop, kBarMiniPrevious, kBarMiniNext, kBarMiniVolume, kBarMiniMinimise,
  kBarMiniRestore, kBarMiniClose, kBarVolume, kBarItemCount
};

struct ControlBarPlacement {
  bool placed[kBarItemCount] = {};
  RECT rect[kBarItemCount] = {};
};

// The view-mode value and the mini-skin value together; the mini form is view 2 with mini skin 1.
struct BarMode {
  int view;
  int miniSkin;
  bool Normal() const { return view == 1 || (view == 2 && miniSkin == 0); }
  bool Mini() const { return view == 2 && miniSkin == 1; }
};

ControlBarPlacement LayoutControlBar(BarMode mode, int width);
// Which items are shown: nothing changes for a mode of another value (FALSE).
bool ControlBarVisibility(BarMode mode, bool shown[kBarItemCount]);

// The hit-test code a left press sends the main window; 0 sends nothing. cursor gets the shape.
int ControlBarHitCode(BarMode mode, bool visualisation, bool fullOrMaximised, int w, int h, int x, int y,
                      LPCWSTR* cursor);
// The cursor shape over the bar, or null to leave it alone.
LPCWSTR ControlBarHoverCursor(BarMode mode, bool visualisation, bool fullOrMaximised, int w, int h, int x, int y);

// Hundredths of a decibel for the audio renderer.
long VolumeToHundredthsOfDecibel(int position, bool muted);
