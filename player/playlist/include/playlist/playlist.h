// The ordered list behind the playlist window and the open dialog's history: a current position,
// stepping with wrap-around, four sorts and a shuffle, and one worker thread that fills in each item's
// type, label, tags and duration and tells the owner window which row changed.
#pragma once

#include <afx_wnd.h>
#include <playlist/playlist_item.h>

// The registered message the list posts to its owner window: wParam the changed item's position.
UINT PlaylistUpdateMessage();

PlaylistItemType GetPlaylistItemType(const CString& path);
bool IsOwnStreamAddress(const CString& path);
// The player's own streaming base address; a setting, with this default.
void SetOwnStreamBaseAddress(const CString& address);

class CPlaylist : public CList<CPlaylistItem, CPlaylistItem&> {
 public:
  CPlaylist();
  ~CPlaylist() override;

  void Clear();
  void SetOwner(CWnd* window) { m_owner = window; }
  POSITION AddHead(CPlaylistItem& item);
  POSITION AddTail(CPlaylistItem& item);
  void Remove(POSITION pos);
  bool SwapItems(POSITION a, POSITION b);
  bool SwapItemsAt(INT_PTR i, INT_PTR j);
  CPlaylistItem& GetNextWrap(POSITION& pos);
  CPlaylistItem& GetPrevWrap(POSITION& pos);
  void SortByLabel(bool ascending);
  void SortByPath(bool ascending);
  void SortByType(bool ascending);
  void Shuffle();
  POSITION GetPos() const { return m_current; }
  void SetCurrent(POSITION pos);
  void QueueItemInfo(const CPlaylistItem& item, bool inFront);
  void QueueAllItemInfo();
  void AddJob(int type, const CPlaylistItem& item, bool inFront);

  // The worker's steps; each finds its entry by the copy's id and does nothing when it is gone.
  void UpdateItemInfo(const CPlaylistItem& item);
  void ReadMP3Tags(const CPlaylistItem& item);
  void ReadDuration(const CPlaylistItem& item);
  void NotifyItemChanged(const CPlaylistItem& item);

  POSITION FindById(int id) const;
  // Moves on whenever the list's positions are made anew (sorts, shuffles, clearing): positions kept from
  // before are stale then.
  LONG Generation() const { return m_generation; }
  PLJobList& Jobs() { return m_jobs; }
  const CString& LockName() const { return m_lockName; }

 private:
  static unsigned __stdcall PlaylistInfoThreadProc(void* list);
  void StartWorker();
  void StopWorker();
  template <class Less>
  void Reorder(Less less);

  POSITION m_current = nullptr;
  volatile LONG m_generation = 0;
  PLJobList m_jobs;
  volatile LONG m_stop = 1;
  HANDLE m_worker = nullptr;
  CString m_lockName;
  CWnd* m_owner = nullptr;
};
