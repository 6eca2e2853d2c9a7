/*
 * Gives the window tests their surroundings: a real playlist window on the Korean resource
 * library, temporary folders, and helpers that read the list back. SetUp installs the resources
 * and settings before it creates the window, and TearDown destroys the window before it takes them
 * away. The settings and the recording host belong to the fixture, so each window made by
 * NewWindow in a test shares them.
 */
#include "playlist_window_fixture.h"

#include <shellapi.h>
#include <shlobj.h>

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  const DWORD start = ::GetTickCount();
  while (!done()) {
    // The unsigned difference stays right when the tick counter wraps to 0.
    if (::GetTickCount() - start >= ms) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

TempFolder::TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + name;
  SHFILEOPSTRUCTW remove{};
  // The shell reads a list of names that ends with an additional zero, so the path needs two.
  // Whatever an earlier run left under this name is deleted before the folder is created.
  const std::wstring from = path_ + std::wstring(2, L'\0');
  remove.wFunc = FO_DELETE;
  remove.pFrom = from.c_str();
  remove.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  ::SHFileOperationW(&remove);
  ::CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  SHFILEOPSTRUCTW remove{};
  const std::wstring from = path_ + std::wstring(2, L'\0');
  remove.wFunc = FO_DELETE;
  remove.pFrom = from.c_str();
  remove.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  ::SHFileOperationW(&remove);
}

std::wstring TempFolder::Write(const std::wstring& name, const std::string& bytes) const {
  const std::wstring path = path_ + L"\\" + name;
  const size_t slash = path.rfind(L'\\');
  ::SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
  // The subfolders of the name were made just above, so "sub\\c.mkv" needs no preparation; a file
  // that already exists is replaced.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  return path;
}

void PlaylistWindowTest::SetUp() {
  resources_ = ::LoadLibraryW(ORVALON_BIN L"\\OrvalonPlayerResDLL_KOR.dll");
  ASSERT_NE(resources_, nullptr);
  previous_resources_ = AfxGetResourceHandle();
  // Has to come before the window is created, since the dialog template is looked up in this
  // library.
  AfxSetResourceHandle(resources_);
  SetCurrentAppSettings(&settings_);
  window_ = NewWindow();
  ASSERT_TRUE(window_->m_hWnd);
}

void PlaylistWindowTest::TearDown() {
  window_.reset();
  SetCurrentAppSettings(nullptr);
  AfxSetResourceHandle(previous_resources_);
  if (resources_) ::FreeLibrary(resources_);
}

std::unique_ptr<COrvalonPlaylistDlg> PlaylistWindowTest::NewWindow() {
  auto window = std::make_unique<COrvalonPlaylistDlg>();
  window->SetHost(&host_);
  window->Create(IDD_PLAYLIST, nullptr);
  window->MoveWindow(0, 0, 350, 400);
  // Shows the window without activating it, so a test run does not take the focus.
  window->ShowWindow(SW_SHOWNA);
  return window;
}

std::vector<std::wstring> PlaylistWindowTest::Names(COrvalonPlaylistDlg& window) {
  std::vector<std::wstring> names;
  CPlaylist& list = window.GetPlaylist();
  for (POSITION p = list.GetHeadPosition(); p;) {
    const CPlaylistItem& item = list.GetNext(p);
    names.push_back(item.m_fns.IsEmpty() ? std::wstring() : std::wstring(item.m_fns.GetHead().GetString()));
  }
  return names;
}

bool PlaylistWindowTest::RowsFollowList(COrvalonPlaylistDlg& window) {
  CPlaylist& list = window.GetPlaylist();
  // Equal counts first: the loop below then asks only for rows that exist, and surplus rows cannot
  // go unnoticed.
  if (window.List().GetItemCount() != list.GetCount()) return false;
  int row = 0;
  for (POSITION p = list.GetHeadPosition(); p; list.GetNext(p), ++row)
    if (reinterpret_cast<POSITION>(window.List().GetItemData(row)) != p) return false;
  return true;
}
