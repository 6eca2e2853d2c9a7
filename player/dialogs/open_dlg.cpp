/*
 * Lets the user pick an address from the .asx lists in the urls folder beside the program, or type
 * one. OnInitDialog fills the combo box with the list files, ReadAddressFile loads the chosen one
 * into m_addresses, and FillAddressList shows it as rows. Selecting a row copies its address to
 * the edit box, and OnOK builds m_result from the text found there. Combo entries and rows carry
 * POSITION values into m_filePaths and m_addresses, so a change to either list calls for refilling
 * its control.
 */
#include <dialogs/open_dlg.h>

#include <afx_ddx.h>
#include <playlist/playlist_files.h>
#include <shellapi.h>

BEGIN_MESSAGE_MAP(COpenDlg, CDialog)
ON_COMMAND(1085, &COpenDlg::OnOpenFolder)
ON_CBN_SELCHANGE(1000, &COpenDlg::OnAddressFileChange)
ON_NOTIFY(LVN_ITEMCHANGED, COpenDlg::kAddressListId, &COpenDlg::OnAddressItemChanged)
ON_NOTIFY(NM_DBLCLK, COpenDlg::kAddressListId, &COpenDlg::OnAddressDoubleClick)
END_MESSAGE_MAP()

namespace {

// Gives the folder without a closing backslash, C:\A for C:\A\p.exe, so callers add their own.
CString ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  CString folder(path);
  const int slash = folder.ReverseFind(L'\\');
  return slash >= 0 ? folder.Left(slash) : folder;
}

// GetHead must not be called on an empty list, so an item without files gives an empty address.
CString FirstFile(const CPlaylistItem& item) { return item.m_fns.IsEmpty() ? CString() : item.m_fns.GetHead(); }

}  // namespace

COpenDlg::COpenDlg(CWnd* parent) : CDialog(10000, parent), m_list(0) {
  m_addressFolder = ProgramFolder() + L"\\urls";
}

void COpenDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1002, m_address);
  DDX_Control(dx, 1000, m_addressFiles);
}

BOOL COpenDlg::OnInitDialog() {
  // The base class runs DoDataExchange, which attaches the combo and edit boxes. The code below
  // uses them and has to come after it.
  CDialog::OnInitDialog();
  CRect client;
  GetClientRect(&client);
  m_list.CreateEx(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                  WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_AUTOARRANGE | LVS_NOSORTHEADER | WS_TABSTOP |
                      WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  8, 100, client.Width() - 16, client.Height() - 180, m_hWnd, HMENU(INT_PTR(kAddressListId)));
  m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  CRect listClient;
  m_list.GetClientRect(&listClient);
  // The columns take 19 of 20 units: a width of 400 gives 100 and 280 and leaves 20 free, room for
  // a scroll bar.
  const int unit = listClient.Width() / 20;
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = const_cast<LPWSTR>(L"이름");
  column.cx = 5 * unit;
  m_list.SendMessage(LVM_INSERTCOLUMNW, 0, LPARAM(&column));
  column.pszText = const_cast<LPWSTR>(L"주소");
  column.cx = 14 * unit;
  m_list.SendMessage(LVM_INSERTCOLUMNW, 1, LPARAM(&column));

  m_filePaths.RemoveAll();
  CStringList found;
  ScanFolder(m_addressFolder, false, false, L".asx;", found);
  m_addressFiles.ResetContent();
  for (POSITION pos = found.GetHeadPosition(); pos;) {
    const CString& path = found.GetNext(pos);
    // The position stays valid until its element is removed. Kept as item data, it finds the path
    // even if the combo box sorts its entries, which is also why the row comes from AddString.
    POSITION entry = m_filePaths.AddTail(path);
    const int slash = path.ReverseFind(L'\\');
    const int row = m_addressFiles.AddString(path.Mid(slash + 1));
    m_addressFiles.SetItemData(row, DWORD_PTR(entry));
  }
  if (m_addressFiles.GetCount() > 0) {
    m_addressFiles.SetCurSel(0);
    // SetCurSel sends no CBN_SELCHANGE, so the first file has to be read here.
    ReadAddressFile(m_filePaths.GetAt(POSITION(m_addressFiles.GetItemData(0))));
  }
  return TRUE;
}

// Until FillAddressList has run, the rows still hold positions of the cleared list, so nothing may
// look them up in between.
void COpenDlg::ReadAddressFile(const CString& path) {
  m_addresses.Clear();
  ReadASXPlaylist(path, m_addresses);
  FillAddressList();
}

void COpenDlg::FillAddressList() {
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  m_list.SendMessage(LVM_DELETEALLITEMS);
  int row = 0;
  for (POSITION pos = m_addresses.GetHeadPosition(); pos; ++row) {
    // GetNext moves pos on, so the position of this item is saved first for the row's lParam.
    POSITION at = pos;
    const CPlaylistItem& item = m_addresses.GetNext(pos);
    LVITEMW entry{};
    entry.mask = LVIF_TEXT | LVIF_PARAM;
    entry.iItem = row;
    entry.pszText = const_cast<LPWSTR>(item.m_label.GetString());
    entry.lParam = LPARAM(at);
    const int index = int(m_list.SendMessage(LVM_INSERTITEMW, 0, LPARAM(&entry)));
    const CString address = FirstFile(item);
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(address.GetString());
    m_list.SendMessage(LVM_SETITEMTEXTW, WPARAM(index), LPARAM(&sub));
  }
  m_list.SendMessage(WM_SETREDRAW, TRUE);
}

// Reads the address back from the second column; up to 2047 characters fit beside the closing
// zero.
CString COpenDlg::RowAddress(int row) const {
  wchar_t text[2048] = {};
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = text;
  sub.cchTextMax = 2048;
  m_list.SendMessage(LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&sub));
  return CString(text);
}

void COpenDlg::OnAddressFileChange() {
  const int row = m_addressFiles.GetCurSel();
  if (row < 0) return;
  const DWORD_PTR data = m_addressFiles.GetItemData(row);
  if (!data || data == DWORD_PTR(CB_ERR)) return;
  // Empties the edit box so that OK cannot confirm an address of the list shown before.
  m_address.SetWindowText(L"");
  ReadAddressFile(m_filePaths.GetAt(POSITION(data)));
}

void COpenDlg::OnAddressItemChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  // The notification also comes when a row loses its selection, so the control is asked which row
  // is selected now; -1 means none.
  const int row = int(m_list.SendMessage(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  if (row < 0) return;
  LVITEMW entry{};
  entry.mask = LVIF_PARAM;
  entry.iItem = row;
  m_list.SendMessage(LVM_GETITEMW, 0, LPARAM(&entry));
  if (POSITION pos = POSITION(entry.lParam)) m_result = m_addresses.GetAt(pos);
  m_address.SetWindowText(RowAddress(row));
}

void COpenDlg::OnAddressDoubleClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
  // A double click beside the rows arrives with -1.
  if (row < 0) return;
  m_address.SetWindowText(RowAddress(row));
  OnOK();
}

// The text decides, not the selected row. A text equal to a file name of some item takes that
// whole item; any other text becomes a new item with this single name. An empty text still closes
// with IDOK but leaves no file names, so callers must check for that.
void COpenDlg::OnOK() {
  CString text;
  m_address.GetWindowText(text);
  if (text.IsEmpty()) {
    m_result.m_fns.RemoveAll();
  } else {
    bool found = false;
    for (POSITION pos = m_addresses.GetHeadPosition(); pos && !found;) {
      const CPlaylistItem& item = m_addresses.GetNext(pos);
      for (POSITION name = item.m_fns.GetHeadPosition(); name && !found;)
        if (item.m_fns.GetNext(name) == text) {
          m_result = item;
          found = true;
        }
    }
    if (!found) {
      m_result = CPlaylistItem();
      m_result.m_fns.AddTail(text);
    }
  }
  EndDialog(IDOK);
}

void COpenDlg::OnOpenFolder() {
  if (m_addressFolder.IsEmpty() || GetFileAttributesW(m_addressFolder) == INVALID_FILE_ATTRIBUTES) return;
  ShellExecuteW(m_hWnd, L"open", m_addressFolder, nullptr, nullptr, SW_SHOWNORMAL);
}

// Offers keyboard messages to the dialog first, so that Tab, Enter and Escape work; what it
// handles goes no further.
BOOL COpenDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->hwnd && ::IsWindow(msg->hwnd) && m_hWnd &&
      ::IsDialogMessageW(m_hWnd, msg))
    return TRUE;
  return CDialog::PreTranslateMessage(msg);
}
