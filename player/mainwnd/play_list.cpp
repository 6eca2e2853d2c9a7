/*
 * Holds the play queue, the current position cur_ (negative means none) and the shuffle history
 * played_. Adding fills items_, the Select methods move cur_, and the remaining calls read or
 * update the item found there. Items marked through SetCurValid(false) stay in the list but are
 * passed over by Step and SelectRandom. History is kept by item id, not by index.
 */
#include <mainwnd/play_list.h>

#include <cstdlib>

namespace {
UINT NextItemId() {
  static LONG counter = 0;
  return static_cast<UINT>(::InterlockedIncrement(&counter));
}
void CopyList(CStringList& to, const CStringList& from) {
  to.RemoveAll();
  for (POSITION p = from.GetHeadPosition(); p;) to.AddTail(from.GetNext(p));
}
}  // namespace

CPlaylistItem::CPlaylistItem() : m_id(NextItemId()) {}
// A copy keeps the id, so it counts as the same item in the shuffle history; only default
// construction draws a new one. A new field must be added here and in operator=.
CPlaylistItem::CPlaylistItem(const CPlaylistItem& o) : m_id(o.m_id), m_fInvalid(o.m_fInvalid), m_duration(o.m_duration) {
  CopyList(m_fns, o.m_fns);
  CopyList(m_subs, o.m_subs);
}
CPlaylistItem& CPlaylistItem::operator=(const CPlaylistItem& o) {
  // CopyList empties its target first, so self-assignment would lose both lists.
  if (this == &o) return *this;
  m_id = o.m_id;
  m_fInvalid = o.m_fInvalid;
  m_duration = o.m_duration;
  CopyList(m_fns, o.m_fns);
  CopyList(m_subs, o.m_subs);
  return *this;
}

void CPlayList::AddFiles(const CStringList& files) {
  for (POSITION p = files.GetHeadPosition(); p;) {
    const CString& path = files.GetNext(p);
    if (path.IsEmpty()) continue;
    CPlaylistItem item;
    item.m_fns.AddTail(path);
    items_.push_back(item);
  }
  if (cur_ < 0 && !items_.empty()) cur_ = 0;
}

bool CPlayList::GetCurItem(CPlaylistItem& item) const {
  if (cur_ < 0) return false;
  item = items_[static_cast<size_t>(cur_)];
  return true;
}

void CPlayList::SetCurValid(bool valid) {
  if (cur_ >= 0) items_[static_cast<size_t>(cur_)].m_fInvalid = !valid;
}

bool CPlayList::Step(int direction) {
  const int n = GetCount();
  if (n == 0) return false;
  // With nothing selected, starts just outside the list so that forward lands on 0 and backward on
  // the last item.
  int at = cur_ < 0 ? (direction > 0 ? -1 : 0) : cur_;
  for (int tried = 0; tried < n; ++tried) {
    // Adding n keeps the index from going negative: from 0 backward among three, (0 - 1 + 3) % 3
    // is 2. The nth try returns to the current item, so a lone valid item selects itself.
    at = (at + direction + n) % n;
    if (!items_[static_cast<size_t>(at)].m_fInvalid) {
      cur_ = at;
      return true;
    }
  }
  return false;
}

bool CPlayList::SelectNext() { return Step(1); }
bool CPlayList::SelectPrev() { return Step(-1); }
bool CPlayList::SelectFirstValid() {
  cur_ = -1;
  return Step(1);
}

OpenMediaData* CPlayList::CreateOpenMediaData(REFERENCE_TIME start) const {
  if (cur_ < 0) return nullptr;
  const CPlaylistItem& item = items_[static_cast<size_t>(cur_)];
  // The caller owns the request, which holds its own copies of the file lists.
  auto* request = new OpenFileData;
  CopyList(request->fns, item.m_fns);
  CopyList(request->subs, item.m_subs);
  request->rtStart = start;
  return request;
}

bool CPlayList::SelectLast() {
  cur_ = 0;
  return Step(-1);
}

bool CPlayList::SelectRandom(bool restart) {
  // A finished round starts over here, and the item just played can be drawn again.
  if (restart || IsShuffleDone()) played_.clear();
  std::vector<int> open;
  for (int i = 0; i < GetCount(); ++i) {
    const CPlaylistItem& item = items_[static_cast<size_t>(i)];
    if (!item.m_fInvalid && std::find(played_.begin(), played_.end(), item.m_id) == played_.end()) open.push_back(i);
  }
  if (open.empty()) return false;
  cur_ = open[static_cast<size_t>(std::rand()) % open.size()];
  played_.push_back(items_[static_cast<size_t>(cur_)].m_id);
  return true;
}

void CPlayList::RestartShuffleHistory() {
  played_.clear();
  // The current item counts as already played in the new round.
  if (cur_ >= 0) played_.push_back(items_[static_cast<size_t>(cur_)].m_id);
}

bool CPlayList::SelectByFileName(const CString& name) {
  for (int i = 0; i < GetCount(); ++i) {
    const CStringList& files = items_[static_cast<size_t>(i)].m_fns;
    // Compares only each item's first file, ignoring case, and also selects items marked invalid.
    if (!files.IsEmpty() && files.GetHead().CompareNoCase(name) == 0) {
      cur_ = i;
      return true;
    }
  }
  return false;
}

bool CPlayList::GetCurFileName(CString& name) const {
  name.Empty();
  if (cur_ < 0 || items_[static_cast<size_t>(cur_)].m_fns.IsEmpty()) return false;
  name = items_[static_cast<size_t>(cur_)].m_fns.GetHead();
  return true;
}

void CPlayList::SetCurDuration(REFERENCE_TIME duration) {
  // 100 ns units are cut to whole seconds: 95000000 becomes 9.
  if (cur_ >= 0) items_[static_cast<size_t>(cur_)].m_duration = static_cast<long>(duration / 10000000);
}

void CPlayList::AddPath(const CString& path, bool clear, bool flag) {
  CStringList paths;
  paths.AddTail(path);
  AddPaths(paths, clear, flag);
}

void CPlayList::AddPaths(const CStringList& paths, bool clear, bool) {
  if (clear) RemoveAll();
  AddFiles(paths);
}

void CPlayList::AddItem(const CPlaylistItem& item, bool clear, bool) {
  if (clear) RemoveAll();
  // The stored copy keeps the id, so an item added twice counts as played in both places once
  // either is drawn.
  items_.push_back(item);
  if (cur_ < 0) cur_ = 0;
}
