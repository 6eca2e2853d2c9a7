// A report list with a tooltip per cell and in-place editing asked of its owner, and an edit box for
// up to eight hexadecimal digits.
#pragma once

#include <afx.h>

#include <commctrl.h>

constexpr int kListStartEdit = -99;  // the private notification: start editing this cell now

class CPlayerListCtrl : public CWnd {
 public:
  explicit CPlayerListCtrl(int editDelay) : m_editDelay(editDelay) {}

  // Row and column recoverable; 0 is never used.
  static UINT_PTR ToolId(int row, int column) { return ((row * 1024) | (column & 0x3FF)) + 1; }
  // The cell under the point with its tool filled in; -1 when none.
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOW* tool) const;
  BOOL IsChanged() const { return m_changed; }
  int GetSelectedRow() const { return m_row; }

 protected:
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  bool HitCell(CPoint point, int* row, int* column) const;
  LRESULT NotifyParent(int code, int row, int column);

  int m_row = -1;
  int m_column = 0;
  int m_editDelay;
  BOOL m_changed = FALSE;
};

class CHexEdit : public CEdit {
 public:
  bool GetValue(DWORD* value) const;
  DWORD SetValue(DWORD value);

 protected:
  void OnChar(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

// Whether a character may enter the hex edit, from its text length and selection.
bool HexEditAccepts(wchar_t key, int textLength, int selectionStart, int selectionEnd);
