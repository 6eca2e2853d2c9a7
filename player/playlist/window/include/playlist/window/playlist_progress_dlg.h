// A small modal dialog that runs a slow job on a worker thread behind a stop button: the recursive search
// of a folder or drive for media files (mode 0), or the reading of one large playlist file (mode 1).
// What was found or read before a stop stays.
#pragma once

#include <afx.h>
#include <playlist/playlist.h>
#include <playlist/playlist_files.h>

// The extensions a folder search collects.
extern const wchar_t kPlaylistMediaScanExtensions[];
// The most items a playlist read through the dialog brings: a list of millions of lines stops there
// instead of exhausting the process's memory.
constexpr INT_PTR kMaxLoadedPlaylistItems = 100000;

enum PlaylistProgressMode : int { kProgressFolderSearch = 0, kProgressPlaylistRead = 1 };

class CPlayListProgressDlg : public CDialog, private PlaylistReadControl {
 public:
  explicit CPlayListProgressDlg(CWnd* parent);
  ~CPlayListProgressDlg() override;

  CString m_path;
  CStringList m_found;
  int m_mode = kProgressFolderSearch;
  CPlaylist* m_target = nullptr;

  // The stop button; also Escape.
  void Stop();

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override { Stop(); }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  static unsigned __stdcall PlaylistProgressThreadProc(void* dialog);
  bool StartWorker();
  void ScanFolderTree(const CString& folder, int depth);
  void ReadASX();
  void ReadM3U();
  void ReadPLS();
  void ReadOrvapls();
  void ShowProgress(const CString& path, INT_PTR number);
  void AddItem(const CString& path);
  bool Full() const { return m_target->GetCount() >= kMaxLoadedPlaylistItems; }
  bool Cancelled() override;
  void Progress(const CString& path, int count) override { ShowProgress(path, count); }

  HANDLE m_worker = nullptr;
  HANDLE m_cancel = nullptr;
  HDC m_compactDC = nullptr;
  int m_compactWidth = 0;
  bool m_shown = false;
  DWORD m_lastShow = 0;
};
