/*
 * Shows the stored file bookmarks in a one-column list and lets the user add, rename, delete and
 * open them. m_entries holds the full entries in stored order, and each row carries its entry's
 * index as item data, so the visible name and the rest of the entry can be joined again. Edits
 * change the control first; Save then reads the rows back, stores them and rebuilds the list so
 * that the indexes match. Additions go through the host, after which the list is reloaded from the
 * settings. The small name editor at the end serves only renaming.
 */
#include <dialogs/bookmark_dlg.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>

BEGIN_MESSAGE_MAP(CBookMarkDlg, CDialog)
ON_COMMAND(11121, &CBookMarkDlg::OnAdd)
ON_COMMAND(32960, &CBookMarkDlg::OnAddFiles)
ON_COMMAND(32961, &CBookMarkDlg::OnAddFolder)
ON_COMMAND(32962, &CBookMarkDlg::OnNothing)
ON_COMMAND(11123, &CBookMarkDlg::OnRename)
ON_COMMAND(11113, &CBookMarkDlg::OnDelete)
ON_COMMAND(11122, &CBookMarkDlg::OnDeleteAll)
ON_COMMAND(11124, &CBookMarkDlg::OnClose)
ON_NOTIFY(NM_DBLCLK, 11180, &CBookMarkDlg::OnDoubleClick)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CString BookmarkName(const CString& entry) {
  // The name is everything before the first semicolon: "clip;120;C:\a.avi" gives "clip". Without a
  // semicolon the whole entry is the name.
  const int semicolon = entry.Find(L';');
  return semicolon >= 0 ? entry.Left(semicolon) : entry;
}

// host may be null; each use checks it first, and the commands that need it then do nothing
// through it.
CBookMarkDlg::CBookMarkDlg(CWnd* parent, IBookmarkHost* host) : CDialog(154, parent), m_host(host) {}

void CBookMarkDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 11180, m_list);
}

BOOL CBookMarkDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  // Only a placeholder, since SyncList sets the real width. The column has to exist before that
  // call.
  column.cx = -1;
  column.pszText = const_cast<LPWSTR>(L"");
  m_list.SendMessage(LVM_INSERTCOLUMNW, 0, LPARAM(&column));
  m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  CurrentAppSettings()->GetBookmarks(kBookmarkFiles, m_entries);
  SyncList(false);
  return TRUE;
}

CString CBookMarkDlg::EntryOfRow(int row) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!m_list.SendMessage(LVM_GETITEMW, 0, LPARAM(&item))) return CString();
  // The lookup goes by item data and not by row number, so it stays right after a deletion:
  // removing row 1 of three leaves rows with the indexes 0 and 2. A missing row or index gives an
  // empty string.
  POSITION pos = m_entries.FindIndex(INT_PTR(item.lParam));
  return pos ? m_entries.GetAt(pos) : CString();
}

// With false, the settings are read and the rows rebuilt; with true, m_entries is rebuilt from the
// rows and nothing is stored. Before the list window exists, neither happens.
void CBookMarkDlg::SyncList(bool fromControl) {
  if (!m_list.GetSafeHwnd()) return;
  if (!fromControl) {
    m_entries.RemoveAll();
    CurrentAppSettings()->GetBookmarks(kBookmarkFiles, m_entries);
    m_list.SendMessage(LVM_DELETEALLITEMS);
    int index = 0;
    for (POSITION pos = m_entries.GetHeadPosition(); pos; ++index) {
      const CString name = BookmarkName(m_entries.GetNext(pos));
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = index;
      item.pszText = const_cast<LPWSTR>(name.GetString());
      item.lParam = index;
      m_list.SendMessage(LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    // Drawing is off while the width is first fitted to the text and then corrected, so the
    // intermediate width is not painted.
    m_list.SendMessage(WM_SETREDRAW, FALSE);
    m_list.SendMessage(LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    CRect client;
    m_list.GetClientRect(&client);
    const int width = int(m_list.SendMessage(LVM_GETCOLUMNWIDTH, 0));
    // The column is at least as wide as the list: text of 120 pixels in a 200-pixel list gives
    // 200, text of 300 gives 300.
    m_list.SendMessage(LVM_SETCOLUMNWIDTH, 0, width > client.Width() ? width : client.Width());
    m_list.SendMessage(WM_SETREDRAW, TRUE);
    return;
  }
  // Collected separately because EntryOfRow still reads m_entries through the old indexes;
  // clearing it first would lose every start and path.
  CStringList rebuilt;
  const int rows = int(m_list.SendMessage(LVM_GETITEMCOUNT));
  for (int row = 0; row < rows; ++row) {
    wchar_t text[1024] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 1024;
    m_list.SendMessage(LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    CString name(text);
    // A semicolon in a name would shift the fields after it. A row renamed to "a;b" whose entry
    // was "x;0;p" becomes "ab;0;p".
    name.Replace(L";", L"");
    const CString entry = EntryOfRow(row);
    const int semicolon = entry.Find(L';');
    // An entry without a start and path keeps only its name.
    rebuilt.AddTail(semicolon >= 0 ? name + entry.Mid(semicolon) : name);
  }
  // From here on the item data may no longer match m_entries until SyncList(false) renumbers the
  // rows.
  m_entries.RemoveAll();
  m_entries.AddTail(&rebuilt);
}

// The order matters: the rows must be read before the reload, which discards them and takes what
// the settings hold.
void CBookMarkDlg::Save() {
  SyncList(true);
  CurrentAppSettings()->SetBookmarks(kBookmarkFiles, m_entries);
  SyncList(false);
}

void CBookMarkDlg::OnAdd() {
  CMenu menu;
  if (!menu.LoadMenu(153)) return;
  // The position is zero-based, so this is the fifth submenu. The popup is tracked without
  // TPM_RETURNCMD, so the choice arrives at this dialog as a WM_COMMAND for the message map.
  const HMENU add = menu.GetSubMenuHandle(4);
  if (!add) return;
  CPoint cursor;
  GetCursorPos(&cursor);
  ::TrackPopupMenu(add, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
}

void CBookMarkDlg::OnAddFiles() {
  if (m_host) m_host->AddFilesToFavourites();
  SyncList(false);
}

void CBookMarkDlg::OnAddFolder() {
  if (m_host) m_host->AddFolderToFavourites();
  SyncList(false);
}

// Cancelling returns the name passed in, because the editor copies its text into m_name on OK and
// MFC's cancel does not read the control.
CString CBookMarkDlg::AskName(const CString& name) {
  CBookmarkItemDlg editor(this);
  editor.m_name = name;
  editor.DoModal();
  return editor.m_name;
}

void CBookMarkDlg::OnRename() {
  const int row = int(m_list.SendMessage(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  if (row < 0 || row >= int(m_list.SendMessage(LVM_GETITEMCOUNT))) return;
  const CString name = BookmarkName(EntryOfRow(row));
  if (name.IsEmpty()) return;
  const CString renamed = AskName(name);
  // An empty answer keeps the old text, though the list is still saved and rebuilt.
  if (!renamed.IsEmpty()) {
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = const_cast<LPWSTR>(renamed.GetString());
    m_list.SendMessage(LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&item));
  }
  Save();
}

void CBookMarkDlg::OnDelete() {
  const int row = int(m_list.SendMessage(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  const int rows = int(m_list.SendMessage(LVM_GETITEMCOUNT));
  int next = -1;
  if (row >= 0 && row < rows) {
    m_list.SendMessage(LVM_DELETEITEM, WPARAM(row));
    const int left = rows - 1;
    // Keeps the same position, or the new last row when the end was reached. With five rows,
    // deleting row 1 selects 1 and deleting row 4 selects 3; deleting the only row gives -1 and no
    // selection.
    next = row < left - 1 ? row : left - 1;
  }
  Save();
  // The rows are rebuilt from what was stored; the selection goes where the deleted row was.
  if (next >= 0) {
    // Done after Save, since its rebuild replaces all rows and with them any selection.
    m_list.SendMessage(LVM_SETSELECTIONMARK, 0, next);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    m_list.SendMessage(LVM_SETITEMSTATE, WPARAM(next), LPARAM(&state));
  }
}

void CBookMarkDlg::OnDeleteAll() {
  m_list.SendMessage(LVM_DELETEALLITEMS);
  // With no rows left, this stores an empty list.
  Save();
}

// Hides the window instead of ending the dialog, so its controls and entries stay alive.
void CBookMarkDlg::OnClose() { ShowWindow(SW_HIDE); }

void CBookMarkDlg::OnDoubleClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
  // A double click on the blank area reports item -1.
  if (click->iItem < 0 || click->iSubItem < 0) return;
  const CString entry = EntryOfRow(click->iItem);
  if (!entry.IsEmpty() && m_host) m_host->OpenFavourite(entry);
}

int CBookMarkDlg::TrackPlayMenu(bool enabled, CPoint screen) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED | MF_DISABLED), 1,
              L"재생                 Enter");
  // TPM_RETURNCMD hands back the chosen id directly, 1 for the play item and 0 when the menu is
  // dismissed, without sending a WM_COMMAND.
  const int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD, screen.x, screen.y, 0, m_hWnd, nullptr));
  DestroyMenu(menu);
  return chosen;
}

void CBookMarkDlg::OnContextMenu(CWnd*, CPoint screen) {
  LVHITTESTINFO hit{};
  hit.pt = screen;
  // The hit test expects coordinates relative to the list, while the message delivers screen
  // coordinates. Off a row the menu still appears, with its item greyed.
  m_list.ScreenToClient(&hit.pt);
  m_list.SendMessage(LVM_SUBITEMHITTEST, 0, LPARAM(&hit));
  if (TrackPlayMenu((hit.flags & LVHT_ONITEM) != 0, screen) != 1 || hit.iItem < 0) return;
  const CString entry = EntryOfRow(hit.iItem);
  if (!entry.IsEmpty() && m_host) m_host->OpenFavourite(entry);
}

BOOL CBookMarkDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // For WM_DRAWITEM wParam is the control's id, so drawing for other controls still reaches the
  // base class.
  if (message == WM_DRAWITEM && wParam == 11180) {
    DrawRow(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return TRUE;
  }
  return CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CBookMarkDlg::DrawRow(const DRAWITEMSTRUCT* draw) {
  const HDC dc = draw->hDC;
  RECT rect = draw->rcItem;
  // Asks the list itself for the selection instead of relying on the state in the draw record.
  const bool selected = (m_list.SendMessage(LVM_GETITEMSTATE, draw->itemID, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  if (selected) {
    HBRUSH brush = CreateSolidBrush(0x6A240A);
    FillRect(dc, &rect, brush);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
    SetTextColor(dc, 0xFFFFFF);
  } else {
    // This brush belongs to the system and is not deleted, unlike the one created above.
    FillRect(dc, &rect, GetSysColorBrush(COLOR_WINDOW));
    SetTextColor(dc, 0x000000);
  }
  wchar_t text[1024] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = text;
  item.cchTextMax = 1024;
  m_list.SendMessage(LVM_GETITEMTEXTW, draw->itemID, LPARAM(&item));
  const int length = int(wcslen(text));
  SIZE size{};
  GetTextExtentPoint32W(dc, text, length, &size);
  SetBkMode(dc, TRANSPARENT);
  // Centres the text vertically: a row from 0 to 20 with text 14 high starts at 3.
  TextOutW(dc, rect.left + 3, (rect.top + rect.bottom - size.cy) / 2, text, length);
}

void CBookmarkItemDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, 11060, m_name);
}

BOOL CBookmarkItemDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(11060, m_name);
  return TRUE;
}

void CBookmarkItemDlg::OnOK() {
  // Reads the control before EndDialog, so AskName finds the new text in m_name once DoModal
  // returns.
  GetDlgItemText(11060, m_name);
  EndDialog(IDOK);
}
