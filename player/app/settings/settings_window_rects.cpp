/*
 * Decides whether a stored window rectangle can be reused and computes a replacement when it
 * cannot. A stored rectangle is first matched to a monitor, then checked for size, then checked
 * against that monitor's work area. The main window falls back to a centred position, while docked
 * windows fall back to a place under an anchor rectangle, so the main rectangle has to be settled
 * before it can serve as an anchor.
 */
#include "settings_window_rects.h"

#include <app/settings/player_settings.h>

namespace {

RECT PrimaryWorkArea() {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The monitor that holds `rect` and its work area; null when no monitor does.
HMONITOR FindMonitor(const RECT& rect, RECT& work) {
  HMONITOR monitor = ::MonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
  if (!monitor) return nullptr;
  MONITORINFO info{};
  // GetMonitorInfoW fails unless cbSize is filled in first.
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) return nullptr;
  work = info.rcWork;
  return monitor;
}

// In 64 bits: stored rectangles may hold any numbers.
LONGLONG Width(const RECT& r) {
  return static_cast<LONGLONG>(r.right) - r.left;
}

LONGLONG Height(const RECT& r) {
  return static_cast<LONGLONG>(r.bottom) - r.top;
}

bool MeetsWorkArea(const RECT& rect, const RECT& work) {
  RECT common;
  return ::IntersectRect(&common, &rect, &work) != FALSE;
}

}  // namespace

// A result of 0 sets no lower limit on height: in PlaceMainWindowRect a stored height of 0 or more
// then passes.
int MainWindowRequiredHeight(const COrvalonPlayerAppSettings& s) {
  switch (s.Run_Mode) {
    case 1:
    case 3:
      return 339;
    case 2:
      if (s.iMusicSkin == 0) return s.VisualizationStatus ? 339 : 129;
      return s.iMusicSkin == 1 ? 27 : 0;
    default:
      return 0;
  }
}

// Example: a work area 1040 high starting at 0 and h = 339 give top = (1040 - 339 - 470) / 2 = 115
// and bottom = 454.
RECT CenteredMainWindowRect(const RECT& work, int h) {
  RECT r;
  r.left = work.left + (work.right - work.left - kMainWindowWidth) / 2;
  r.top = work.top + (work.bottom - work.top - h - 470) / 2;
  r.right = r.left + kMainWindowWidth;
  r.bottom = r.top + h;
  return r;
}

RECT PlaceMainWindowRect(const RECT& stored, int h) {
  RECT work{};
  const bool usable = FindMonitor(stored, work) && Width(stored) >= kMainWindowWidth && Height(stored) >= h;
  if (!usable) return CenteredMainWindowRect(PrimaryWorkArea(), h);
  // A rectangle can touch a monitor and still miss its work area, for instance when it lies wholly
  // behind the taskbar.
  if (!MeetsWorkArea(stored, work)) return CenteredMainWindowRect(work, h);
  return stored;
}

RECT PlaceDockedWindowRect(const RECT& stored, const RECT& anchor) {
  RECT work{};
  if (FindMonitor(stored, work) && Width(stored) >= kDockedWindowWidth && Height(stored) >= kDockedWindowHeight &&
      MeetsWorkArea(stored, work))
    return stored;
  RECT docked;
  docked.left = anchor.left;
  docked.top = anchor.bottom;
  docked.right = docked.left + kDockedWindowWidth;
  docked.bottom = docked.top + kDockedWindowHeight;
  return docked;
}
