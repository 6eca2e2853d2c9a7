// View modes, the window's layout and size limits, the work-area maximise, full screen with its bars,
// always on top and where the picture lies in the video view.
#include <app/settings/player_settings.h>
#include <dsutil/ds_util.h>
#include <mainwnd/player_main_dlg.h>

#include "main_window_panels.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns the view mode and the full-screen and maximised flags into positions for the window, its
// panels and the picture. LayoutChildren places the panels, then the video view, then the picture
// through UpdateVideoPosition. The windowed rectangle lives in SaveWinRect, which OnViewSize and
// OnMove write only while neither flag is set, and to which leaving either state returns. Moving
// the window runs those handlers before the call returns, so the flags have to be right before a
// move, not after it.
constexpr UINT kCmdLeaveFullScreen = 831;
constexpr UINT_PTR kCursorHideTimer = 4;
constexpr int kFullScreenBarHeight = 100;
constexpr int kFullScreenTitleHeight = 30;
// Stored in SavetWin, which otherwise holds the type from WM_SIZE; 1003 lies outside those values
// and cannot be taken for one.
constexpr int kSavedStateFullScreen = 1003;

RECT Offset(const RECT& r, LONG dx, LONG dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// Fills the mode with its valid flag set to 1; on failure the caller's record stays untouched.
bool ReadDisplayMode(dispmode* mode) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  if (!::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &dm)) return false;
  *mode = {1, static_cast<INT32>(dm.dmPelsWidth), static_cast<INT32>(dm.dmPelsHeight),
           static_cast<INT32>(dm.dmBitsPerPel), static_cast<INT32>(dm.dmDisplayFrequency)};
  return true;
}

// A mode the system refuses leaves the desktop as it is.
bool SetDisplayMode(const dispmode& mode) {
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  dm.dmPelsWidth = mode.size_cx;
  dm.dmPelsHeight = mode.size_cy;
  dm.dmBitsPerPel = mode.bpp;
  dm.dmDisplayFrequency = mode.freq;
  // The frequency is requested only when one is given; with 0 the field is not flagged and the
  // system chooses the rate.
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | (mode.freq > 0 ? DM_DISPLAYFREQUENCY : 0);
  // CDS_FULLSCREEN makes the change temporary: it is not written to the registry as the user's own
  // mode.
  return ::ChangeDisplaySettingsW(&dm, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

// Built anew on each call, so a skin or visualisation setting changed a moment ago already counts.
// Without settings the shape has skin 0 and no visualisation.
ViewShape CPlayerMainDlg::CurrentViewShape() const {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  ViewShape shape;
  shape.mode = view_mode_;
  shape.musicSkin = settings ? settings->iMusicSkin : 0;
  shape.visualization = settings && settings->VisualizationStatus;
  return shape;
}

RECT CPlayerMainDlg::MonitorRect() const {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // The whole monitor including the taskbar, unlike the work area used for maximising. The desktop
  // window's rectangle stands in when the monitor cannot be queried.
  if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) return info.rcMonitor;
  RECT desktop;
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  return desktop;
}

void CPlayerMainDlg::InitViews() {
  // A new window starts windowed, whatever the one before it (tests make several) was left in.
  m_fFullScreen = m_fMaximized = m_fHideCursor = m_fTrayIcon = m_fMaximizedBeforeFullScreen = false;
  // Kind 0 and shown stand for the normal windowed bars, so the first request to hide them in full
  // screen counts as a change in SetFullScreenBars.
  m_fsBarKind = m_fsBarThird = 0;
  m_fsBarShown = true;
  m_lastMouse = {-1, -1};
  ::GetWindowRect(::GetDesktopWindow(), &m_rcDesktop);
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  ShowTrayIcon(settings && settings->SetTrayIcon);
  ApplyStoredAlwaysOnTop();
}

// Once the saved rectangle is applied: a window saved on a monitor that is gone comes back into view.
void CPlayerMainDlg::ShowInitialView() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  RECT r;
  GetWindowRect(&r);
  // A rectangle that touches no monitor gets the primary one, whose work area then pulls the
  // window back.
  if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info)) {
    const RECT inside = KeepInsideWorkArea(r, info.rcWork);
    if (!::EqualRect(&inside, &r)) MoveWindowTo(inside, true);
  }
  // The mode is the current one already: without force SetViewMode would return before arranging
  // anything.
  SetViewMode(view_mode_, true);
}

void CPlayerMainDlg::EndViews() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // Replaces the size type that OnViewSize stored last, so the settings record that the window
  // ended in full screen.
  if (settings && m_fFullScreen) settings->SavetWin = kSavedStateFullScreen;
  // The valid flag is set only while the desktop runs in the full-screen mode, so an unchanged
  // desktop is not touched.
  if (m_dmSaved.bValid) SetDisplayMode(m_dmSaved);
  ShowTrayIcon(false);
}

// ---- layout -------------------------------------------------------------------------------------------

RECT CPlayerMainDlg::VideoArea() const {
  RECT client;
  GetClientRect(&client);
  if (m_fFullScreen) {
    // Only the bottom bar takes room from the video view: a 1920 x 1080 client leaves 1920 x 980.
    // The full-screen title lies over the picture and takes none.
    const bool bar = m_fsBarKind == 2 && m_fsBarShown;
    return {0, 0, client.right, bar ? client.bottom - kFullScreenBarHeight : client.bottom};
  }
  return LayoutForViewMode(CurrentViewShape(), client.right, client.bottom).video;
}

void CPlayerMainDlg::LayoutChildren(int width, int height) {
  if (panels_) {
    if (m_fFullScreen) {
      // Both titles get the same strip; which of them is seen is decided by SetFullScreenBars.
      panels_->Title().MoveWindow(0, 0, width, kFullScreenTitleHeight, TRUE);
      panels_->FullScreenTitle().MoveWindow(0, 0, width, kFullScreenTitleHeight, TRUE);
      panels_->Bar().MoveWindow(0, height - kFullScreenBarHeight, width, kFullScreenBarHeight, TRUE);
    } else {
      panels_->Layout(LayoutForViewMode(CurrentViewShape(), width, height));
    }
  }
  if (video_view_.m_hWnd) {
    // VideoArea reads the client rectangle itself rather than the width and height passed in, so
    // callers pass the current client size.
    const RECT video = VideoArea();
    video_view_.MoveWindow(&video, TRUE);
  }
  // Comes last because a renderer window inside the video view is placed relative to that view.
  UpdateVideoPosition(false);
}

void CPlayerMainDlg::OnViewSize(UINT type, int cx, int cy) {
  LayoutChildren(cx, cy);
  Invalidate(FALSE);
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  // Only a true windowed size is kept. The work-area maximise is an ordinary move and arrives as
  // SIZE_RESTORED, so the type alone would not reveal it; m_bInitialized keeps out the sizes
  // passed through while the window is set up.
  if (type != SIZE_MAXIMIZED && type != SIZE_MINIMIZED && !m_fFullScreen && !m_fMaximized && m_bInitialized)
    GetWindowRect(&settings->SaveWinRect);
  settings->SavetWin = static_cast<int>(type);
}

void CPlayerMainDlg::OnMove(int, int) {
  Default();
  UpdateVideoPosition(false);
  RepaintVideo();
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings || !m_bInitialized || m_fFullScreen || m_fMaximized || settings->SavetWin == SIZE_MAXIMIZED) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  ::GetWindowPlacement(m_hWnd, &placement);
  // A minimised window reports a parked position far off the screen, which must not become the
  // rectangle to restore.
  if (placement.showCmd == SW_SHOWMINIMIZED || (placement.flags & WPF_RESTORETOMAXIMIZED)) return;
  GetWindowRect(&settings->SaveWinRect);
}

void CPlayerMainDlg::OnShowWindow(BOOL show, UINT status) {
  CMagDialog::OnShowWindow(show, status);
  if (!show) return;
  UpdateSnapSides();
  RECT client;
  GetClientRect(&client);
  LayoutChildren(client.right, client.bottom);
}

// Deactivated in full screen, the picture keeps the keys when the new window is on this monitor.
LRESULT CPlayerMainDlg::OnViewActivateApp(WPARAM active, LPARAM) {
  const LRESULT result = Default();
  if (active || !m_fFullScreen || GetLoadState() != kMediaLoaded) return result;
  HMONITOR mine = ::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // In full screen on a monitor known not to be the primary, the focus is left where it went.
  if (mine && ::GetMonitorInfoW(mine, &info) && !(info.dwFlags & MONITORINFOF_PRIMARY)) return result;
  HWND foreground = ::GetForegroundWindow();
  HMONITOR theirs = foreground ? ::MonitorFromWindow(foreground, MONITOR_DEFAULTTONULL) : nullptr;
  // A monitor that cannot be found counts as this one: with no foreground window, for instance,
  // the video view takes the focus.
  if (!mine || !theirs || mine == theirs) video_view_.SetFocus();
  return result;
}

LRESULT CPlayerMainDlg::OnViewNcLButtonDown(WPARAM hit, LPARAM lParam) {
  const ViewShape shape = CurrentViewShape();
  // In these shapes a full-screen or maximised window starts no sizing loop of its own; the press
  // goes to the base class.
  const bool fixed = (m_fFullScreen || m_fMaximized) &&
                     (shape.mode == 1 || (shape.mode == 2 && shape.musicSkin == 0 && shape.visualization));
  // The direction is added to SC_SIZE to name the edge being dragged: HTBOTTOMRIGHT gives 0xF000 +
  // 8 = 0xF008. OnSysCommand masks the low four bits off for its comparison, and Default still
  // receives the full value.
  static const struct {
    WPARAM hit;
    UINT direction;
    LPCWSTR cursor;
  } kBorders[] = {{HTLEFT, 1, IDC_SIZEWE},          {HTRIGHT, 2, IDC_SIZEWE},         {HTTOP, 3, IDC_SIZENS},
                  {HTTOPLEFT, 4, IDC_SIZENWSE},     {HTTOPRIGHT, 5, IDC_SIZENESW},    {HTBOTTOM, 6, IDC_SIZENS},
                  {HTBOTTOMLEFT, 7, IDC_SIZENESW}, {HTBOTTOMRIGHT, 8, IDC_SIZENWSE}};
  if (!fixed) {
    for (const auto& b : kBorders) {
      if (b.hit != hit) continue;
      ::SetCursor(::LoadCursorW(nullptr, b.cursor));
      SendMessage(WM_SYSCOMMAND, SC_SIZE + b.direction, lParam);
      // The default handling would start a second sizing loop once this one has ended.
      return 0;
    }
  }
  return CMagDialog::OnNcLButtonDown(hit, lParam);
}

void CPlayerMainDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
  // Full screen and maximise need sizes beyond the mode's limits, so the limits apply to the
  // windowed state only.
  if (!m_fFullScreen && !m_fMaximized) {
    const ViewSizeLimits limits = ViewModeSizeLimits(CurrentViewShape());
    info->ptMinTrackSize = {limits.minimum.cx, limits.minimum.cy};
    // A maximum of 0 means no limit in that direction and leaves the system's value in place.
    if (limits.maximum.cx > 0) info->ptMaxTrackSize.x = limits.maximum.cx;
    if (limits.maximum.cy > 0) info->ptMaxTrackSize.y = limits.maximum.cy;
  }
  Default();
}

// ---- view modes ---------------------------------------------------------------------------------------

void CPlayerMainDlg::ShowNormalBars(bool show) {
  if (!panels_) return;
  const ViewShape shape = CurrentViewShape();
  // This skin is only a strip, so its title stays hidden even when the bars are shown.
  const bool mini = shape.mode == 2 && shape.musicSkin == 1;
  panels_->Title().ShowWindow(show && !mini ? SW_SHOW : SW_HIDE);
  panels_->Bar().ShowWindow(show ? SW_SHOW : SW_HIDE);
  panels_->FullScreenTitle().ShowWindow(SW_HIDE);
}

void CPlayerMainDlg::SetMaximizeButtons(bool on) {
  if (!panels_) return;
  panels_->Title().SetMaximized(on);
  panels_->FullScreenTitle().SetMaximized(on);
}

void CPlayerMainDlg::SetViewMode(PlayerViewMode mode, bool force) {
  if (mode == view_mode_ && !force) return;
  // Kept even when the window is minimised. The layout then waits for SC_RESTORE, where
  // OnSysCommand calls again with force.
  view_mode_ = mode;
  if (IsIconic() && !force) return;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (panels_) panels_->ApplyViewMode();
  RECT saved{};
  // Copied before the resizing below, which comes back through OnViewSize and can overwrite
  // SaveWinRect.
  if (settings) saved = settings->SaveWinRect;
  // A compact skin cannot fill a screen, so in full screen or maximised the mode is switched to
  // skin 0 with visualisation. The panels were arranged for the old skin above and have to be
  // applied again.
  if (mode == kPlayerViewCompactAudio && settings && (m_fFullScreen || m_fMaximized)) {
    settings->iMusicSkin = 0;
    settings->VisualizationStatus = true;
    if (panels_) panels_->ApplyViewMode();
  }
  RECT client;
  // Taken after the skin may have been changed above; an earlier copy would send a compact skin
  // down the wrong branch.
  const ViewShape shape = CurrentViewShape();
  if (m_fFullScreen && (mode == kPlayerViewVideo || (mode == kPlayerViewCompactAudio && shape.musicSkin == 0))) {
    MoveWindowTo(MonitorRect(), false);
    if (mode == kPlayerViewVideo) {
      // Video hides every bar and allows the cursor to hide; compact audio keeps the normal bars
      // on the screen.
      SetFullScreenBars(0, false, 0);
      m_fHideCursor = true;
    } else {
      SetFullScreenBars(0, true, 0);
    }
    SetMaximizeButtons(true);
    if (panels_) panels_->ShowEqualizer(false);
  } else if (m_fMaximized && (mode == kPlayerViewVideo || mode == kPlayerViewCompactAudio)) {
    // With the flag still set the toggle would restore the window; cleared, it maximises it again
    // for the new mode.
    m_fMaximized = false;
    ToggleWorkAreaMaximize();
  } else if (mode == kPlayerViewVideo) {
    ShowNormalBars(true);
    // A saved rectangle this small comes from another shape or from none. The 350 x 27 strip
    // passes the width test but fails on height, so the window is fitted to the picture by the
    // Focus setting.
    if (Width(saved) < 350 || Height(saved) < 339) FitWindowToVideoSize(-1.0);
    // Nothing to fit to (or a small picture): the video view's least size.
    const ViewSizeLimits limits = ViewModeSizeLimits(shape);
    RECT r;
    GetWindowRect(&r);
    if (Width(r) < limits.minimum.cx || Height(r) < limits.minimum.cy)
      SetWindowPos(nullptr, 0, 0, std::max(Width(r), limits.minimum.cx), std::max(Height(r), limits.minimum.cy),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetMaximizeButtons(false);
  } else if (mode == kPlayerViewCompactAudio) {
    ShowNormalBars(true);
    SIZE size;
    // When the mode has no fixed size the window keeps its own. Otherwise only the size changes:
    // the corner stays at the saved place, or at the present one if nothing was saved.
    if (ViewModeWindowSize(shape, &size)) {
      RECT r;
      GetWindowRect(&r);
      const POINT corner = Width(saved) > 0 ? POINT{saved.left, saved.top} : POINT{r.left, r.top};
      SetWindowPos(nullptr, corner.x, corner.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  } else if (mode == kPlayerViewBackgroundMusic && panels_) {
    panels_->Title().ShowWindow(SW_SHOW);
  }
  GetClientRect(&client);
  // Needed even after the moves above, since a move that leaves the size alone sends no WM_SIZE
  // and the new mode would keep the old layout.
  LayoutChildren(client.right, client.bottom);
  // Back in a window the cursor must stay visible, and the equaliser and playlist return as the
  // settings remember them.
  if (!m_fFullScreen && mode != kPlayerViewBackgroundMusic) {
    KillTimer(kCursorHideTimer);
    m_fHideCursor = false;
    if (panels_ && settings) panels_->ShowEqualizer(settings->ShowEQ);
    if (settings) ShowPlaylistWindow(settings->ShowPlayList);
  }
  SetFocus();
}

void CPlayerMainDlg::ShowPlaylistWindow(bool show) {
  // Stored even when the playlist window does not exist, so that a later view change can apply the
  // choice.
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->ShowPlayList = show;
  if (playlist_.m_hWnd) playlist_.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// ---- maximise and full screen -------------------------------------------------------------------------

void CPlayerMainDlg::ToggleWorkAreaMaximize() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (m_fFullScreen) {
    // Posted, so full screen is left after the current message is done. The start switch is
    // cleared too, or it would still ask for full screen.
    PostMessage(WM_COMMAND, kCmdLeaveFullScreen);
    if (settings) settings->CommandLineSwitches &= ~kSwitchStartFullScreen;
    return;
  }
  if (m_fMaximized) {
    SetMaximizeButtons(false);
    // Cleared before the move, so the size limits apply again and the restored rectangle counts as
    // windowed.
    m_fMaximized = false;
    // Back to the last windowed rectangle, which the maximised state never overwrites.
    if (settings && Width(settings->SaveWinRect) > 0) MoveWindowTo(settings->SaveWinRect, true);
    return;
  }
  SetMaximizeButtons(true);
  // Raised before the move: otherwise OnViewSize and OnMove would save the maximised rectangle as
  // the windowed one, and nothing would be left to return to.
  m_fMaximized = true;
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  HMONITOR primary = ::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  // SPI_GETWORKAREA describes the primary monitor only, so a window on another one is not moved to
  // that rectangle.
  if (::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST) != primary) return;
  RECT taskbar{};
  // Without a taskbar window the rectangle stays empty.
  if (HWND bar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) ::GetWindowRect(bar, &taskbar);
  MoveWindowTo(WorkAreaMaximizedRect(work, taskbar), true);
}

// The maximised and full-screen flags stay out of the saved rectangle while the window moves.
void CPlayerMainDlg::MoveWindowTo(const RECT& r, bool sendChanging) {
  // SWP_NOSENDCHANGING leaves out WM_WINDOWPOSCHANGING, whose handlers may alter the requested
  // position or size; with sendChanging false the window takes r as given.
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (sendChanging ? 0 : SWP_NOSENDCHANGING);
  SetWindowPos(nullptr, r.left, r.top, Width(r), Height(r), flags);
}

void CPlayerMainDlg::SwitchFullScreen() {
  // Full screen was entered from the maximised state. Leaving it first restores the windowed
  // rectangle and keeps m_fMaximized set, so the flag is cleared to make the toggle maximise
  // instead of restore.
  if (m_fFullScreen && m_fMaximizedBeforeFullScreen) {
    ToggleFullScreen(true, true);
    m_fMaximized = false;
    ToggleWorkAreaMaximize();
    return;
  }
  const bool wasMaximized = m_fMaximized;
  ToggleFullScreen(true, true);
  // Recorded on entry only, since it tells the later exit which state to return to.
  if (m_fFullScreen) m_fMaximizedBeforeFullScreen = wasMaximized;
  SetMaximizeButtons(m_fFullScreen);
}

void CPlayerMainDlg::ToggleFullScreen(bool useMonitorRect, bool changeDisplayMode) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  RECT target{};
  if (!m_fFullScreen) {
    // The fallback for leaving full screen when no usable SaveWinRect exists.
    GetWindowRect(&m_rcBeforeFullScreen);
    m_dmSaved.bValid = 0;
    // The present mode is read before it is changed, since it is what the exit puts back. If the
    // new mode is refused, the valid flag is cleared and the exit leaves the desktop alone.
    if (changeDisplayMode && settings && settings->SetFS.bValid && ReadDisplayMode(&m_dmSaved)) {
      if (SetDisplayMode(settings->SetFS)) {
        ::Sleep(1000);
      } else {
        m_dmSaved.bValid = 0;
      }
    }
    if (useMonitorRect) {
      // Measured after the mode change, so the window gets the size of the new desktop.
      target = MonitorRect();
    } else {
      ::GetWindowRect(::GetDesktopWindow(), &target);
    }
  } else {
    // The desktop gets its old size back before the window is moved, as the windowed rectangle
    // belongs to that size.
    if (m_dmSaved.bValid) SetDisplayMode(m_dmSaved);
    m_dmSaved.bValid = 0;
    // The last windowed rectangle; the window's own from before full screen when none was saved.
    target = settings && Width(settings->SaveWinRect) > 0 ? settings->SaveWinRect : m_rcBeforeFullScreen;
    const ViewShape shape = CurrentViewShape();
    // The compact strip has a fixed size and takes only the corner from the saved rectangle: a
    // corner at 100, 200 gives {100, 200, 450, 227}.
    if (shape.mode == 2 && shape.musicSkin == 1) target = {target.left, target.top, target.left + 350, target.top + 27};
  }
  m_lastMouse = {-1, -1};
  // Flipped before the move, because the handlers the move triggers choose layout, size limits and
  // saving by this flag.
  m_fFullScreen = !m_fFullScreen;
  if (settings) ApplyAlwaysOnTop(settings->Usetoponly);
  if (m_fFullScreen) {
    m_fHideCursor = true;
    if (panels_) panels_->ShowEqualizer(false);
    MoveWindowTo(target, true);
    // After the move, because the bars are laid out from the client rectangle, which has its
    // full-screen size only now.
    SetFullScreenBars(0, false, 0);
  } else {
    KillTimer(kCursorHideTimer);
    m_fHideCursor = false;
    SetFullScreenBars(0, true, 0);
    // With the flag set, the handlers would treat the returning window as maximised and not record
    // its rectangle. It is lowered for the move only, so SwitchFullScreen can still see the
    // maximised state.
    const bool maximized = m_fMaximized;
    m_fMaximized = false;
    MoveWindowTo(target, false);
    m_fMaximized = maximized;
    RECT client;
    GetClientRect(&client);
    LayoutChildren(client.right, client.bottom);
    if (panels_ && settings) panels_->ShowEqualizer(settings->ShowEQ);
    if (settings) ShowPlaylistWindow(settings->ShowPlayList);
  }
}

void CPlayerMainDlg::SetFullScreenBars(int kind, bool shown, int third) {
  // A repeated request causes no repaint and no new layout.
  if (kind == m_fsBarKind && shown == m_fsBarShown && third == m_fsBarThird) return;
  // Stored before the check for panels, since VideoArea reads kind and shown whether or not panels
  // exist.
  m_fsBarKind = kind;
  m_fsBarShown = shown;
  m_fsBarThird = third;
  if (!panels_) return;
  RECT client;
  GetClientRect(&client);
  if (kind == 0 && shown) {
    ShowNormalBars(true);
  } else if (kind == 1 && shown) {
    CPlayerTitleDlg& title = panels_->FullScreenTitle();
    ::SetWindowPos(title.m_hWnd, HWND_TOP, 0, 0, client.right, kFullScreenTitleHeight, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // This title lies over the picture, so nothing else has to move.
    return;
  } else if (kind == 2 && shown) {
    panels_->FullScreenTitle().ShowWindow(SW_HIDE);
    panels_->Bar().ShowWindow(SW_SHOW);
  } else if (kind == 0 && !shown) {
    panels_->Title().ShowWindow(SW_HIDE);
    panels_->Bar().ShowWindow(SW_HIDE);
    panels_->FullScreenTitle().ShowWindow(SW_HIDE);
  } else {
    return;
  }
  // Reached when the space for the video view may have changed, as when the bottom bar takes its
  // 100 pixels.
  LayoutChildren(client.right, client.bottom);
}

// ---- always on top ------------------------------------------------------------------------------------

void CPlayerMainDlg::ApplyAlwaysOnTop(int mode) {
  // Mode 1 is always on top, mode 2 only while something is playing, any other value not at all.
  // The playback state is read just here, so mode 2 follows a start or pause only when this is
  // called again.
  const bool top = mode == 1 || (mode == 2 && GetLoadState() == kMediaLoaded && QueryGraphState() == State_Running);
  ::SetWindowPos(m_hWnd, top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CPlayerMainDlg::ApplyStoredAlwaysOnTop() {
  // A stored 0 leaves the window's place in the stacking order as it is.
  if (COrvalonPlayerAppSettings* settings = CurrentAppSettings(); settings && settings->Usetoponly > 0)
    ApplyAlwaysOnTop(settings->Usetoponly);
}

void CPlayerMainDlg::SetAlwaysOnTop(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  const wchar_t* text = L"";
  settings->Usetoponly = NextAlwaysOnTop(id, settings->Usetoponly, &text);
  ApplyAlwaysOnTop(settings->Usetoponly);
  ApplyViewCommandText(text);
}

void CPlayerMainDlg::SetScheduledAction(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  const wchar_t* text = L"";
  if (settings && ScheduledActionCommand(id, &settings->CommandLineSwitches, &text)) ApplyViewCommandText(text);
}

void CPlayerMainDlg::ApplyViewCommandText(const CString& text) {
  m_strLastStatus.Empty();
  SetStatusMessage(text);
  ShowOSDMessage(text);
}

// ---- system commands ----------------------------------------------------------------------------------

void CPlayerMainDlg::OnSysCommand(UINT id, LPARAM) {
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing.
  switch (id & 0xFFF0) {
    case SC_MAXIMIZE:
      // Default is not called, so the system's own maximise does not run and the work-area version
      // takes its place.
      ToggleWorkAreaMaximize();
      return;
    case SC_MINIMIZE:
      // Only with the tray icon present, since otherwise nothing visible would remain to bring the
      // window back.
      if (m_fTrayIcon) SetTaskbarButton(false);
      Default();
      return;
    case SC_RESTORE:
      Default();
      // After Default the window is no longer minimised, so a mode chosen meanwhile can be laid
      // out. Force is needed because view_mode_ already holds it.
      SetViewMode(view_mode_, true);
      return;
    default:
      Default();
  }
}

// ---- the picture --------------------------------------------------------------------------------------

SIZE CPlayerMainDlg::ViewVideoDisplaySize() {
  // A size of 0 x 0 means that there is no picture; GetAutoFitZoom and FitWindowToVideoSize both
  // test for it.
  if (GetLoadState() != kMediaLoaded || m_fAudioOnly) return {0, 0};
  SIZE native{0, 0};
  // The first renderer interface present answers, in the same order as in SourcePictureAspect and
  // UpdateVideoPosition. A failed query leaves the size at 0 x 0.
  if (m_graph->pCAP) {
    native = m_graph->pCAP->QueryVideoSize(false);
  } else if (m_graph->pWC) {
    LONG w = 0, h = 0;
    if (SUCCEEDED(m_graph->pWC->GetNativeVideoSize(&w, &h, nullptr, nullptr))) native = {w, h};
  } else if (m_graph->pBV) {
    long w = 0, h = 0;
    if (SUCCEEDED(m_graph->pBV->GetVideoSize(&w, &h))) native = {w, h};
  }
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  return DisplaySizeForAspect(native, settings ? settings->RateWidth : 1, settings ? settings->RateHeight : 1,
                              SourcePictureAspect());
}

SIZE CPlayerMainDlg::SourcePictureAspect() {
  if (GetPlaybackSource() == kSourceDvd) {
    DVD_VideoAttributes attributes{};
    if (m_graph->pDVDI && SUCCEEDED(m_graph->pDVDI->GetCurrentVideoAttributes(&attributes)))
      return {static_cast<LONG>(attributes.ulAspectX), static_cast<LONG>(attributes.ulAspectY)};
    return {0, 0};
  }
  // A file's pixels need not be square (anamorphic MPEG-2, DV, 1440-wide broadcasts): its coded shape
  // would show it squeezed.
  SIZE reported{0, 0}, coded{0, 0};
  if (m_graph->pCAP) {
    // True asks for the shape to show, false for the coded size; the two are compared below.
    reported = m_graph->pCAP->QueryVideoSize(true);
    coded = m_graph->pCAP->QueryVideoSize(false);
  } else if (m_graph->pWC) {
    m_graph->pWC->GetNativeVideoSize(&coded.cx, &coded.cy, &reported.cx, &reported.cy);
  } else if (m_graph->pBV) {
    m_graph->pBV->GetVideoSize(&coded.cx, &coded.cy);
    // Only the second version of the interface can tell the preferred aspect. Where it is lacking,
    // the reported shape stays 0 x 0 and counts as not given.
    CComPtr<IBasicVideo2> video;
    if (SUCCEEDED(m_graph->pBV->QueryInterface(IID_IBasicVideo2, reinterpret_cast<void**>(&video))) && video)
      video->GetPreferredAspectRatio(&reported.cx, &reported.cy);
  }
  // Wine's renderers report the coded shape whatever their type says: the type then tells.
  const bool shaped = reported.cx > 0 && reported.cy > 0 &&
                      static_cast<LONGLONG>(reported.cx) * coded.cy != static_cast<LONGLONG>(coded.cx) * reported.cy;
  // Shapes are compared by cross products, in 64 bits against overflow. Coded 720 x 576 with 16:9
  // reported gives 9216 against 6480, so the report is used; 720 x 576 reported for itself gives
  // equal products, and the media type is asked.
  int x = 0, y = 0;
  if (!shaped && m_graph->pGB && GetRenderedVideoAspect(m_graph->pGB, x, y)) return {x, y};
  return reported;
}

void CPlayerMainDlg::UpdateVideoPosition(bool showInformation) {
  if (!m_hWnd) return;
  // Emptied first, so that each early return leaves no picture and PaintAroundPicture blackens the
  // whole area.
  m_rcPicture = {};
  if (GetLoadState() != kMediaLoaded || m_fAudioOnly || !IsWindowVisible()) return;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  VideoPlacement p;
  if (m_fFullScreen) {
    // The whole client, not VideoArea, so the picture keeps its place and size when the bottom bar
    // appears.
    GetClientRect(&p.view);
  } else {
    p.view = VideoArea();
  }
  p.fullScreen = m_fFullScreen;
  p.thinBorders = !settings || settings->SmallWin;
  p.video = ViewVideoDisplaySize();
  p.frameSize = settings ? settings->SetFrame : 1;
  p.rateWidth = settings ? settings->RateWidth : 1;
  p.rateHeight = settings ? settings->RateHeight : 1;
  p.zoomX = m_zoomX;
  p.zoomY = m_zoomY;
  p.posX = m_posX;
  p.posY = m_posY;
  const VideoRects r = ComputeVideoRects(p);
  const RECT& w = r.window;
  // The video rectangle is relative to the window rectangle and is moved into client coordinates
  // here: {0, 50, 640, 410} in a window at 10, 40 becomes {10, 90, 650, 450}.
  const RECT picture = Width(r.video) > 0 ? Offset(r.video, w.left, w.top) : RECT{};
  m_rcPicture = picture;
  if (m_graph->pCAP) {
    m_graph->pCAP->SetWindowAndVideoRects(w, r.video);
    constexpr float kRadians = 3.1415927f / 180;
    m_graph->pCAP->SetRotation(Vector3(m_angleX * kRadians, m_angleY * kRadians, m_angleZ * kRadians), true);
  } else if (m_graph->pWC) {
    // The renderer draws on the main window itself: only the part of the picture inside W is given it,
    // so that a zoomed picture stays off the panels.
    RECT shown{};
    LONG nw = 0, nh = 0;
    if (::IntersectRect(&shown, &picture, &w) && SUCCEEDED(m_graph->pWC->GetNativeVideoSize(&nw, &nh, nullptr, nullptr)) &&
        nw > 0 && nh > 0) {
      // Native pixels per screen pixel, to find the source of the visible part. A 640-wide video
      // shown 1280 wide gives 0.5, so a part starting 100 pixels inside the picture starts at
      // source column 50.
      const double sx = double(nw) / Width(picture), sy = double(nh) / Height(picture);
      RECT source = {LONG((shown.left - picture.left) * sx), LONG((shown.top - picture.top) * sy),
                     LONG((shown.right - picture.left) * sx), LONG((shown.bottom - picture.top) * sy)};
      m_graph->pWC->SetVideoPosition(&source, &shown);
    } else {
      // With nothing visible or no native size, an empty target takes the picture off the window.
      const RECT none = {0, 0, 0, 0};
      m_graph->pWC->SetVideoPosition(nullptr, &none);
    }
    InvalidateRect(&w, FALSE);
  } else if (m_graph->pBV && m_graph->pVW) {
    m_graph->pBV->SetDefaultSourcePosition();
    // Relative to the renderer's own window, which is itself placed by SetWindowPosition below.
    m_graph->pBV->SetDestinationPosition(r.video.left, r.video.top, Width(r.video), Height(r.video));
    // The renderer's window is a child of the video view.
    const RECT inView = Offset(w, -p.view.left, -p.view.top);
    m_graph->pVW->SetWindowPosition(inView.left, inView.top, Width(w), Height(w));
    video_view_.SetVideoRect(inView.left, inView.top, inView.right, inView.bottom);
  }
  // The height check also guards the division for the aspect shown.
  if (showInformation && Height(r.video) > 0) {
    CString text;
    text.Format(L"위치 %.2f %.2f, 줌 %.2f %.2f, AR %.2f", m_posX, m_posY, m_zoomX, m_zoomY,
                double(Width(r.video)) / Height(r.video));
    SetStatusMessage(text);
    ShowOSDMessage(text);
  }
}

void CPlayerMainDlg::RepaintVideo() {
  if (!m_graph->pCAP) return;
  m_graph->pCAP->PaintFrame(true);
  m_graph->pCAP->InvalidateSubtitles(-1);
}

// Black around the picture inside the video area; the renderer paints only the picture.
void CPlayerMainDlg::PaintAroundPicture(HDC dc) {
  if (GetLoadState() != kMediaLoaded || m_graph->pCAP) return;
  RECT area = VideoArea();
  if (m_fFullScreen) GetClientRect(&area);
  // The area minus the picture is filled, so the picture itself is not painted over. With an empty
  // m_rcPicture the whole area turns black.
  HRGN around = ::CreateRectRgnIndirect(&area);
  HRGN picture = ::CreateRectRgnIndirect(&m_rcPicture);
  ::CombineRgn(around, around, picture, RGN_DIFF);
  ::FillRgn(dc, around, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  ::DeleteObject(picture);
  ::DeleteObject(around);
}

double CPlayerMainDlg::GetAutoFitZoom() {
  const SIZE video = ViewVideoDisplaySize();
  if (video.cx <= 0 || video.cy <= 0) return 1.0;
  // The picture may take two thirds of the desktop in each direction, and the smaller factor wins.
  // On 1920 x 1080, a 640 x 480 video gives 720 / 480 = 1.5 by height and 1280 / 640 = 2.0 by
  // width, so 1.5. m_rcDesktop is the size measured in InitViews.
  const double byHeight = Height(m_rcDesktop) * 2.0 / 3.0 / video.cy;
  const double byWidth = Width(m_rcDesktop) * 2.0 / 3.0 / video.cx;
  return byHeight < byWidth ? byHeight : byWidth;
}

// The window sized so that the video view holds the picture at `factor` (-1: the "Focus" choice).
void CPlayerMainDlg::FitWindowToVideoSize(double factor) {
  if (m_fFullScreen || m_fMaximized || IsIconic()) return;
  SIZE video = ViewVideoDisplaySize();
  if (video.cx <= 0 || video.cy <= 0) return;
  if (factor < 0) {
    COrvalonPlayerAppSettings* settings = CurrentAppSettings();
    static const double kFactors[] = {0.5, 1.0, 2.0};
    // Focus 0, 1 and 2 pick half, full and double size, 3 the desktop-based zoom; any other value
    // falls back to full size.
    const int focus = settings ? settings->Focus : 1;
    factor = focus == 3 ? GetAutoFitZoom() : (focus >= 0 && focus < 3 ? kFactors[focus] : 1.0);
  }
  RECT window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  const RECT view = VideoArea();
  // Everything but the picture: frame, panels and the side margins of the picture's rectangle.
  const LONG extraW = Width(window) - Width(view) + 18, extraH = Height(window) - Height(view);
  // A 700 x 500 window whose video view is 680 x 400 has 38 and 100 pixels extra, so a 640 x 360
  // picture at factor 1 asks for 678 x 460. The minimum of the view mode is applied afterwards.
  LONG w = LONG(std::lround(video.cx * factor)) + extraW, h = LONG(std::lround(video.cy * factor)) + extraH;
  const ViewSizeLimits limits = ViewModeSizeLimits(CurrentViewShape());
  if (w < limits.minimum.cx) w = limits.minimum.cx;
  if (h < limits.minimum.cy) h = limits.minimum.cy;
  SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
