/*
 * Keeps a queue of HTTP requests and the rules for adding, cancelling, taking and removing them.
 * AddQuery gives an item its id, applies the item's cancel flags to the queue and appends a copy;
 * TakeNext then offers waiting items in queue order. Cancelling only marks an item's state: the
 * item leaves through Prune once it is cancelled or finished with an in-use count of zero, or at
 * once through RemoveQuery. The queue is shared under m_lock, while the stop flag is set by
 * interlocked writes.
 */
#include <http/query_manager.h>

#include <ctime>

CQueryManager::~CQueryManager() {
  CSingleLock lock(&m_lock, TRUE);
  Prune();
  m_queue.clear();
}

bool CQueryManager::Start() {
  InterlockedExchange(&m_stop, 0);
  return true;
}

void CQueryManager::Stop() {
  InterlockedExchange(&m_stop, 1);
  // Marks items of priority 3 or less. Higher ones keep their state, yet IsQueryCancelled reports
  // them cancelled while the stop flag is set.
  QuerySelector selector;
  selector.mode = 2;
  selector.priorityLimit = 3;
  std::vector<CString> marked;
  CancelMatching(selector, marked, nullptr);
}

// Needs m_lock held, since it walks the queue. It takes the lowest counter that is free for this
// second: with 1000_0 queued, a call in second 1000 gives 1000_1.
CString CQueryManager::MakeUniqueId() {
  const unsigned now = unsigned(time(nullptr));
  for (int counter = 0;; ++counter) {
    CString id;
    id.Format(L"%u_%d", now, counter);
    bool taken = false;
    for (const CQueryItem& queued : m_queue) taken |= queued.GetId() == id;
    if (!taken) return id;
  }
}

bool CQueryManager::AddQuery(CQueryItem& item) {
  CSingleLock lock(&m_lock, TRUE);
  const CString id = MakeUniqueId();
  if (id.IsEmpty()) return false;
  // Set on the caller's item before the copy is queued, so the caller can later cancel or remove
  // by this id.
  item.SetManager(this);
  item.SetId(id);
  bool held = true;
  std::vector<CString> marked;
  if (item.GetFlags() & kQueryCancelSameKind) {
    QuerySelector s;
    s.mode = 1;
    s.priorityLimit = item.GetPriority();
    s.group = item.GetGroup();
    s.owner = item.GetOwner();
    s.completion = item.GetCompletionCallback();
    s.progress = item.GetProgressCallback();
    s.uploadProgress = item.GetUploadProgressCallback();
    s.userValue = item.GetUserValue();
    CancelMatching(s, marked, &held);
  } else if (item.GetFlags() & kQueryCancelLowerPriority) {
    QuerySelector s;
    s.mode = 2;
    s.priorityLimit = item.GetPriority();
    CancelMatching(s, marked, &held);
  }
  // Runs after the cancel step, so items just marked no longer count as duplicates. A refusing
  // item of priority 3 blocks a newcomer of 3 with its group and owner, but not one of 4.
  for (const CQueryItem& queued : m_queue) {
    if ((queued.GetFlags() & kQueryRefuseDuplicates) && queued.GetGroup() == item.GetGroup() &&
        queued.GetOwner() == item.GetOwner() && queued.GetPriority() >= item.GetPriority() &&
        (queued.GetState() == kQueryQueued || queued.GetState() == kQueryRunning))
      return false;
  }
  m_queue.push_back(item);
  return true;
}

bool CQueryManager::CancelQuery(const CString& id) {
  CSingleLock lock(&m_lock, TRUE);
  QuerySelector s;
  s.mode = 4;
  s.id = id;
  std::vector<CString> marked;
  bool held = true;
  return CancelMatching(s, marked, &held);
}

bool CQueryManager::CancelByOwner(DWORD owner) {
  CSingleLock lock(&m_lock, TRUE);
  QuerySelector s;
  s.mode = 8;
  s.owner = owner;
  std::vector<CString> marked;
  bool held = true;
  return CancelMatching(s, marked, &held);
}

// Mode bits are tried in the order 2, 4, 1, 8, and the first one set decides. False means an
// unusable selector; true does not promise that anything matched.
bool CQueryManager::CancelMatching(const QuerySelector& s, std::vector<CString>& marked, bool* lockHeld) {
  const bool byId = (s.mode & 4) && !(s.mode & 2), byKind = (s.mode & 1) && !(s.mode & 6);
  if ((byId && s.id.IsEmpty()) || (byKind && s.group == -1)) return false;
  // Takes the lock here unless the caller says through lockHeld that it already has it.
  CSingleLock lock(&m_lock, !(lockHeld && *lockHeld));
  auto mark = [&marked](CQueryItem& item) {
    item.SetState(kQueryCancelRequested);
    marked.push_back(item.GetId());
  };
  for (CQueryItem& item : m_queue) {
    if (s.mode & 0x10) item.RaiseInUse();
    if (s.mode & 2) {
      if (s.priorityLimit == -1 || item.GetPriority() <= s.priorityLimit) mark(item);
    } else if (s.mode & 4) {
      if (item.GetId() == s.id) {
        mark(item);
        break;
      }
    } else if (s.mode & 1) {
      if (item.GetGroup() == s.group && item.GetCompletionCallback() == s.completion &&
          item.GetProgressCallback() == s.progress && item.GetUploadProgressCallback() == s.uploadProgress &&
          item.GetUserValue() == s.userValue && item.GetOwner() == s.owner &&
          (s.priorityLimit == -1 || item.GetPriority() <= s.priorityLimit))
        mark(item);
    } else if (s.mode & 8) {
      if (s.owner != 0 && item.GetOwner() == s.owner) mark(item);
    }
  }
  return true;
}

bool CQueryManager::RemoveQuery(const CString& id) {
  CSingleLock lock(&m_lock, TRUE);
  for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
    if (it->GetId() == id) {
      m_queue.erase(it);
      return true;
    }
  }
  return false;
}

// The caller holds m_lock. erase returns the following position, so the iterator is advanced by
// hand only when an item stays.
void CQueryManager::Prune() {
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    const LONG state = it->GetState();
    if ((state == kQueryCancelled || state == kQueryFinished) && it->GetInUse() == 0)
      it = m_queue.erase(it);
    else
      ++it;
  }
}

// Does not change the state, so the same item is offered again until someone else does. Check
// found first: when nothing waits, the reference is to the placeholder, not to a queued item.
CQueryItem& CQueryManager::TakeNext(bool& found) {
  CSingleLock lock(&m_lock, TRUE);
  Prune();
  for (CQueryItem& item : m_queue) {
    const LONG state = item.GetState();
    if (state == kQueryQueued || state == kQueryCancelRequested) {
      found = true;
      return item;
    }
  }
  found = false;
  return m_placeholder;
}

size_t CQueryManager::QueuedCount() {
  CSingleLock lock(&m_lock, TRUE);
  return m_queue.size();
}

bool IsQueryCancelled(CQueryItem* item, CQueryManager* manager) {
  // Tested before the item is read, so with no manager or a stopping one the item's state does not
  // matter.
  if (!manager || manager->IsStopping()) return true;
  const LONG state = item->GetState();
  return state == kQueryCancelRequested || state == kQueryCancelled;
}
