#include <mainwnd/player_main_dlg.h>

#include <app/crash/crash_alert_sequence.h>
#include <app/core/jregistry.h>
#include <kor_resource_ids.h>
#include <app/settings/player_settings.h>

#include "instance_copy_data_reader.h"
#include "main_window_panels.h"

namespace {
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
}

BEGIN_MESSAGE_MAP(CPlayerMainDlg, CDialog)
ON_WM_CLOSE()
ON_WM_COPYDATA()
ON_WM_SIZE()
END_MESSAGE_MAP()

CPlayerMainDlg::CPlayerMainDlg() : CDialog(IDD_PLAYER_MAIN) {}

CPlayerMainDlg::~CPlayerMainDlg() {
  if (m_hWnd) DestroyWindow();
}

CPlayerMainDlg* CPlayerMainDlg::GetInstance() {
  static CPlayerMainDlg instance;
  return &instance;
}

CPlayerMainDlg* CPlayerMainDlg::CreatePlayerMainWindow(PlayerViewMode mode) {
  view_mode_ = mode;
  if (m_hWnd || !Create(IDD_PLAYER_MAIN, CWnd::GetDesktopWindow())) return nullptr;
  RecordWindowHandle();
  return this;
}

// Later instances find the running window through this value; section and value names come from the
// resource library.
void CPlayerMainDlg::RecordWindowHandle() {
  CString section, name;
  section.LoadString(IDS_CFG_SECTION);
  name.LoadString(IDS_CFG_WINDOW_HANDLE);
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  registry.WriteDWORD(section, name, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(m_hWnd)));
}

BOOL CPlayerMainDlg::OnInitDialog() {
  CExceptionHandler::RegisterHandler(this);
  panels_ = std::make_unique<MainWindowPanels>(this);
  panels_->Create();
  return TRUE;
}

void CPlayerMainDlg::OnSize(UINT, int cx, int cy) {
  if (panels_) panels_->Layout(cx, cy);
}

BOOL CPlayerMainDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (panels_ && panels_->OnCommand(LOWORD(wParam))) return TRUE;
  return CDialog::OnCommand(wParam, lParam);
}

void CPlayerMainDlg::HandleException(CString, EXCEPTION_POINTERS* pointers) {
  WriteCrashReportsAndShowAlert(pointers);
}

BOOL CPlayerMainDlg::OnCopyData(CWnd*, COPYDATASTRUCT* copy) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CStringList files;
  // With the playlist window, a list that arrives before that window has its handle is refused here too.
  if (!copy || !settings || !ReadInstanceCopyData(*copy, files)) return FALSE;
  settings->SetCommandLineFiles(files);
  ActOnReceivedFiles(ChooseReceivedFilesAction(settings->CommandLineSwitches, copy->dwData));
  return TRUE;
}

// The received files now sit in the settings record; the playlist window and the open routine act on
// them once they exist.
void CPlayerMainDlg::ActOnReceivedFiles(ReceivedFilesAction action) {
  switch (action) {
    case ReceivedFilesAction::kOpenFirstAsDvd:
      // Playlist and open: close what plays, open the first path as a DVD.
      break;
    case ReceivedFilesAction::kReplacePlaylistAndPlay:
      // Playlist and open: close what plays, replace the playlist's items, open the current item.
      break;
    case ReceivedFilesAction::kAddAndShowPlaylist:
      // Playlist: add the files and show the playlist window.
      break;
    case ReceivedFilesAction::kAddAndPlayFirstValid:
      // Playlist and open: close what plays, add the files, make the first valid item current, open it.
      break;
    case ReceivedFilesAction::kOpenFirstAlone:
      // Open: close what plays, open the first file by itself.
      break;
  }
}

void CPlayerMainDlg::OnClose() {
  DestroyWindow();
}
