// The technical report of one media file, as the media information reader writes it.
#pragma once

#include <afx.h>

class CFileInfoDlg : public CDialog {
 public:
  explicit CFileInfoDlg(CWnd* parent = nullptr) : CDialog(3028, parent) {}

  // Stores the path and builds the report; called before the dialog runs.
  void SetFilePath(const CString& path);
  const CString& GetReport() const { return m_report; }

  BOOL OnInitDialog() override;

 protected:
  void OnOkButton() { EndDialog(IDOK); }
  DECLARE_MESSAGE_MAP()

 private:
  CString m_path;
  CString m_report;
};
