// Geometry of magnetic windows: dock zones and probe points, holding a docked window against its partner,
// snapping to the work area. Plain values only, so that one table of cases tests them.
#pragma once

#include <windows.h>

// Where a docked window lies relative to its partner.
enum DockSide {
  kDockNone = 0,
  kDockAny = 1,  // as allowed sides: every side
  kDockLeft = 2,
  kDockRight = 4,
  kDockAbove = 8,
  kDockBelow = 16,
};

constexpr int kDockMargin = 16;
// A docked window's other edge snaps to the partner's within this distance.
constexpr int kDockAlignSnap = 15;

// The midpoint of the window's edge that touches the partner when docked on `side`.
POINT DockProbe(const RECT& window, int side);
// The area round the partner's edge in which that probe docks the window on `side`.
RECT DockZone(const RECT& partner, int side);
bool InDockZone(const RECT& window, const RECT& partner, int side);
// The window's edge lies exactly on the partner's edge of `side`.
bool EdgesCoincide(const RECT& window, const RECT& partner, int side);
bool RectsOverlap(const RECT& a, const RECT& b);
// The window's side of docking by the probes of its rectangle inflated by the margin, tested in the order
// left, right, bottom, top against `partner`; 0 when no probe lies inside it.
int ProbeSideAgainst(const RECT& window, const RECT& partner, int margin);

// The top-left corner of a docked window of size `w` x `h` proposed at (x, y), held against the partner.
POINT HoldAgainstPartner(int side, const RECT& partner, int w, int h, int x, int y);
// The top-left corner that puts the window's docked edge on the partner's; the other axis is kept.
POINT PlaceAgainstPartner(int side, const RECT& partner, const RECT& window);
// The proposed rectangle shifted onto the work area's edge that it nears while moving toward it.
RECT SnapToWorkArea(const RECT& proposed, const RECT& current, const RECT& work, int margin);
