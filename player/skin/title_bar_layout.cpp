/*
 * Works out the title bar's geometry and button states from plain numbers, without touching a
 * window. Rectangles hang on the bar's width, so they must be asked for again after a resize. The
 * hit code and the button states both follow from the view mode, and the hit code in turn picks
 * the cursor.
 */
#include "title_bar_layout.h"

#include <algorithm>
#include <iterator>

RECT TitleBarButtonRect(TitleBarButton button, int w) {
  struct Place { int x, y, cx, cy; };
  // Rows stand in the order of TitleBarButton, which is the index.
  const Place places[kTitleButtonCount] = {
      {10, 7, 17, 16}, {w - 90, 1, 20, 17}, {w - 51, 1, 19, 17}, {w - 70, 1, 19, 17},
      {w - 32, 1, 22, 17}, {w - 90, 1, 20, 17}, {w - 51, 1, 19, 17}};
  const Place& p = places[button];
  return RECT{p.x, p.y, p.x + p.cx, p.y + p.cy};
}

RECT TitleTextRect(int w, int tw, int th) {
  // At width 400 a text 100 wide gets 150 to 250; one 300 wide starts at 130 and is cut at 310.
  int left = std::max(w / 2 - tw / 2, 130);
  int right = std::min(left + tw, w - 90);
  return RECT{left, 9, right, 9 + th};
}

namespace {

int Sizing(int w, int x, int y) {
  // Corners reach 10 pixels and are tested before the 3-pixel edges, which would otherwise take
  // part of them.
  if (x <= 10 && y <= 10) return HTTOPLEFT;
  if (x >= w - 10 && y <= 10) return HTTOPRIGHT;
  if (x <= 3) return HTLEFT;
  if (x >= w - 3) return HTRIGHT;
  if (y <= 3) return HTTOP;
  return HTCAPTION;
}

}  // namespace

int TitleBarHitCode(TitleMode m, bool fullOrMaximised, int w, int x, int y) {
  if (m.view == 1 || (m.view == 2 && !m.mini && m.visualisation)) return fullOrMaximised ? 0 : Sizing(w, x, y);
  if (m.view == 2 && !m.mini) {
    if (x <= 3) return HTLEFT;
    if (x >= w - 3) return HTRIGHT;
  }
  return HTCAPTION;
}

LPCWSTR CursorForHitCode(int code) {
  switch (code) {
    case HTTOPLEFT: return IDC_SIZENWSE;
    case HTTOPRIGHT: return IDC_SIZENESW;
    case HTLEFT: case HTRIGHT: return IDC_SIZEWE;
    case HTTOP: return IDC_SIZENS;
    default: return nullptr;
  }
}

TitleButtonStates TitleBarButtonStates(TitleMode m) {
  TitleButtonStates s;
  // Starting from -1 leaves untouched whatever a mode does not name.
  std::fill(std::begin(s.shown), std::end(s.shown), -1);
  std::fill(std::begin(s.enabled), std::end(s.enabled), -1);
  if (m.view == 1) {
    s.shown[kTitleVisualise] = 0;
    s.shown[kTitleFull] = s.enabled[kTitleFull] = 1;
    s.shown[kTitleMaximise] = s.enabled[kTitleMaximise] = 1;
    s.shown[kTitleMini] = 0;
  } else if (m.view == 2) {
    s.shown[kTitleFull] = 0;
    s.shown[kTitleVisualise] = 1;
    if (!m.mini) {
      s.shown[kTitleMaximise] = m.visualisation ? 1 : 0;
      s.shown[kTitleMini] = m.visualisation ? 0 : 1;
    }
  } else if (m.view == 3) {
    s.enabled[kTitleFull] = 0;
    s.shown[kTitleMaximise] = 1;
    s.enabled[kTitleMaximise] = 0;
    s.shown[kTitleMini] = 0;
  }
  return s;
}
