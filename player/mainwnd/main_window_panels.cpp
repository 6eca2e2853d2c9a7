/*
 * Creates the skinned panels around the video view and relays calls in both directions. Layout and
 * view mode come down from the main window, while the panels' buttons and sliders come back
 * through the host methods, which mostly forward to main_. Create has to run before the panels
 * have windows; layout, view mode and equaliser calls test m_hWnd and skip a panel that has none.
 */
#include "main_window_panels.h"

#include <app/settings/player_settings.h>
#include <mainwnd/player_main_dlg.h>
#include <skin/skin_files.h>

void MainWindowPanels::Create() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CString skin = DefaultSkinFolder();
  title_.Create(main_, this, settings, skin);
  full_screen_title_.Create(main_, this, settings, skin);
  full_screen_title_.ShowWindow(SW_HIDE);
  bar_.Create(main_, this, settings, skin);
  eq_.Create(main_, this, settings, skin);
  title_.SetTitle(L"OrvalonPlayer");
  full_screen_title_.SetTitle(L"OrvalonPlayer");
  title_.ShowWindow(SW_SHOW);
  bar_.ShowWindow(SW_SHOW);
  bar_.ApplyViewMode();
  // SWP_NOMOVE makes the two zeros meaningless: only the 420 by 340 size is applied.
  main_->SetWindowPos(nullptr, 0, 0, 420, 340, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindowPanels::Layout(const ViewLayout& layout) {
  auto place = [](CWnd& panel, const RECT& r) {
    if (!panel.m_hWnd) return;
    if (r.right > r.left) panel.MoveWindow(&r, TRUE);
  };
  place(title_, layout.title);
  // With keepBar set the bar stays where it is and layout.bar is not read.
  if (!layout.keepBar) place(bar_, layout.bar);
}

void MainWindowPanels::ApplyViewMode() {
  if (title_.m_hWnd) title_.ApplyViewMode();
  if (full_screen_title_.m_hWnd) full_screen_title_.ApplyViewMode();
  if (bar_.m_hWnd) bar_.ApplyViewMode();
}

void MainWindowPanels::ShowEqualizer(bool show) {
  // Command 839 is a toggle, so it is sent only when the wanted state differs from the visible
  // one; asking to show a panel already on screen does nothing.
  if (eq_.m_hWnd && show != (::IsWindowVisible(eq_.m_hWnd) != FALSE)) OnCommand(839);
}

void MainWindowPanels::SetViewMode(int mode, bool) { main_->SetViewMode(static_cast<PlayerViewMode>(mode), true); }

bool MainWindowPanels::OnCommand(UINT id) {
  switch (id) {
    case 36005: main_->ShowWindow(SW_MINIMIZE); return true;
    case 36006: main_->ToggleWorkAreaMaximize(); return true;
    case 839:
      if (eq_.m_hWnd) {
        bool show = !::IsWindowVisible(eq_.m_hWnd);
        if (COrvalonPlayerAppSettings* settings = CurrentAppSettings()) settings->ShowEQ = show;
        if (show) {
          RECT r;
          main_->GetWindowRect(&r);
          // Puts the panel's top left corner at the window's bottom left, worked out anew at each
          // showing because the window may have moved since.
          eq_.SetWindowPos(nullptr, r.left, r.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        eq_.ShowWindow(show ? SW_SHOW : SW_HIDE);
      }
      return true;
    default: return false;
  }
}

int MainWindowPanels::GetViewMode() { return main_->GetViewMode(); }
bool MainWindowPanels::IsFullScreenOrMaximized() { return main_->IsFullScreen() || main_->IsWorkAreaMaximized(); }
void MainWindowPanels::SetStatusMessage(const CString& text) { bar_.SetStatusText(text); }
int MainWindowPanels::GetPlaybackSource() { return main_->GetPlaybackSource(); }
void MainWindowPanels::SetMute(bool muted) { main_->SetMute(muted); }
void MainWindowPanels::ApplyVolume() { main_->ApplyVolume(); }
void MainWindowPanels::ApplyEqualizer() { main_->ApplyEqualizer(); }
void MainWindowPanels::SetBalance() {
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // Without settings the balance falls back to 0.
  main_->SetBalance(settings ? settings->BalVal : 0);
}
