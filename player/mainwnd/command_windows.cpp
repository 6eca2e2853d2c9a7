// The windows the main window's commands open, as far as the player has them.
#include <mainwnd/command_windows.h>

#include <app/settings/player_settings.h>
#include <mainwnd/media_entry_texts.h>
#include <mainwnd/player_main_dlg.h>

#include <commdlg.h>
#include <olectl.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {

// The open-file dialog's own result buffer, in characters.
constexpr DWORD kOpenFileBuffer = 10000;
constexpr DWORD kOpenFileFlags = 0x02C80204;  // hide read-only, multi-select, explorer, include notify, sizing, no recent

// Drops an empty or overlong path silently, so a list can come out shorter than the user's choice.
bool AcceptPath(const CString& path, std::vector<CString>& paths) {
  if (path.IsEmpty() || path.GetLength() > kMaxEntryPathLength) return false;
  paths.push_back(path);
  return true;
}

}  // namespace

// The formats' filter with each placeholder replaced by its pattern.
CString OpenFilterText(OpenFilter which) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return CString(L"*.*|*.*|");
  CString filter;
  CStringArray masks;
  switch (which) {
    case OpenFilter::kMedia: settings->formats.GetOpenFileFilter(filter, masks, true); break;
    case OpenFilter::kPlaylist: settings->formats.GetPlaylistOpenFilter(filter, masks); break;
    case OpenFilter::kDvd: settings->formats.GetDvdOpenFilter(filter, masks); break;
  }
  for (INT_PTR i = 0; i < masks.GetSize(); ++i) {
    // Each round replaces the leftmost placeholder, seven characters long, so masks[i] must belong
    // to the i-th one. "Media|__dummy|All|__dummy|" with the masks *.avi and *.* becomes
    // "Media|*.avi|All|*.*|".
    const int at = filter.Find(L"__dummy");
    if (at < 0) break;
    filter = filter.Left(at) + masks[i] + filter.Mid(at + 7);
  }
  return filter;
}

bool CommandWindows::OpenFileDialog(CWnd* parent, const CString& filter, std::vector<CString>& paths) {
  paths.clear();
  CString pairs = filter;
  // The dialog wants zero-separated strings with one more zero at the end. The closing bar and the
  // terminator copied with the text become those two: "A|*.a" turns into A, 0, *.a, 0, 0.
  if (pairs.IsEmpty() || pairs[pairs.GetLength() - 1] != L'|') pairs += L'|';
  std::vector<wchar_t> patterns(pairs.GetString(), pairs.GetString() + pairs.GetLength() + 1);
  for (wchar_t& c : patterns)
    if (c == L'|') c = 0;
  // The two spare zeros are not offered to the dialog, so the parsing below meets an end even when
  // the dialog fills all it was given.
  std::vector<wchar_t> buffer(kOpenFileBuffer + 2, 0);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
  ofn.lpstrFilter = patterns.data();
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kOpenFileBuffer;
  ofn.Flags = kOpenFileFlags;
  if (!::GetOpenFileNameW(&ofn)) return false;
  // One path, or a folder followed by names; each ended by a zero, the list by another.
  const wchar_t* p = buffer.data();
  CString first = p;
  p += first.GetLength() + 1;
  if (!*p) return AcceptPath(first, paths);
  // The folder C:\Music with a.mp3 and b.mp3 gives C:\Music\a.mp3 and C:\Music\b.mp3. A drive root
  // already ends in a backslash and gets no second one.
  if (!first.IsEmpty() && first[first.GetLength() - 1] != L'\\') first += L'\\';
  for (; *p && p < buffer.data() + kOpenFileBuffer; p += wcslen(p) + 1) AcceptPath(first + p, paths);
  return !paths.empty();
}

// Takes the files directly in the chosen folder, without its subfolders. False covers a cancelled
// dialog, an unreadable folder and a folder with no matching file alike. labels and discKind are
// only reset.
bool CommandWindows::OpenFolderDialog(CWnd* parent, std::vector<CString>& files, std::vector<CString>& labels,
                                      int& discKind) {
  files.clear();
  labels.clear();
  discKind = 0;
  BROWSEINFOW info{};
  info.hwndOwner = parent ? parent->m_hWnd : nullptr;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  if (!chosen) return false;
  wchar_t folder[MAX_PATH] = {};
  const bool ok = ::SHGetPathFromIDListW(chosen, folder) != FALSE;
  ::CoTaskMemFree(chosen);
  if (!ok) return false;
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  CString base = folder;
  if (!base.IsEmpty() && base[base.GetLength() - 1] != L'\\') base += L'\\';
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(base + L"*", &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    CString name = found.cFileName;
    const int dot = name.ReverseFind(L'.');
    // The extension is looked up with its dot, so "a.b.mp3" asks for ".mp3". A name without a dot
    // is skipped; without settings any extension passes.
    if (dot < 0 || (settings && !settings->formats.FindExtension(name.Mid(dot), false))) continue;
    AcceptPath(base + name, files);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return !files.empty();
}

bool CommandWindows::OpenAddressDialog(CWnd*, CPlaylistItem&) { return false; }
void CommandWindows::SimilarFilesNotice(CWnd*) {}
void CommandWindows::Notice(CWnd* parent, const CString& text) {
  ::MessageBoxW(parent ? parent->m_hWnd : nullptr, text, L"OrvalonPlayer", MB_OK | MB_ICONWARNING);
}
void CommandWindows::ImageCaptureDialog(CPlayerMainDlg* main) { main->CaptureFrameToFolder(); }
void CommandWindows::BookmarkWindow(CPlayerMainDlg*, bool) {}
void CommandWindows::ContentsInfoWindow(CPlayerMainDlg*, int, const CString&, IGraphBuilder*) {}
void CommandWindows::FileInfoWindow(CPlayerMainDlg*) {}
void CommandWindows::AboutBox(CWnd*) {}
void CommandWindows::OptionsWindow(CWnd*, int, IGraphBuilder*) {}
void CommandWindows::PlaylistWindow(CPlayerMainDlg*, bool) {}

// Shows nothing for a null object or one without property pages. GetPages allocates the page list
// for the caller, so it is freed at the end even when it is empty. The frame is modal, so the
// array of one object can live on the stack.
void CommandWindows::PropertySheet(CWnd* parent, IUnknown* object) {
  CComQIPtr<ISpecifyPropertyPages> pages(object);
  CAUUID ids{};
  if (!pages || FAILED(pages->GetPages(&ids))) return;
  if (ids.cElems > 0) {
    IUnknown* objects[1] = {object};
    ::OleCreatePropertyFrame(parent ? parent->m_hWnd : nullptr, 0, 0, L"", 1, objects, ids.cElems, ids.pElems, 0, 0,
                             nullptr);
  }
  ::CoTaskMemFree(ids.pElems);
}

void CommandWindows::OpenShellFolder(const CString& folder) {
  ::ShellExecuteW(nullptr, L"open", folder, nullptr, nullptr, SW_SHOWNORMAL);
}

// One shared object, made on the first call and kept until the process exits; callers must not
// delete it.
CommandWindows* DefaultCommandWindows() {
  static CommandWindows windows;
  return &windows;
}
