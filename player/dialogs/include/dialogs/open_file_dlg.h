// The system's open-file box with room for many selected files, an extension filter applied to every
// item it lists (one extension list a filter row), and, when asked, OK on an empty name lists all files.
#pragma once

#include <afx.h>
#include <afx_coll.h>
#include <commdlg.h>

class COpenFileDlg {
 public:
  // `extensionLists[i]` serves filter row i+1: lower-case ".ext;" entries, or "*.*" for all. `filter`
  // is in the framework's form ("name|pattern|...||").
  COpenFileDlg(CStringArray* extensionLists, bool emptyNameShowsAll, LPCWSTR defaultExtension, LPCWSTR initialFolder,
               DWORD flags, LPCWSTR filter, CWnd* parent);
  ~COpenFileDlg();
  COpenFileDlg(const COpenFileDlg&) = delete;
  COpenFileDlg& operator=(const COpenFileDlg&) = delete;

  INT_PTR DoModal();
  // The chosen files: one path, or with multiple selection every path in the folder.
  void GetPaths(CStringList& paths) const;
  OPENFILENAMEW m_ofn{};

  static const int kBufferLength = 10000;

  // Whether the item filter shows this item for the extension list of the current filter row: items
  // without an extension are left to the box (shown).
  static bool ShowsItem(const CString& path, const CString& extensionList);

 private:
  static UINT_PTR CALLBACK HookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL IncludeItem(const OFNOTIFYEXW* notify);

  wchar_t* m_buffer;
  CStringArray* m_extensionLists;
  CString m_lastFolder;
  CString m_filter;
  CString m_defaultExtension;
  CString m_initialFolder;
  HWND m_parent;
  WNDPROC m_previousBoxProc = nullptr;

  static bool s_emptyNameShowsAll;
};

// The shell's folder browser, with the last chosen folder remembered in the settings store; the media
// files of the chosen folder are collected, or the disc in a CD drive recognised.
class COpenFolderDlg {
 public:
  COpenFolderDlg();

  void BrowseFolder(CWnd* owner);
  // Only the choice, without memory or collection; empty when cancelled.
  static CString ChooseFolder(CWnd* owner, const CString& start = CString());

  // Collects from a chosen folder as BrowseFolder does after the browser closed.
  void CollectFrom(const CString& folder);

  CString m_extensions;
  CString m_folder;
  CStringList m_files;
  CStringList m_discItems;
  int m_discKind = 4;

  static const wchar_t kMediaExtensions[];
};
