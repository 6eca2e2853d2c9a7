// The request queue: unique identifiers, cancelling by several criteria, refusing duplicates and
// pruning finished items, all under one lock. The WinINet manager adds the worker that performs them.
#pragma once

#include <http/query_item.h>

#include <list>

class CQueryManager {
 public:
  CQueryManager() = default;
  CQueryManager(const CQueryManager&) = delete;
  CQueryManager& operator=(const CQueryManager&) = delete;
  virtual ~CQueryManager();

  virtual bool Start();
  virtual void Stop();
  virtual bool AddQuery(CQueryItem& item);
  virtual bool CancelQuery(const CString& id);
  virtual bool CancelMatching(const QuerySelector& selector, std::vector<CString>& marked, bool* lockHeld);
  virtual bool CancelByOwner(DWORD owner);
  virtual bool RemoveQuery(const CString& id);

  bool IsStopping() const { return m_stop != 0; }
  // The next item to work on (queued or marked for cancelling), left in the queue; the placeholder and
  // false when there is none.
  CQueryItem& TakeNext(bool& found);
  size_t QueuedCount();

 protected:
  CString MakeUniqueId();
  void Prune();

  std::list<CQueryItem> m_queue;
  CCriticalSection m_lock;
  CQueryItem m_placeholder;
  volatile LONG m_stop = 0;
};

// True when the manager is gone or stopping, or the item is marked for cancelling or cancelled.
bool IsQueryCancelled(CQueryItem* item, CQueryManager* manager);
