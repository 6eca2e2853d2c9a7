/*
 * A list box that draws a check box in front of each row and keeps the check states in a vector of
 * its own. InsertRow and DeleteRow change the list and the vector together, so one index fits
 * both; adding or deleting rows through the base class would shift the states against the rows.
 * DrawRow paints from a DRAWITEMSTRUCT passed in by the caller, and a click on the box flips the
 * state.
 */
#include <dialogs/options/check_list_box.h>

namespace {
constexpr int kBoxWidth = 14;
}

BEGIN_MESSAGE_MAP(CCheckListBox, CListBox)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

int CCheckListBox::AddRow(LPCWSTR text, DWORD_PTR data, int check) { return InsertRow(GetCount(), text, data, check); }

int CCheckListBox::InsertRow(int index, LPCWSTR text, DWORD_PTR data, int check) {
  // The returned row is used from here on, since an index of -1 appends. A negative result is an
  // error, and the vector is then left alone.
  const int row = InsertString(index, text);
  if (row < 0) return row;
  SetItemData(row, data);
  checks_.insert(checks_.begin() + row, check);
  Invalidate();
  return row;
}

void CCheckListBox::DeleteRow(int index) {
  if (index < 0 || index >= static_cast<int>(checks_.size())) return;
  DeleteString(static_cast<UINT>(index));
  checks_.erase(checks_.begin() + index);
}

int CCheckListBox::GetCheck(int index) const {
  return index >= 0 && index < static_cast<int>(checks_.size()) ? checks_[static_cast<size_t>(index)] : 0;
}

void CCheckListBox::SetCheck(int index, int check) {
  if (index < 0 || index >= static_cast<int>(checks_.size())) return;
  checks_[static_cast<size_t>(index)] = check;
  Invalidate();
}

BOOL CCheckListBox::DrawRow(const DRAWITEMSTRUCT* item) {
  // FALSE tells the caller that the item belongs to another control and still needs drawing.
  if (item->hwndItem != m_hWnd) return FALSE;
  RECT row = item->rcItem;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  ::FillRect(item->hDC, &row, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // An empty list that has the focus is drawn with item -1: there is background but no row.
  if (static_cast<int>(item->itemID) < 0) return TRUE;
  RECT box = {row.left + 1, row.top + 1, row.left + kBoxWidth - 1, row.bottom - 1};
  ::DrawFrameControl(item->hDC, &box, DFC_BUTTON,
                     DFCS_BUTTONCHECK | (GetCheck(static_cast<int>(item->itemID)) ? DFCS_CHECKED : 0));
  CString text;
  GetText(static_cast<int>(item->itemID), text);
  RECT text_rect = {row.left + kBoxWidth + 2, row.top, row.right, row.bottom};
  ::SetBkMode(item->hDC, TRANSPARENT);
  ::SetTextColor(item->hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextW(item->hDC, text, -1, &text_rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  return TRUE;
}

void CCheckListBox::OnLButtonDown(UINT, CPoint point) {
  // The list box handles the click first, so selection and focus change as usual before the box is
  // tested.
  Default();
  const DWORD hit = static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y)));
  const int row = LOWORD(hit);
  // The low word is the row, and a nonzero high word means the point missed. Only the leftmost 14
  // pixels flip the box; a click on the text just selects. SetCheck ignores a row that does not
  // exist.
  if (HIWORD(hit) == 0 && point.x < kBoxWidth) SetCheck(row, GetCheck(row) ? 0 : 1);
}
