/*
 * Rectangle arithmetic for docking windows to each other and to the work area; it keeps no state
 * and moves no window. A side names the window's place relative to its partner, so for kDockRight
 * the window's left edge meets the partner's right edge. InDockZone tests a given side, while
 * ProbeSideAgainst finds one. HoldAgainstPartner and PlaceAgainstPartner return the docked
 * top-left corner.
 */
#include <skin/dock_geometry.h>

#include <cstdlib>

POINT DockProbe(const RECT& r, int side) {
  const LONG mid_y = (r.top + r.bottom) / 2, mid_x = (r.left + r.right) / 2;
  switch (side) {
    case kDockRight:
      return {r.left, mid_y};
    case kDockLeft:
      return {r.right, mid_y};
    case kDockAbove:
      return {mid_x, r.bottom};
    case kDockBelow:
      return {mid_x, r.top};
    default:
      return {mid_x, mid_y};
  }
}

// A band around the partner's edge, reaching kDockMargin to both sides of it and past both ends.
// An unknown side gives an empty rectangle, which contains no point.
RECT DockZone(const RECT& p, int side) {
  const int m = kDockMargin;
  switch (side) {
    case kDockRight:
      return {p.right - m, p.top - m, p.right + m, p.bottom + m};
    case kDockLeft:
      return {p.left - m, p.top - m, p.left + m, p.bottom + m};
    case kDockAbove:
      return {p.left - m, p.top - m, p.right + m, p.top + m};
    case kDockBelow:
      return {p.left - m, p.bottom - m, p.right + m, p.bottom + m};
    default:
      return {0, 0, 0, 0};
  }
}

bool InDockZone(const RECT& window, const RECT& partner, int side) {
  const RECT zone = DockZone(partner, side);
  const POINT probe = DockProbe(window, side);
  return ::PtInRect(&zone, probe) != FALSE;
}

bool EdgesCoincide(const RECT& w, const RECT& p, int side) {
  switch (side) {
    case kDockRight:
      return w.left == p.right;
    case kDockLeft:
      return w.right == p.left;
    case kDockAbove:
      return w.bottom == p.top;
    case kDockBelow:
      return w.top == p.bottom;
    default:
      return false;
  }
}

bool RectsOverlap(const RECT& a, const RECT& b) {
  RECT both;
  return ::IntersectRect(&both, &a, &b) != FALSE;
}

// Growing the window by the margin finds a partner before they touch: with margin 10, a left edge
// at 105 probes x = 95, inside a partner ending at 100. The first matching probe wins.
int ProbeSideAgainst(const RECT& window, const RECT& partner, int margin) {
  RECT inflated = window;
  ::InflateRect(&inflated, margin, margin);
  const LONG mid_y = (inflated.top + inflated.bottom) / 2, mid_x = (inflated.left + inflated.right) / 2;
  const struct {
    POINT probe;
    int side;
  } probes[] = {{{inflated.left, mid_y}, kDockRight},
                {{inflated.right, mid_y}, kDockLeft},
                {{mid_x, inflated.bottom}, kDockAbove},
                {{mid_x, inflated.top}, kDockBelow}};
  for (const auto& p : probes)
    if (::PtInRect(&partner, p.probe)) return p.side;
  return kDockNone;
}

POINT HoldAgainstPartner(int side, const RECT& p, int w, int h, int x, int y) {
  if (side == kDockRight || side == kDockLeft) {
    x = side == kDockRight ? p.right : p.left - w;
    // The other axis snaps only when nearly aligned, and the top edge is preferred to the bottom
    // one.
    if (std::abs(p.top - y) <= kDockAlignSnap) {
      y = p.top;
    } else if (std::abs(p.bottom - (y + h)) <= kDockAlignSnap) {
      y = p.bottom - h;
    }
  } else if (side == kDockAbove || side == kDockBelow) {
    y = side == kDockAbove ? p.top - h : p.bottom;
    if (std::abs(p.left - x) <= kDockAlignSnap) {
      x = p.left;
    } else if (std::abs(p.right - (x + w)) <= kDockAlignSnap) {
      x = p.right - w;
    }
  }
  return {x, y};
}

POINT PlaceAgainstPartner(int side, const RECT& p, const RECT& window) {
  POINT at = {window.left, window.top};
  switch (side) {
    case kDockRight:
      at.x = p.right;
      break;
    case kDockLeft:
      at.x = p.left - (window.right - window.left);
      break;
    case kDockAbove:
      at.y = p.top - (window.bottom - window.top);
      break;
    case kDockBelow:
      at.y = p.bottom;
      break;
  }
  return at;
}

// An edge snaps only while moving outwards, so a window can be pulled away again. With margin 10
// and a work edge at 0, a left edge going from 12 to 6 snaps to 0, but from 6 to 8 it stays.
RECT SnapToWorkArea(const RECT& n, const RECT& current, const RECT& work, int margin) {
  RECT r = n;
  if (std::abs(r.left - work.left) < margin && r.left < current.left) ::OffsetRect(&r, work.left - r.left, 0);
  if (std::abs(r.right - work.right) < margin && r.right > current.right) ::OffsetRect(&r, work.right - r.right, 0);
  if (std::abs(r.top - work.top) < margin && r.top < current.top) ::OffsetRect(&r, 0, work.top - r.top);
  if (std::abs(r.bottom - work.bottom) < margin && r.bottom > current.bottom)
    ::OffsetRect(&r, 0, work.bottom - r.bottom);
  return r;
}
