/*
 * Fills a list with the last entry of each dead-end path that m_deadEnds reports and prints the
 * chosen path, with a dump of its media types, into an edit box. A row carries only the index of
 * its path, and ShowDetails fetches the path again by that index. While printing, it leaves a
 * subtype in m_subtype, from which the search command builds a request that it posts to the parent
 * window.
 */
#include <dialogs/media_types_dlg.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>
#include <dsutil/ds_util.h>
#include <dsutil/media_type_names.h>

#include "text_encoding.h"

BEGIN_MESSAGE_MAP(CMediaTypesDlg, CCmdUIDialog)
ON_CBN_SELCHANGE(11000, &CMediaTypesDlg::OnDeadEndChange)
ON_COMMAND(11113, &CMediaTypesDlg::OnSearch)
ON_UPDATE_COMMAND_UI(11113, &CMediaTypesDlg::OnUpdateSearch)
END_MESSAGE_MAP()

namespace {

// {XXXXXXXX-0000-0010-8000-00AA00389B71}
bool IsFourccSubtype(const GUID& subtype) {
  // Data1 is free to differ, since it holds the four letters; the rest of the GUID must match the
  // fixed pattern.
  static const BYTE tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return subtype.Data2 == 0 && subtype.Data3 == 0x0010 && memcmp(subtype.Data4, tail, 8) == 0;
}

void Append(CEdit& edit, CString text) {
  text.Replace(L"\n", L"\r\n");
  const int end = edit.GetWindowTextLength();
  edit.SetSel(end, end, TRUE);
  edit.ReplaceSel(text);
}

// Lower-case letters of a FOURCC subtype's code become capitals, as the search page knows them.
void UpperCaseFourcc(GUID& subtype) {
  if (!IsFourccSubtype(subtype)) return;
  // The first byte in memory is the first letter on a little-endian machine: xvid is 0x64697678,
  // stored as 78 76 69 64, and becomes 58 56 49 44, that is XVID.
  BYTE* code = reinterpret_cast<BYTE*>(&subtype.Data1);
  for (int i = 0; i < 4; ++i)
    if (code[i] >= 'a' && code[i] <= 'z') code[i] = BYTE(code[i] - 'a' + 'A');
}

wchar_t* NewBuffer(const CString& text) {
  auto* buffer = new wchar_t[size_t(text.GetLength()) + 1];
  wmemcpy(buffer, text.GetString(), size_t(text.GetLength()) + 1);
  return buffer;
}

}  // namespace

CMediaTypesDlg::CMediaTypesDlg(IGraphBuilderDeadEnd* deadEnds, CWnd* parent)
    : CCmdUIDialog(10002, parent), m_deadEnds(deadEnds) {
  if (m_deadEnds) m_deadEnds->AddRef();
}

CMediaTypesDlg::~CMediaTypesDlg() {
  if (m_deadEnds) m_deadEnds->Release();
}

void CMediaTypesDlg::DoDataExchange(CDataExchange* dx) {
  CCmdUIDialog::DoDataExchange(dx);
  DDX_Control(dx, 11000, m_list);
  DDX_Control(dx, 11060, m_details);
}

BOOL CMediaTypesDlg::OnInitDialog() {
  CCmdUIDialog::OnInitDialog();
  for (int i = 0; m_deadEnds; ++i) {
    CAtlList<CStringW> path;
    CAtlList<CMediaType> types;
    if (FAILED(m_deadEnds->GetDeadEndPath(i, path, types))) break;
    if (!path.IsEmpty()) {
      const int row = m_list.AddString(path.GetTail());
      // Paths that come back empty get no row, so row and index can differ: when path 1 of three
      // is empty, two rows exist and one of them must still ask for index 2.
      m_list.SetItemData(row, DWORD_PTR(i));
    }
  }
  m_list.SetCurSel(0);
  // Selecting from code sends no CBN_SELCHANGE, so the details are filled here; without rows
  // GetCurSel returns -1 and they stay blank.
  ShowDetails();
  return TRUE;
}

void CMediaTypesDlg::OnDeadEndChange() { ShowDetails(); }

void CMediaTypesDlg::ShowDetails() {
  m_details.SetWindowText(L"");
  const int row = m_list.GetCurSel();
  if (row < 0 || !m_deadEnds) return;
  CAtlList<CStringW> path;
  CAtlList<CMediaType> types;
  if (FAILED(m_deadEnds->GetDeadEndPath(int(m_list.GetItemData(row)), path, types))) return;
  CString text;
  for (POSITION pos = path.GetHeadPosition(); pos;) text += path.GetNext(pos) + L"\n";
  text += L"\n";
  int index = 0;
  for (POSITION pos = types.GetHeadPosition(); pos; ++index) {
    const CMediaType& type = types.GetNext(pos);
    CString head;
    head.Format(L"--------------------------\n[미디어 타입 %d:]\n--------------------------\n", index);
    text += head;
    // Overwritten on each pass, so a search uses the last type listed.
    m_subtype = type.subtype;
    CAtlList<CString> lines;
    DumpMediaType(type, lines);
    for (POSITION line = lines.GetHeadPosition(); line;) text += lines.GetNext(line) + L"\n";
    text += L"\n";
  }
  Append(m_details, text);
  m_details.SetSel(0, 0);
}

void CMediaTypesDlg::OnUpdateSearch(CCmdUI* ui) { ui->Enable(m_subtype != GUID_NULL); }

CString CMediaTypesDlg::SearchBody(GUID subtype) {
  CString query;
  query.Format(L"?codec_key=%s", GuidToString(subtype).GetString());
  return L"code=H066&param=" + UrlEncodeWide(query, 0);
}

CString CMediaTypesDlg::SearchAddress() {
  CString address = CurrentAppSettings()->CodecSearchAddress;
  // The lower-case copy serves the test alone, so a scheme in capitals passes and the address goes
  // back as it was typed.
  CString lower = address;
  lower.MakeLower();
  // Only a web page is opened in the browser, never a local file or program.
  if (lower.Find(L"http://") != 0 && lower.Find(L"https://") != 0) return CString();
  return address;
}

void CMediaTypesDlg::OnSearch() {
  UpperCaseFourcc(m_subtype);
  const CString address = SearchAddress();
  CWnd* parent = m_pParentWnd ? m_pParentWnd : GetParent();
  if (address.IsEmpty() || !parent->GetSafeHwnd()) return;
  // PostMessage returns before the message is handled, so both strings must outlive this method on
  // the heap. Once posted they belong to the receiver; only a failed post frees them here.
  wchar_t* url = NewBuffer(address);
  wchar_t* body = NewBuffer(SearchBody(m_subtype));
  if (!parent->PostMessage(kCodecSearchMessage, WPARAM(url), LPARAM(body))) {
    delete[] url;
    delete[] body;
  }
}
