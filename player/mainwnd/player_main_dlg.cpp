#include "player_main_dlg.h"

#include <jregistry.h>
#include <kor_resource_ids.h>

namespace {
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
}

BEGIN_MESSAGE_MAP(CPlayerMainDlg, CDialog)
ON_WM_CLOSE()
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
  return TRUE;
}

void CPlayerMainDlg::OnClose() {
  DestroyWindow();
}
