// Thin wrappers of the system's controls; attach them to dialog controls by id (SubclassDlgItem or
// DDX_Control).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <afx_wnd.h>

// Turns method calls into window messages for static, button, edit, list box, combo box, slider
// and progress controls. These classes add no fields: content, selection and range live in the
// system control, and results are the SendMessage return values cast to the expected type. An
// object must therefore be attached to a window before its methods are of use. Failures come back
// as the control's own codes, such as LB_ERR or CB_ERR (-1), and not as exceptions.
class CStatic : public CWnd {
 public:
  // Returns the handle of the image shown before, or null if there was none, so the caller can
  // decide whether to release it.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
};

class CButton : public CWnd {
 public:
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  // Combines the check state with flags for pushed, focus and the like, so test it with a mask;
  // GetCheck gives the check state alone.
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
  // Button styles are in the low 16 bits of the window style, and the general WS_ bits are above
  // them. A style of 0x50010003 gives 0x0003.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
};

class CEdit : public CWnd {
 public:
  void SetSel(int start, int end, BOOL no_scroll = FALSE) {
    // A range of 0 to -1 selects all the text, and a start of -1 removes the selection.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    // EM_SETSEL does not scroll by itself; without this message the new selection can stay out of
    // view.
    if (!no_scroll) SendMessage(EM_SCROLLCARET);
  }
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    // The positions are read through pointers because the message's return value packs them into
    // 16 bits each. Both are equal when nothing is selected.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
  }
  void ReplaceSel(LPCWSTR text, BOOL can_undo = FALSE) {
    // With no selection, the text is inserted at the caret.
    SendMessage(EM_REPLACESEL, can_undo, reinterpret_cast<LPARAM>(text));
  }
  // Limits what the user can type, not text set by the program; 0 selects the control's largest
  // limit.
  void SetLimitText(UINT max) { SendMessage(EM_SETLIMITTEXT, max); }
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  BOOL SetReadOnly(BOOL read_only = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, read_only)); }
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
};

class CListBox : public CWnd {
 public:
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  // Gives LB_ERR (-1) when nothing is selected, so check it before using it as an index.
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  // An index of -1 clears the selection; the message then returns LB_ERR although nothing failed.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
  // In a sorted list box the text goes to its sorted place, so use the returned index for
  // SetItemData instead of assuming the end.
  int AddString(LPCWSTR text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  // Inserts at the given index without sorting; -1 appends.
  int InsertString(int index, LPCWSTR text) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  // Returns the number of items left. Later items move down by one, so delete several from the
  // highest index to the lowest.
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(LB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  void GetText(int index, CString& text) const;
  // LB_ERR is also the failure result, so stored data of -1 cannot be told from an error.
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
};

class CComboBox : public CWnd {
 public:
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }
  int AddString(LPCWSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
  int InsertString(int index, LPCWSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
  }
  int DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  void GetLBText(int index, CString& text) const;
  // Compares whole strings without regard to case. The search begins after `start` and wraps
  // around to the top; -1 searches from the first item.
  int FindStringExact(int start, LPCWSTR text) const {
    return static_cast<int>(
        SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
  }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
  }
};

class CSliderCtrl : public CWnd {
 public:
  int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
  void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
  void SetRange(int low, int high, BOOL redraw = FALSE) {
    // The minimum is set without a redraw, so the slider repaints at most once, when the maximum
    // follows.
    SendMessage(TBM_SETRANGEMIN, FALSE, low);
    SendMessage(TBM_SETRANGEMAX, redraw, high);
  }
  int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
  int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
  // Has an effect only on a slider created with TBS_AUTOTICKS.
  void SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(frequency)); }
  int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
};

class CProgressCtrl : public CWnd {
 public:
  // Takes full 32-bit limits, where the older PBM_SETRANGE has only 16 bits for each.
  void SetRange32(int low, int high) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
  // Returns the previous position, not the new one.
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};
