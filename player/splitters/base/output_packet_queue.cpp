/*
 * Passes packets from a reading thread to a delivering thread under one slim lock, with a
 * condition variable for a reader that finds nothing. m_count and m_bytes are atomics changed
 * under the lock, so they can be looked at without it, but only as hints. Interrupt makes WaitPop
 * give up until ResumeWaits is called.
 */
#include <splitters/base/output_packet_queue.h>

namespace {

constexpr int kSpinChecks = 2000;

// Releases the lock on every way out of a scope. A slim lock cannot be taken twice by one thread,
// which is why TakeHead expects it held and does not take it.
class CExclusiveLock {
 public:
  explicit CExclusiveLock(SRWLOCK* lock) : m_lock(lock) { AcquireSRWLockExclusive(m_lock); }
  ~CExclusiveLock() { ReleaseSRWLockExclusive(m_lock); }
  CExclusiveLock(const CExclusiveLock&) = delete;
  CExclusiveLock& operator=(const CExclusiveLock&) = delete;

 private:
  SRWLOCK* m_lock;
};

}  // namespace

COutputPacketQueue::~COutputPacketQueue() {
  Clear();
}

void COutputPacketQueue::Push(std::unique_ptr<Packet> entry) {
  bool wake = false;
  {
    CExclusiveLock lock(&m_lock);
    // Counted before the merge decision, since the bytes end up in the queue either way.
    if (entry) m_bytes.fetch_add(entry->GetByteCount(), std::memory_order_relaxed);
    bool empty = entry && entry->GetByteCount() == 0;
    // Only a timeless fragment without a discontinuity or new type may join a timed tail. A
    // 200-byte fragment after a 300-byte packet makes one entry of 500 bytes and leaves the count
    // alone.
    bool merge = entry && !(m_keepEmpty && empty) && entry->mayAppend && !entry->discontinuity &&
                 !entry->newMediaType && entry->start == kInvalidTime && !m_entries.empty() && m_entries.back() &&
                 m_entries.back()->start != kInvalidTime;
    if (merge) {
      Packet* tail = m_entries.back().get();
      tail->insert(tail->end(), entry->begin(), entry->end());
      return;
    }
    // A waiter only sleeps on an empty queue, so only the first entry needs a wake.
    wake = m_entries.empty() && m_waiters > 0;
    m_entries.push_back(std::move(entry));
    m_count.store(m_entries.size(), std::memory_order_relaxed);
  }
  // Woken after the lock is released, so the waiter does not run straight into it.
  if (wake) WakeAllConditionVariable(&m_changed);
}

void COutputPacketQueue::TakeHead(std::unique_ptr<Packet>* entry) {
  *entry = std::move(m_entries.front());
  m_entries.pop_front();
  m_count.store(m_entries.size(), std::memory_order_relaxed);
  if (*entry) m_bytes.fetch_sub((*entry)->GetByteCount(), std::memory_order_relaxed);
}

// Null means either an empty queue or a queued end of stream; TryPop tells them apart.
std::unique_ptr<Packet> COutputPacketQueue::Pop() {
  CExclusiveLock lock(&m_lock);
  std::unique_ptr<Packet> head;
  if (!m_entries.empty()) TakeHead(&head);
  return head;
}

bool COutputPacketQueue::TryPop(std::unique_ptr<Packet>* entry, size_t* countBefore) {
  CExclusiveLock lock(&m_lock);
  *countBefore = m_entries.size();
  if (m_entries.empty()) return false;
  TakeHead(entry);
  return true;
}

bool COutputPacketQueue::WaitPop(std::unique_ptr<Packet>* entry) {
  // A reader that delivers faster than the file is read would sleep after every packet and cost the
  // reading thread a wake each time: look for the next packet a little while before sleeping.
  for (int i = 0; i < kSpinChecks && m_count.load(std::memory_order_relaxed) == 0; ++i) YieldProcessor();
  CExclusiveLock lock(&m_lock);
  // Tested again after each wake, as condition variables can wake without cause. The sleep gives
  // up the lock and takes it back before returning.
  while (!m_interrupted && m_entries.empty()) {
    ++m_waiters;
    SleepConditionVariableSRW(&m_changed, &m_lock, INFINITE, 0);
    --m_waiters;
  }
  // An interrupt wins over waiting entries, which stay queued.
  if (m_interrupted) return false;
  TakeHead(entry);
  return true;
}

void COutputPacketQueue::Interrupt() {
  {
    CExclusiveLock lock(&m_lock);
    m_interrupted = true;
  }
  WakeAllConditionVariable(&m_changed);
}

void COutputPacketQueue::ResumeWaits() {
  CExclusiveLock lock(&m_lock);
  m_interrupted = false;
}

void COutputPacketQueue::Clear() {
  // Declared before the lock so that it is destroyed after it: the packets are freed with the
  // queue already unlocked.
  std::deque<std::unique_ptr<Packet>> dropped;
  CExclusiveLock lock(&m_lock);
  dropped.swap(m_entries);
  m_count.store(0, std::memory_order_relaxed);
  m_bytes.store(0, std::memory_order_relaxed);
}
