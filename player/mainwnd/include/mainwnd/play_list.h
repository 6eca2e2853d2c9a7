// The least of the playlist the open routine needs: items of files, a current item, previous and next
// with invalid items skipped. The playlist window replaces it later.
#pragma once

#include <afx.h>
#include <mainwnd/open_media_data.h>

#include <algorithm>
#include <vector>

struct CPlaylistItem {
  UINT m_id = 0;  // program-wide counter
  CStringList m_fns;
  CStringList m_subs;
  bool m_fInvalid = false;
  long m_duration = 0;  // whole seconds
  CPlaylistItem();
  CPlaylistItem(const CPlaylistItem& other);
  CPlaylistItem& operator=(const CPlaylistItem& other);
};

class CPlayList {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  void RemoveAll() {
    items_.clear();
    played_.clear();
    cur_ = -1;
  }
  // Each path becomes one item; the first added becomes current when there was none.
  void AddFiles(const CStringList& files);
  int GetCurIndex() const { return cur_; }
  void SetCurIndex(int index) { cur_ = index >= 0 && index < GetCount() ? index : -1; }
  bool GetCurItem(CPlaylistItem& item) const;
  void SetCurValid(bool valid);
  bool IsLastItem() const { return cur_ == GetCount() - 1; }
  // The next or previous valid item becomes current, wrapping; FALSE when none is valid.
  bool SelectNext();
  bool SelectPrev();
  bool SelectFirstValid();
  bool SelectFirst() { return SelectFirstValid(); }
  bool SelectLast();
  // The shuffle step: a random item not played yet becomes current; the history restarts when asked or
  // when every item has been played.
  bool SelectRandom(bool restart);
  bool SelectByFileName(const CString& name);
  bool IsShuffleDone() const { return !items_.empty() && played_.size() >= items_.size(); }
  int GetShuffleCount() const { return static_cast<int>(played_.size()); }
  void ClearShuffleHistory() { played_.clear(); }
  void RestartShuffleHistory();
  bool GetCurFileName(CString& name) const;
  void SetCurDuration(REFERENCE_TIME duration);
  // Paths (files; folders and playlist files are the playlist window's) and prepared items; `clear`
  // empties the list first.
  void AddPath(const CString& path, bool clear, bool flag = false);
  void AddPaths(const CStringList& paths, bool clear, bool flag = false);
  void AddItem(const CPlaylistItem& item, bool clear, bool flag = false);
  // A new request for the current item; the caller owns it. Null without a current item.
  OpenMediaData* CreateOpenMediaData(REFERENCE_TIME start) const;

 private:
  bool Step(int direction);
  std::vector<CPlaylistItem> items_;
  std::vector<UINT> played_;  // ids of the items played in shuffle mode
  int cur_ = -1;
};
