// The player's skinned playlist window: owns the playlist with its current item, shows it in its list
// and answers the main window's navigation, shuffle and open requests. Created once by the main window
// from template 103, magnetic to it, and destroyed with it.
#pragma once

#include <afx.h>
#include <playlist/playlist.h>
#include <playlist/window/open_media_data.h>
#include <playlist/window/play_list_ex.h>
#include <playlist/window/playlist_window_host.h>
#include <skin/mag_dialog.h>
#include <skin/orva_button.h>
#include <skin/orva_renderer.h>

#include <vector>

// The sort of the list: re-applied after every addition.
enum PlaylistSortMode : int { kSortNone = 0, kSortByName = 1, kSortByType = 2, kSortByPath = 3, kSortShuffle = 16 };

// Commands of the window (menu 153 and its buttons).
enum PlaylistWindowCommand : UINT {
  kPlaylistCloseButton = 100,
  kPlaylistAddButton = 120,
  kPlaylistDeleteButton = 130,
  kPlaylistSortButton = 140,
  kPlaylistMenuButton = 150,
  kPlaylistRefreshNowPlaying = 32975,
  kPlaylistRepaint = 32771,
  kCmdCloseList = 36113,
  kPlaylistFileInfoMessage = 2225,
};

class COrvalonPlaylistDlg : public CMagDialog {
 public:
  COrvalonPlaylistDlg();
  ~COrvalonPlaylistDlg() override;

  // The main window, which owns this window; without one the window still keeps and shows its list.
  void SetHost(PlaylistWindowHost* host) { m_host = host; }
  PlaylistWindowHost* Host() const { return m_host; }
  CPlaylist& GetPlaylist() { return m_playlist; }
  CPlayListEx& List() { return m_list; }

  // Queries and the current item.
  int GetCount() const { return static_cast<int>(const_cast<CPlaylist&>(m_playlist).GetCount()); }
  int GetCurIndex() const;
  bool IsLastItem();
  bool GetCurItem(CPlaylistItem& out);
  // The first file name of the current item; false (and an empty name) when there is none.
  bool GetCurFileName(CString& name);
  CString GetCurFileName();
  void SetCurValid(bool valid);
  void SetCurDuration(REFERENCE_TIME duration);
  // A negative or too large row leaves no current item.
  void SetCurIndex(int row);

  // Navigation: each makes a valid item current, wrapping and skipping invalid ones; true when the
  // item now current is valid.
  bool SelectNext();
  bool SelectPrev();
  bool SelectFirst();
  bool SelectLast();
  bool SelectByFileName(const CString& name);
  // The shuffle step; true when an item became current.
  bool SelectRandom(bool clearHistory);
  void ClearShuffleHistory() { m_shuffleHistory.clear(); }
  void RestartShuffleHistory();
  int GetShuffleCount() const { return static_cast<int>(m_shuffleHistory.size()); }
  bool IsShuffleDone() const { return m_shuffleHistory.size() == static_cast<size_t>(GetCount()); }

  // Adding: `clear` empties the list first (and then always appends); without `append` each new item
  // goes before the first. The list is then sorted, redrawn and saved, and "목록 추가됨" is shown.
  void AddItem(const CPlaylistItem& item, bool clear, bool append = true);
  void AddPath(const CString& path, bool clear, bool append = true);
  void AddPaths(const CStringList& paths, bool clear, bool append = true);
  bool PutItem(const CPlaylistItem& item, bool append);
  bool AddOnePath(const CString& path, bool append);
  bool AddPathList(const CStringList& paths, bool append);

  // The remembered list "OrvaPlaylist.asx" in the program folder, by the setting "SavePlaylist".
  void LoadLastPlaylist();
  void SaveLastPlaylist();
  static CString LastPlaylistPath();
  void SavePlaylistAs();
  // A new request for the current item that the caller owns; null without one.
  OpenMediaData* CreateOpenMediaData(REFERENCE_TIME start);

  // Editing, sorting and rows.
  void ApplySort(int mode, bool toggle);
  bool SwapRows(int from, int to);
  // Deletes the selected rows: form A (menu), form B (the Delete key, a new selection follows), form C
  // (to the recycle bin after a question).
  void DeleteSelectedRows();
  void DeleteSelectedRowsByKey();
  void DeleteSelectedRowsToRecycleBin(bool byKey);
  static int MoveFilesToRecycleBin(HWND owner, const CString& text);
  void EnsureCurrentVisible();
  void RefreshList();
  void RefreshRow(int row);
  int SortMode() const { return m_sortMode; }
  bool SortAscending(int mode) const;
  int LabelFormat() const;
  // The item of a row's data, copied under the list lock; `current` says whether it is the current item.
  bool ItemAt(ULONG_PTR data, CPlaylistItem& out, bool* current);

  // Row dragging, from the list's notifications and this window's mouse messages.
  void BeginRowDrag(int row);
  void DragTo(POINT clientOfList);
  void DragTimer(UINT_PTR id);
  void EndRowDrag();
  bool IsDragging() const { return m_dragging != 0; }

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void CreateSkinControls();
  void LayoutButtons();
  void LayoutList();
  void PaintFrame();
  LRESULT HitTestFrame(POINT screen);
  void SavePosition();
  void OnDropFiles(HDROP drop);
  void OnRowContextMenu(POINT screen);
  void ShowListMenu(int submenu);
  void ShowSortMenu();
  void OnListCommand(UINT id);
  void PlayRow(int row);
  // The text of a row's tooltip; false when the request is not answered.
  bool RowToolTipText(UINT_PTR id, CString& text);
  void DeleteRows(const std::vector<int>& rows, bool recycle);
  void AfterAdding();
  bool AddPlaylistFile(const CString& path, const CString& ext, bool append);
  void AddFoundPaths(const CString& path, bool append);
  std::vector<int> SelectedRows() const;
  enum class Step { kNext, kPrev };
  bool Walk(POSITION start, Step step);
  void MakeCurrent(POSITION pos);
  POSITION PositionOfRow(int row) const;

  PlaylistWindowHost* m_host = nullptr;
  COrvaRenderer m_renderer;
  HBITMAP m_frame[12] = {};
  COrvaImageButton m_close, m_add, m_delete, m_sort, m_menu;
  CPlayListEx m_list;
  CPlaylist m_playlist;
  BOOL m_dragging = FALSE;
  int m_dragRow = -1;
  BOOL m_nameAscending = FALSE, m_typeAscending = FALSE, m_pathAscending = FALSE;
  int m_sortMode = kSortNone;
  std::vector<int> m_shuffleHistory;
  LONG m_rowsGeneration = 0;
};
