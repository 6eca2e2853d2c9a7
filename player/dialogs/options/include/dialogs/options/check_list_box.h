// A list box with a check box before each row's text. The box draws its rows when its parent hands it
// WM_DRAWITEM; a click on a row's check box toggles it.
#pragma once

#include <afx.h>

#include <vector>

class CCheckListBox : public CListBox {
 public:
  int AddRow(LPCWSTR text, DWORD_PTR data, int check);
  int InsertRow(int index, LPCWSTR text, DWORD_PTR data, int check);
  void DeleteRow(int index);
  int GetCheck(int index) const;
  void SetCheck(int index, int check);
  // TRUE when the item belonged to this box and was drawn.
  BOOL DrawRow(const DRAWITEMSTRUCT* item);

 protected:
  void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<int> checks_;
};
