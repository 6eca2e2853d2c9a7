/*
 * Runs the system's Open box and filters the files it shows. The constructor fills m_ofn, DoModal
 * shows the box, and GetPaths takes the chosen names apart from the same buffer. While the box is
 * open, HookProc receives the messages of the child dialog and puts BoxProc in front of the box's
 * own procedure. m_ofn points into the buffer and the string members, so these must stay unchanged
 * and alive until DoModal returns.
 */
#include <dialogs/open_file_dlg.h>

#include <shlobj.h>
#include <shlwapi.h>

// Shared by all objects: the one constructed last decides for every open box.
bool COpenFileDlg::s_emptyNameShowsAll = false;

namespace {

const wchar_t kBoxOwnerProperty[] = L"OrvalonOpenFileDlg";

// The framework's filter form "name|pattern|...||" in the system's, with zeros between the parts.
CString SystemFilter(const CString& filter) {
  CString text = filter;
  // Replace works over the counted length, so the zeros do not cut the text: A|*.a|| becomes A,
  // zero, *.a and two zeros, which end the list.
  text.Replace(L'|', L'\0');
  return text;
}

}  // namespace

COpenFileDlg::COpenFileDlg(CStringArray* extensionLists, bool emptyNameShowsAll, LPCWSTR defaultExtension,
                           LPCWSTR initialFolder, DWORD flags, LPCWSTR filter, CWnd* parent)
    : m_buffer(new wchar_t[kBufferLength]()), m_extensionLists(extensionLists), m_filter(SystemFilter(filter)),
      m_defaultExtension(defaultExtension), m_initialFolder(initialFolder), m_parent(parent->GetSafeHwnd()) {
  s_emptyNameShowsAll = emptyNameShowsAll;
  // The buffer starts zeroed and its last element is not written, so the text is always
  // terminated. After a cancel it may still hold this folder, so GetPaths means something only
  // after IDOK.
  if (initialFolder) wcsncpy(m_buffer, initialFolder, kBufferLength - 1);
  m_ofn.lStructSize = sizeof(m_ofn);
  m_ofn.hwndOwner = m_parent;
  m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : m_filter.GetString();
  m_ofn.nFilterIndex = 1;
  m_ofn.lpstrFile = m_buffer;
  m_ofn.nMaxFile = kBufferLength;
  m_ofn.lpstrInitialDir = m_initialFolder.IsEmpty() ? nullptr : m_initialFolder.GetString();
  m_ofn.lpstrDefExt = m_defaultExtension.IsEmpty() ? nullptr : m_defaultExtension.GetString();
  // OFN_EXPLORER also makes a multiple selection come separated by zeros, the form GetPaths
  // expects.
  m_ofn.Flags = flags | OFN_NOVALIDATE | OFN_EXPLORER | OFN_ENABLEHOOK;
  m_ofn.lpfnHook = &COpenFileDlg::HookProc;
  m_ofn.lCustData = LPARAM(this);
}

COpenFileDlg::~COpenFileDlg() { delete[] m_buffer; }

INT_PTR COpenFileDlg::DoModal() {
  const BOOL ok = GetOpenFileNameW(&m_ofn);
  // The pattern typed for "show all" is never handed back as a file.
  if (wchar_t* pattern = wcsstr(m_buffer, L"*.*")) *pattern = L'\0';
  // A pattern at the very start leaves the buffer empty, which counts as a cancel.
  return ok && m_buffer[0] ? IDOK : IDCANCEL;
}

void COpenFileDlg::GetPaths(CStringList& paths) const {
  const wchar_t* first = m_buffer;
  const wchar_t* next = first + wcslen(first) + 1;
  if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || !*next) {
    if (*first) paths.AddTail(first);
    return;
  }
  CString folder(first);
  if (folder.Right(1) != L"\\") folder += L'\\';
  for (; *next; next += wcslen(next) + 1) paths.AddTail(folder + next);
}

// Clip.AVI is looked up as ".avi;"; the semicolon keeps .mp from matching ".mp4;". A name without
// an extension is shown, and a dot in a folder name does not count as one.
bool COpenFileDlg::ShowsItem(const CString& path, const CString& extensionList) {
  const int dot = path.ReverseFind(L'.');
  if (dot < 0 || dot < path.ReverseFind(L'\\')) return true;
  CString extension = path.Mid(dot);
  extension.MakeLower();
  extension += L';';
  return extensionList.Find(extension) >= 0 || extensionList.Find(L"*.*") >= 0;
}

BOOL COpenFileDlg::IncludeItem(const OFNOTIFYEXW* notify) {
  wchar_t path[MAX_PATH] = {};
  auto* folder = static_cast<IShellFolder*>(notify->psf);
  auto* item = static_cast<LPCITEMIDLIST>(notify->pidl);
  CString name;
  if (SHGetPathFromIDListW(item, path)) {
    name = path;
  } else {
    STRRET parsed{};
    if (!folder || FAILED(folder->GetDisplayNameOf(item, SHGDN_FORPARSING, &parsed))) return TRUE;
    LPWSTR text = nullptr;
    if (FAILED(StrRetToStrW(&parsed, item, &text))) return TRUE;
    name = text;
    CoTaskMemFree(text);
  }
  const int slash = name.ReverseFind(L'\\');
  m_lastFolder = slash >= 0 ? name.Left(slash) : CString();
  // The filter index counts from 1, the extension lists from 0. Without a list for the filter,
  // everything is shown.
  const int row = int(m_ofn.nFilterIndex) - 1;
  if (!m_extensionLists || row < 0 || row >= m_extensionLists->GetSize()) return TRUE;
  return ShowsItem(name, m_extensionLists->GetAt(row)) ? TRUE : FALSE;
}

LRESULT CALLBACK COpenFileDlg::BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<COpenFileDlg*>(GetPropW(box, kBoxOwnerProperty));
  if (!self) return DefWindowProcW(box, message, wParam, lParam);
  // The pattern must be in place before the command is passed on, because the box reads its name
  // field while handling it.
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK && s_emptyNameShowsAll &&
      GetWindowTextLengthW(GetDlgItem(box, 1148)) == 0)
    SendMessageW(box, CDM_SETCONTROLTEXT, 1152, LPARAM(L"*.*"));
  // Read before the clean-up: WM_NCDESTROY is the window's last message, and it still has to reach
  // the old procedure.
  const WNDPROC previous = self->m_previousBoxProc;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(box, GWLP_WNDPROC, LONG_PTR(previous));
    RemovePropW(box, kBoxOwnerProperty);
  }
  return CallWindowProcW(previous, box, message, wParam, lParam);
}

UINT_PTR CALLBACK COpenFileDlg::HookProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<COpenFileDlg*>(reinterpret_cast<OPENFILENAMEW*>(lParam)->lCustData);
    SetWindowLongPtrW(dialog, GWLP_USERDATA, LONG_PTR(self));
    const HWND box = GetParent(dialog);
    // Set before the procedure is swapped, since BoxProc finds its object only through this
    // property.
    SetPropW(box, kBoxOwnerProperty, self);
    self->m_previousBoxProc = WNDPROC(SetWindowLongPtrW(box, GWLP_WNDPROC, LONG_PTR(&COpenFileDlg::BoxProc)));
    return TRUE;
  }
  if (message == WM_NOTIFYFORMAT) {
    // Asks for wide notifications, which the casts to OFNOTIFYEXW rely on.
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, NFR_UNICODE);
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* self = reinterpret_cast<COpenFileDlg*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Sent only if the caller's flags include OFN_ENABLEINCLUDENOTIFY; the constructor does not
    // add it.
    if (self && header->code == CDN_INCLUDEITEM) {
      // The answer travels in DWLP_MSGRESULT; returning TRUE only says that it is there.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, self->IncludeItem(reinterpret_cast<const OFNOTIFYEXW*>(lParam)));
      return TRUE;
    }
  }
  return FALSE;
}
