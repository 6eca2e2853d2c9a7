/*
 * Keeps magnetic windows docked while they or their partners move, size or appear. A window's move
 * or show goes through UpdateDocking to DockTo, which notes the docking both in the window's own
 * fields and in a record held by the master or the partner. The holder of the records carries the
 * docked windows along in OnMoving and puts them back on their edges in OnSize, after
 * RecheckDocking has matched the records with the real positions. m_movedByMaster is set just
 * before such a carried move, so that OnWindowPosChanging lets it through instead of holding the
 * window against its partner.
 */
#include <skin/mag_dialog.h>

namespace {

// A null or uncreated window gives an empty rectangle at (0, 0), so callers must test for
// usability where that matters.
RECT WindowRectOf(CWnd* window) {
  RECT r{};
  if (window && window->m_hWnd) window->GetWindowRect(&r);
  return r;
}

// A minimised window still counts as visible to Windows, but its rectangle is parked off the
// screen, hence the separate test.
bool Shown(CWnd* window) {
  return window && window->m_hWnd && window->IsWindowVisible() && !window->IsIconic();
}

// The loops over this list do not stop at a match, so the last one wins: a window that fits both
// right and below docks below.
constexpr int kSidesInOrder[] = {kDockRight, kDockLeft, kDockAbove, kDockBelow};

// Not a bit test: a combination such as kDockLeft | kDockRight (6) equals no single side and
// allows none.
bool Allowed(int allowed, int side) { return allowed == kDockAny || allowed == side; }

}  // namespace

IMPLEMENT_DYNAMIC(CMagDialog, CDialog)

BEGIN_MESSAGE_MAP(CMagDialog, CDialog)
ON_MESSAGE(WM_MOVING, &CMagDialog::OnMoving)
ON_MESSAGE(WM_SIZING, &CMagDialog::OnSizing)
ON_MESSAGE(WM_NCCALCSIZE, &CMagDialog::OnNcCalcSize)
ON_MESSAGE(WM_NCLBUTTONDOWN, &CMagDialog::OnNcLButtonDown)
ON_WM_WINDOWPOSCHANGING()
ON_WM_SHOWWINDOW()
ON_WM_SIZE()
END_MESSAGE_MAP()

CMagDialog::CMagDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CMagDialog::~CMagDialog() = default;

void CMagDialog::SetMaster(int allowedSides, CMagDialog* master) {
  m_master = master;
  m_allowedSides = allowedSides;
}

// The record starts without a partner, so even a docked window is not carried until RecheckDocking
// finds one. The window's allowed sides are reset here, so a narrower SetMaster has to come later.
void CMagDialog::AddWindow(CMagDialog* window, BOOL docked, int side) {
  if (!window) return;
  m_windows.push_back({window, nullptr, docked, side, kDockAny, 0, 0});
  window->m_side = side;
  window->m_docked = docked;
  window->m_allowedSides = kDockAny;
}

// The region is fixed to the present size, so it has to be set again after the window changes
// size.
void CMagDialog::SetRoundCorners(BOOL topLeft, BOOL topRight, BOOL bottomLeft, BOOL bottomRight) {
  if (!m_hWnd) return;
  RECT r;
  GetWindowRect(&r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HRGN region;
  if (!topLeft && !topRight && !bottomLeft && !bottomRight) {
    region = ::CreateRectRgn(0, 0, w, h);
  } else {
    region = ::CreateRoundRectRgn(0, 0, w + 1, h + 1, 8, 8);
    // A flagged corner keeps its rounding; the 2 x 2 square at the very corner is cut away.
    const struct {
      BOOL on;
      int x, y;
    } corners[] = {{topLeft, 0, 0}, {topRight, w - 2, 0}, {bottomLeft, 0, h - 2}, {bottomRight, w - 2, h - 2}};
    for (const auto& c : corners) {
      if (!c.on) continue;
      HRGN square = ::CreateRectRgn(c.x, c.y, c.x + 2, c.y + 2);
      ::CombineRgn(region, region, square, RGN_DIFF);
      ::DeleteObject(square);
    }
  }
  // The window owns the region from here on.
  if (!::SetWindowRgn(m_hWnd, region, TRUE)) ::DeleteObject(region);
}

CMagDialog* CMagDialog::FindMagneticUnderProbes(const RECT& rect, int margin, int* side) {
  RECT i = rect;
  ::InflateRect(&i, margin, margin);
  const LONG mid_y = (i.top + i.bottom) / 2, mid_x = (i.left + i.right) / 2;
  // The side is that of this window, opposite to the probe. With rect (100, 100, 300, 200) and
  // margin 16 the top probe is (200, 84); a window found there lies above, so this one docks below
  // it.
  const struct {
    POINT probe;
    int side;
  } probes[] = {{{mid_x, i.top}, kDockBelow},
                {{mid_x, i.bottom}, kDockAbove},
                {{i.left, mid_y}, kDockRight},
                {{i.right, mid_y}, kDockLeft}};
  for (const auto& p : probes) {
    HWND under = ::WindowFromPoint(p.probe);
    if (!under) continue;
    // The point may hit a child control, while docking works with whole top-level windows.
    HWND top = ::GetAncestor(under, GA_ROOT);
    // The permanent map yields only windows that already have a C++ object, so other programs'
    // windows give null.
    auto* mag = dynamic_cast<CMagDialog*>(CWnd::FromHandlePermanent(top));
    if (!mag || mag == this) continue;
    if (RectsOverlap(WindowRectOf(mag), rect)) continue;
    *side = p.side;
    return mag;
  }
  return nullptr;
}

// The master is tested by geometry alone, so it is found even when another window covers it; other
// windows must be the topmost at a probe point. The partner is null exactly when the result is 0.
int CMagDialog::FindDockSide(RECT rect, int margin, CMagDialog** partner) {
  *partner = nullptr;
  if (m_master && m_master->m_hWnd) {
    const RECT master = WindowRectOf(m_master);
    if (!RectsOverlap(rect, master)) {
      const int side = ProbeSideAgainst(rect, master, margin);
      if (side) {
        *partner = m_master;
        return side;
      }
    }
  }
  int side = kDockNone;
  *partner = FindMagneticUnderProbes(rect, margin, &side);
  return *partner ? side : kDockNone;
}

// Called on the holder of the records about another window's rectangle. This window is preferred;
// the probes skip it and reach the others.
CMagDialog* CMagDialog::FindNeighbour(RECT rect, int margin) {
  if (m_hWnd) {
    const RECT self = WindowRectOf(this);
    if (!RectsOverlap(rect, self) && ProbeSideAgainst(rect, self, margin)) return this;
  }
  int side = kDockNone;
  return FindMagneticUnderProbes(rect, margin, &side);
}

CMagDialog::Record* CMagDialog::FindRecord(CMagDialog* window) {
  for (Record& r : m_windows)
    if (r.window == window) return &r;
  return nullptr;
}

const CMagDialog::Record* CMagDialog::FindRecord(CMagDialog* window) const {
  for (const Record& r : m_windows)
    if (r.window == window) return &r;
  return nullptr;
}

void CMagDialog::Dock(CMagDialog* window, CMagDialog* partner, int side) {
  if (Record* r = FindRecord(window)) {
    r->side = side;
    r->docked = TRUE;
    r->partner = partner;
  }
}

// Windows docked to the released one are released with it but keep their partner pointer, so
// RecheckDocking still looks at them. Only records change here; UpdateDocking clears the caller's
// own fields.
void CMagDialog::Undock(CMagDialog* window) {
  for (Record& r : m_windows) {
    if (r.window == window) {
      r.side = 0;
      r.docked = FALSE;
      r.dx = r.dy = 0;
      r.partner = nullptr;
    } else if (r.partner == window) {
      r.side = 0;
      r.docked = FALSE;
      r.dx = r.dy = 0;
    }
  }
}

BOOL CMagDialog::IsDocked(CMagDialog* window) const {
  const Record* r = FindRecord(window);
  return r ? r->docked : FALSE;
}

bool CMagDialog::Usable(CMagDialog* window) const { return window && window->m_hWnd && ::IsWindow(window->m_hWnd); }

void CMagDialog::DockTo(CMagDialog* partner, int side) {
  m_side = side;
  m_docked = TRUE;
  m_partner = partner;
  // In a chain the record goes to the master's list, not the partner's, so that a move of the
  // master carries the whole chain.
  if (m_master && partner != m_master && m_master->IsDocked(partner)) {
    m_master->Dock(this, partner, side);
  } else {
    partner->Dock(this, partner, side);
  }
}

void CMagDialog::UpdateDocking(const RECT& rect) {
  CMagDialog* partner = nullptr;
  FindDockSide(rect, kDockMargin, &partner);
  if (!Usable(partner)) {
    if (m_master) m_master->Undock(this);
    m_side = 0;
    m_docked = FALSE;
    m_partner = nullptr;
    return;
  }
  m_partner = partner;
  const RECT p = WindowRectOf(partner);
  if (m_docked) {
    // The side kept from docking is tested against the partner just found, and a docked window
    // never changes sides in the same call.
    if (!InDockZone(rect, p, m_side)) {
      if (m_master) m_master->Undock(this);
      m_side = 0;
      m_docked = FALSE;
    }
    return;
  }
  if (RectsOverlap(rect, p)) return;
  int found = 0;
  for (int side : kSidesInOrder)
    if (Allowed(m_allowedSides, side) && InDockZone(rect, p, side)) found = side;
  if (found) DockTo(partner, found);
}

void CMagDialog::MoveDockedWindows(const RECT& to) {
  const RECT self = WindowRectOf(this);
  for (Record& r : m_windows) {
    if (!r.docked || !Shown(r.window) || !r.partner || !r.partner->IsWindowVisible()) continue;
    const RECT w = WindowRectOf(r.window);
    // Offsets are taken before this window moves. With this window at 100 and the docked one at
    // 300, dx is -200, and a move to 110 puts the docked one at 310.
    r.dx = self.left - w.left;
    r.dy = self.top - w.top;
    // The partner may still be at its old place, and holding the window against it would undo the
    // move.
    r.window->m_movedByMaster = TRUE;
    r.window->SetWindowPos(nullptr, to.left - r.dx, to.top - r.dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

LRESULT CMagDialog::OnMoving(WPARAM, LPARAM lParam) {
  RecheckDocking();
  auto* proposed = reinterpret_cast<RECT*>(lParam);
  if (!proposed) return Default();
  if (m_master) UpdateDocking(*proposed);

  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor))
    *proposed = SnapToWorkArea(*proposed, WindowRectOf(this), monitor.rcWork, kDockMargin);
  // Has to follow the snapping, or the carried windows would move by a different distance than
  // this one.
  MoveDockedWindows(*proposed);
  return TRUE;
}

LRESULT CMagDialog::OnSizing(WPARAM, LPARAM) {
  RecheckDocking();
  return Default();
}

LRESULT CMagDialog::OnNcCalcSize(WPARAM, LPARAM) {
  RecheckDocking();
  return Default();
}

LRESULT CMagDialog::OnNcLButtonDown(WPARAM, LPARAM) { return Default(); }

void CMagDialog::OnWindowPosChanging(WINDOWPOS* pos) {
  // Coordinates are meaningless under SWP_NOMOVE, so they are left alone then.
  if (pos && m_docked && m_master && Usable(m_partner) && !m_movedByMaster && IsWindowVisible() &&
      !(pos->flags & SWP_NOMOVE)) {
    const RECT self = WindowRectOf(this);
    const POINT held = HoldAgainstPartner(m_side, WindowRectOf(m_partner), self.right - self.left,
                                          self.bottom - self.top, pos->x, pos->y);
    pos->x = held.x;
    pos->y = held.y;
    if (Record* r = m_master->FindRecord(this)) r->dx = r->dy = 0;
  }
  // Cleared on every pass, so the exemption covers a single SetWindowPos.
  m_movedByMaster = FALSE;
  Default();
}

void CMagDialog::OnShowWindow(BOOL show, UINT) {
  Default();
  if (!show || !m_master) return;
  const RECT self = WindowRectOf(this);
  UpdateDocking(self);
}

void CMagDialog::OnSize(UINT type, int, int) {
  Default();
  if (type == SIZE_MINIMIZED || type == SIZE_MAXIMIZED) return;
  // Windows docked to this one first, then windows docked to those.
  for (int pass = 0; pass < 2; ++pass) {
    for (Record& r : m_windows) {
      if (!r.docked || !Shown(r.window) || !Usable(r.partner)) continue;
      // Pass 0 takes partners equal to this window, pass 1 the rest, whose partners have been
      // placed by then.
      if ((r.partner == this) != (pass == 0)) continue;
      const POINT at = PlaceAgainstPartner(r.side, WindowRectOf(r.partner), WindowRectOf(r.window));
      r.window->m_movedByMaster = TRUE;
      r.window->SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

// The first loop drops records that no longer hold, the second looks for new dockings, so a record
// dropped above can dock again in the same call. A minimised or maximised holder is skipped, which
// leaves its records as they were.
void CMagDialog::RecheckDocking() {
  if (m_windows.empty() || !m_hWnd || IsIconic() || IsZoomed()) return;
  const RECT self = WindowRectOf(this);
  for (Record& r : m_windows) {
    if (!r.docked && !r.partner) continue;
    if (!Usable(r.window)) {
      r.side = 0;
      r.docked = FALSE;
      r.partner = nullptr;
      continue;
    }
    if (r.partner != this && FindNeighbour(WindowRectOf(r.window), kDockMargin) == this) r.partner = this;
    if (!Usable(r.partner)) {
      r.side = 0;
      r.docked = FALSE;
      r.partner = nullptr;
      continue;
    }
    // Hidden or minimised windows are not compared, so they stay docked until they are shown
    // again.
    if (r.docked && Shown(r.window) && Shown(r.partner) &&
        !EdgesCoincide(WindowRectOf(r.window), WindowRectOf(r.partner), r.side)) {
      r.side = 0;
      r.docked = FALSE;
      r.partner = nullptr;
    }
  }
  for (Record& r : m_windows) {
    if (r.docked && r.partner) continue;
    if (!Usable(r.window)) continue;
    const RECT w = WindowRectOf(r.window);
    CMagDialog* neighbour = FindNeighbour(w, kDockMargin);
    r.partner = neighbour;
    // A chain: the neighbour is itself docked in this list.
    const bool chained = neighbour && neighbour != this && IsDocked(neighbour);
    if (neighbour != this && !chained) continue;
    if (!Shown(r.window) || !Shown(neighbour)) continue;
    const RECT p = neighbour == this ? self : WindowRectOf(neighbour);
    if (RectsOverlap(w, p)) continue;
    for (int side : kSidesInOrder) {
      // The margin only finds the candidate; docking here needs the edges to meet exactly, unlike
      // the zone test during a drag.
      if (Allowed(r.allowedSides, side) && EdgesCoincide(w, p, side)) {
        r.side = side;
        r.docked = TRUE;
      }
    }
  }
}
