// The main window's icons, its start-up play and the web pages other parts ask it to show.
#include <app/settings/player_settings.h>
#include <mainwnd/player_main_dlg.h>
#include <mainwnd/web_browser2.h>
#include <mainwnd/transport_rules.h>

#include <shellapi.h>

namespace {
constexpr UINT kProgramIcon = 128;
}

void CPlayerMainDlg::LoadWindowIcons() {
  // Shared icons: the system frees them with the resource library.
  HINSTANCE resources = AfxGetResourceHandle();
  big_icon_ = static_cast<HICON>(::LoadImageW(resources, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 32, 32, LR_SHARED));
  small_icon_ = static_cast<HICON>(::LoadImageW(resources, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, LR_SHARED));
  if (big_icon_) SetIcon(big_icon_, TRUE);
  if (small_icon_) SetIcon(small_icon_, FALSE);
}

void CPlayerMainDlg::StartUpPlay() {
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  if (settings->StartPlayMode == 1) ShowOpenFilesDialog();
  if (settings->StartPlayMode == 2) ResumeLastPlayAtStartUp();
}

void CPlayerMainDlg::ShowOpenFilesDialog() { OpenFiles(true); }
void CPlayerMainDlg::ResumeLastPlayAtStartUp() { RememberOrResumeLastPlay(false); }

// In the player's browser window: only web addresses, never files or other schemes.
void CPlayerMainDlg::OpenWebPage(const CString& address, const CString& post) {
  if (!IsWebAddress(address)) return;
  CWebBrowser2 browser;
  if (!browser.Open(true, true)) return;
  browser.SetToolBar(1);
  browser.SetStatusBar(true);
  browser.Navigate(address, 0, CString(), post);
  if (CWnd* window = browser.GetBrowserWindow()) window->SetForegroundWindow();
}
