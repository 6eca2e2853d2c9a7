// "필터 선택": picks a registered DirectShow filter, or reads the filters of a filter library file through
// the graph layer's registration capture. After OK the caller takes the records of the result list.
#pragma once

#include <afx.h>
#include <atl.h>
#include <dshow_base.h>

#include <app/settings/filter_override.h>
#include <skin/cmd_ui_dialog.h>

#include <vector>

class CRegFilterChooserDlg : public CCmdUIDialog {
 public:
  explicit CRegFilterChooserDlg(CWnd* parent);
  ~CRegFilterChooserDlg() override;

  // The caller takes the records from the head; those left are deleted with the dialog.
  CList<FilterOverride*, FilterOverride*> m_filters{10};

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnUpdateOK(CCmdUI* ui);
  void OnBrowse();
  void OnListDoubleClick(NMHDR* header, LRESULT* result);
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  DECLARE_MESSAGE_MAP()

 private:
  int SelectedRow() const;
  void Layout(int cx, int cy);

  std::vector<CComPtr<IMoniker>> monikers_;
  CWnd list_;
  SIZE initial_client_{};
  RECT initial_rects_[4]{};
};

// Every filter a library file would register, as records of kind library file (the caller owns them).
// Only a full path is loaded, and only after the graph layer's check that it is a library of this
// architecture; a relative path gives nothing.
std::vector<FilterOverride*> CaptureFilterLibrary(const CString& path);
