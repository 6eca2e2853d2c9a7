// The save-file dialog of the playlist window: asks before overwriting and refuses a folder that does
// not exist. The caller reads the chosen path and the 1-based index of the chosen filter.
#pragma once

#include <afx.h>

class CSaveTextFileDialog {
 public:
  // `filter` in the "text|pattern|...||" form.
  CSaveTextFileDialog(LPCWSTR defaultExtension, LPCWSTR fileName, LPCWSTR filter, CWnd* parent);
  INT_PTR DoModal();
  CString GetPathName() const { return m_path; }
  int GetFilterIndex() const { return m_filterIndex; }

 private:
  CString m_defaultExtension;
  CString m_fileName;
  CString m_filter;
  CWnd* m_parent;
  CString m_path;
  int m_filterIndex = 1;
};
