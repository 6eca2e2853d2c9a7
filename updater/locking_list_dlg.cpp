/*
 * Fills a modal dialog with the items that keep a file from being replaced, one per line, and
 * shows one of two controls according to the mode.
 */
#include "locking_list_dlg.h"

#include "upgrader_resource.h"

CLockingListDlg::CLockingListDlg(CWnd* owner, LockingListMode mode, const std::vector<CString>& items)
    : CDialog(IDD_LOCKING_LIST, owner), m_mode(mode), m_items(items) {}

BOOL CLockingListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const bool processes = m_mode == LockingListMode::kProcesses;
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LOCKING_PROCESSES), processes ? SW_SHOW : SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_LOCKING_FILES), processes ? SW_HIDE : SW_SHOW);
  CString text;
  // The break goes before each item but the first, leaving no empty last line.
  for (size_t i = 0; i < m_items.size(); ++i) text += (i ? L"\r\n" : L"") + m_items[i];
  ::SetDlgItemTextW(m_hWnd, IDC_LOCKING_LIST, text);
  return TRUE;
}
