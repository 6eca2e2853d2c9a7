/*
 * Turns clicks on a report list into in-place cell edits, and adds a cell hit test for tooltips
 * and an edit box for hexadecimal values. The first click on a row selects it and stores the cell
 * in m_row and m_column; a second click on that row asks the parent, and a nonzero reply leads to
 * kListStartEdit, at once or when timer 1 runs out. A later click or a double click withdraws the
 * waiting edit. Commands from the editing controls set m_changed and size the dropped list.
 */
#include <skin/player_list_ctrl.h>

#include <cstdio>

BEGIN_MESSAGE_MAP(CPlayerListCtrl, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_TIMER()
END_MESSAGE_MAP()

bool CPlayerListCtrl::HitCell(CPoint point, int* row, int* column) const {
  // A point off the rows gives iItem -1, so both outputs are written even when the result is
  // false.
  LVHITTESTINFO hit{};
  hit.pt = point;
  SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  *row = hit.iItem;
  *column = hit.iSubItem;
  return hit.iItem >= 0;
}

LRESULT CPlayerListCtrl::NotifyParent(int code, int row, int column) {
  // mask stays 0 because the row and column are the whole message; without a parent the reply is
  // 0, which reads as a refusal.
  NMLVDISPINFOW info{};
  info.hdr.hwndFrom = m_hWnd;
  info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  info.hdr.code = static_cast<UINT>(code);
  info.item.mask = 0;
  info.item.iItem = row;
  info.item.iSubItem = column;
  HWND parent = ::GetParent(m_hWnd);
  return parent ? ::SendMessageW(parent, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info)) : 0;
}

void CPlayerListCtrl::OnLButtonDown(UINT, CPoint point) {
  Default();
  if (::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
  KillTimer(1);
  int row = -1, column = 0;
  if (!HitCell(point, &row, &column)) {
    // Forgets the row, so the next click on it counts as a first click again.
    m_row = -1;
    return;
  }
  if (row == m_row) {
    m_column = column;
    if (NotifyParent(LVN_BEGINLABELEDITW, row, column)) {
      if (m_editDelay <= 0)
        NotifyParent(kListStartEdit, row, column);
      else
        SetTimer(1, static_cast<UINT>(m_editDelay), nullptr);
    }
    return;
  }
  m_row = row;
  m_column = column;
  LVITEMW item{};
  item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void CPlayerListCtrl::OnTimer(UINT_PTR id) {
  if (id != 1) return;
  KillTimer(1);
  // The focus may have moved to another row during the delay; the edit then lapses.
  bool focused = m_row >= 0 && (SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(m_row), LVIS_FOCUSED) & LVIS_FOCUSED);
  if (focused && m_column >= 0) NotifyParent(kListStartEdit, m_row, m_column);
}

void CPlayerListCtrl::OnLButtonDblClk(UINT, CPoint) {
  // A double click never starts an edit.
  KillTimer(1);
  Default();
}

BOOL CPlayerListCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam), code = HIWORD(wParam);
  if ((id == 11060 && code == EN_CHANGE) || (id == 11000 && code == CBN_SELENDOK)) m_changed = TRUE;
  if (id == 11160 && code == 1) {
    m_changed = TRUE;
    ::SetFocus(m_hWnd);
  }
  if (id == 11000 && code == CBN_DROPDOWN && m_row >= 0) {
    HWND combo = reinterpret_cast<HWND>(lParam);
    // LVM_GETITEMRECT takes the wanted part, LVIR_BOUNDS, in left and overwrites it with the
    // answer.
    RECT bounds{LVIR_BOUNDS, 0, 0, 0}, placed;
    SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(m_row), reinterpret_cast<LPARAM>(&bounds));
    ::GetWindowRect(combo, &placed);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
    // A combo box's window height includes its dropped list: a row 18 high and 5 entries give 18 +
    // 50 = 68.
    int entries = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    ::MoveWindow(combo, placed.left, placed.top, placed.right - placed.left,
                 bounds.bottom - bounds.top + 10 * entries, TRUE);
  }
  return CWnd::OnCommand(wParam, lParam);
}

INT_PTR CPlayerListCtrl::OnToolHitTest(CPoint point, TOOLINFOW* tool) const {
  int row = -1, column = 0;
  if (!HitCell(point, &row, &column)) return -1;
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
  HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  int columns = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  int left = bounds.left;
  // Starting at bounds.left takes horizontal scrolling into account: widths 100 and 60 put column
  // 2 at bounds.left + 160.
  for (int c = 0; c < column && c < columns; ++c) left += static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, c));
  int width = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, column));
  UINT_PTR id = ToolId(row, column);
  if (tool) {
    tool->hwnd = m_hWnd;
    tool->uId = id;
    tool->rect = RECT{left, bounds.top, left + width, bounds.bottom};
    tool->lpszText = LPSTR_TEXTCALLBACKW;
  }
  return static_cast<INT_PTR>(id);
}

BEGIN_MESSAGE_MAP(CHexEdit, CEdit)
ON_WM_CHAR()
END_MESSAGE_MAP()

bool HexEditAccepts(wchar_t key, int length, int start, int end) {
  bool digit = (key >= L'0' && key <= L'9') || (key >= L'A' && key <= L'F') || (key >= L'a' && key <= L'f');
  if (key == VK_BACK) return start != 0;
  if (!digit) return false;
  // With eight digits present, another passes only by replacing a selection.
  return !(start == end && length >= 8);
}

void CHexEdit::OnChar(UINT key, UINT, UINT) {
  int start = 0, end = 0;
  GetSel(start, end);
  if (HexEditAccepts(static_cast<wchar_t>(key), ::GetWindowTextLengthW(m_hWnd), start, end)) Default();
}

bool CHexEdit::GetValue(DWORD* value) const {
  wchar_t text[64] = {};
  ::GetWindowTextW(m_hWnd, text, 64);
  unsigned read = 0;
  // Empty or non-hexadecimal text fails here and leaves *value untouched.
  if (swscanf(text, L"%x", &read) != 1) return false;
  *value = read;
  return true;
}

DWORD CHexEdit::SetValue(DWORD value) {
  wchar_t text[16];
  // Pads to eight digits, 255 becoming 000000ff.
  swprintf(text, 16, L"%08x", static_cast<unsigned>(value));
  ::SetWindowTextW(m_hWnd, text);
  return value;
}
