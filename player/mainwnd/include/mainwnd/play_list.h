// The least of the playlist the open routine needs: items of files, a current item, previous and next
// with invalid items skipped. The playlist window replaces it later.
#pragma once

#include <afx.h>
#include <mainwnd/open_media_data.h>

#include <vector>

struct CPlaylistItem {
  UINT m_id = 0;  // program-wide counter
  CStringList m_fns;
  CStringList m_subs;
  bool m_fInvalid = false;
  CPlaylistItem();
  CPlaylistItem(const CPlaylistItem& other);
  CPlaylistItem& operator=(const CPlaylistItem& other);
};

class CPlayList {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  void RemoveAll() {
    items_.clear();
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
  // A new request for the current item; the caller owns it. Null without a current item.
  OpenMediaData* CreateOpenMediaData(REFERENCE_TIME start) const;

 private:
  bool Step(int direction);
  std::vector<CPlaylistItem> items_;
  int cur_ = -1;
};
