// One tooltip window over one control, relayed by the tooltip's own subclassing.
#pragma once

#include <afx.h>

class CSkinToolTip {
 public:
  CSkinToolTip() = default;
  CSkinToolTip(const CSkinToolTip&) = delete;
  CSkinToolTip& operator=(const CSkinToolTip&) = delete;
  ~CSkinToolTip();

  bool Exists() const { return window_ != nullptr; }
  bool Create(HWND owner);
  // Replaces the tool registered under the id.
  bool SetTool(HWND control, UINT_PTR id, const RECT& area, LPCWSTR text);
  void SetRect(HWND control, UINT_PTR id, const RECT& area);
  void Activate(bool active);
  void Hide();
  const CString& Text() const { return text_; }

 private:
  HWND window_ = nullptr;
  CString text_;
};
