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
  // Keeps the tool for a window made by `CreateDeferred`: each tooltip is a top-level window, which
  // takes a millisecond and more to make under Wine, and the panels hold dozens at start-up.
  void DeferTool(HWND control, UINT_PTR id, const RECT& area, LPCWSTR text);
  bool Deferred() const { return !window_ && deferred_control_; }
  // Makes the window of the deferred tool, registers it with its rectangle and activation, and relays
  // `first` (the message that asked for it) so that the tooltip counts its delay from there.
  bool CreateDeferred(const MSG& first);
  void SetRect(HWND control, UINT_PTR id, const RECT& area);
  void Activate(bool active);
  void Hide();
  const CString& Text() const { return text_; }

 private:
  HWND window_ = nullptr;
  CString text_;
  HWND deferred_control_ = nullptr;
  UINT_PTR deferred_id_ = 0;
  RECT deferred_area_{};
  bool active_ = false;
};
