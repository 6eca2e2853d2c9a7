// The modal list of what keeps an installed file from being replaced: the processes that hold it, or
// the file itself when no process was found. "재시도" (IDOK) tests the file again, "취소" stops.
#pragma once

#include <afx_wnd.h>
#include <updater/upgrader_system.h>

#include <vector>

class CLockingListDlg : public CDialog {
 public:
  CLockingListDlg(CWnd* owner, LockingListMode mode, const std::vector<CString>& items);
  BOOL OnInitDialog() override;

 private:
  LockingListMode m_mode;
  std::vector<CString> m_items;
};
