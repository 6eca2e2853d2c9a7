#include "main_window_panels.h"

#include <app/settings/player_settings.h>
#include <mainwnd/player_main_dlg.h>
#include <skin/skin_files.h>

namespace {
constexpr int kTitleHeight = 30;
constexpr int kBarHeight = 95;
}  // namespace

void MainWindowPanels::Create() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CString skin = DefaultSkinFolder();
  title_.Create(main_, this, settings, skin);
  bar_.Create(main_, this, settings, skin);
  eq_.Create(main_, this, settings, skin);
  title_.SetTitle(L"OrvalonPlayer");
  title_.ShowWindow(SW_SHOW);
  bar_.ShowWindow(SW_SHOW);
  bar_.ApplyViewMode();
  main_->SetWindowPos(nullptr, 0, 0, 420, 340, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client;
  main_->GetClientRect(&client);
  Layout(client.right, client.bottom);
}

void MainWindowPanels::Layout(int width, int height) {
  if (title_.m_hWnd) title_.MoveWindow(0, 0, width, kTitleHeight, TRUE);
  if (bar_.m_hWnd) bar_.MoveWindow(0, height - kBarHeight, width, kBarHeight, TRUE);
}

RECT MainWindowPanels::VideoArea(int width, int height) {
  return {0, kTitleHeight, width, height > kTitleHeight + kBarHeight ? height - kBarHeight : kTitleHeight};
}

bool MainWindowPanels::OnCommand(UINT id) {
  switch (id) {
    case 36005: main_->ShowWindow(SW_MINIMIZE); return true;
    case 36006:
      main_->ShowWindow(::IsZoomed(main_->m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
      title_.SetMaximized(::IsZoomed(main_->m_hWnd));
      return true;
    case 839:
      if (eq_.m_hWnd) {
        bool show = !::IsWindowVisible(eq_.m_hWnd);
        if (show) {
          RECT r;
          main_->GetWindowRect(&r);
          eq_.SetWindowPos(nullptr, r.left, r.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        eq_.ShowWindow(show ? SW_SHOW : SW_HIDE);
      }
      return true;
    default: return false;
  }
}

int MainWindowPanels::GetViewMode() { return main_->GetViewMode(); }
bool MainWindowPanels::IsFullScreenOrMaximized() { return ::IsZoomed(main_->m_hWnd) != FALSE; }
void MainWindowPanels::SetStatusMessage(const CString& text) { bar_.SetStatusText(text); }
void MainWindowPanels::SetMute(bool muted) { main_->SetMute(muted); }
void MainWindowPanels::ApplyVolume() { main_->ApplyVolume(); }
void MainWindowPanels::ApplyEqualizer() { main_->ApplyEqualizer(); }
void MainWindowPanels::SetBalance() {
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  main_->SetBalance(settings ? settings->BalVal : 0);
}
