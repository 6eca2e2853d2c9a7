// The section-skip dialog: whether playback skips seconds at the start of each item and stops seconds
// before its end. Modal; it edits the values through the interface it is given.
#pragma once

#include <afx.h>

class ISectionSkipValues {
 public:
  virtual ~ISectionSkipValues() = default;
  virtual void GetSectionSkipFlags(bool* enabled, bool* skipStart, bool* skipEnd) = 0;
  virtual void SetSectionSkipFlags(bool enabled, bool skipStart, bool skipEnd) = 0;
  virtual void GetSectionSkipTimes(LONGLONG* startSeconds, LONGLONG* endSeconds) = 0;
  virtual void SetSectionSkipTimes(LONGLONG startSeconds, LONGLONG endSeconds) = 0;
};

class CPlaySkipDlg : public CDialog {
 public:
  explicit CPlaySkipDlg(ISectionSkipValues& values);

  LONGLONG m_startSeconds = 0;
  CEdit m_startEdit;
  CWnd m_startSpin;
  LONGLONG m_endSeconds = 0;
  CEdit m_endEdit;
  CWnd m_endSpin;
  CButton m_enabled;
  CButton m_skipStart;
  CButton m_skipEnd;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnEnabledClicked();
  void OnSkipStartClicked();
  void OnSkipEndClicked();

  DECLARE_MESSAGE_MAP()

 private:
  ISectionSkipValues& values_;
};
