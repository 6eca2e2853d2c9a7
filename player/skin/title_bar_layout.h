// The title bar's button places, title text box and mouse zones.
#pragma once

#include <windows.h>

enum TitleBarButton { kTitleLogo, kTitleFull, kTitleMaximise, kTitleMinimise, kTitleClose, kTitleVisualise,
                      kTitleMini, kTitleButtonCount };

RECT TitleBarButtonRect(TitleBarButton button, int width);
// The title's box for a text of that size: centred, at least from 130, at most to width - 90.
RECT TitleTextRect(int width, int textWidth, int textHeight);

struct TitleMode {
  int view;
  bool mini;           // "OrvalonPlayer.iMusicSkin" is 1
  bool visualisation;  // "OrvalonPlayer.VisualizationStatus"
};

// The code a left press on the caption sends the main window; 0 sends nothing (default handling only).
int TitleBarHitCode(TitleMode mode, bool fullOrMaximised, int width, int x, int y);
// The sizing cursor for a code; null for the caption and for nothing.
LPCWSTR CursorForHitCode(int code);

struct TitleButtonStates {
  int shown[kTitleButtonCount];    // 1 show, 0 hide, -1 leave
  int enabled[kTitleButtonCount];  // 1 enable, 0 disable, -1 leave
};
TitleButtonStates TitleBarButtonStates(TitleMode mode);
