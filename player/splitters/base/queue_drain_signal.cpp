#include <splitters/base/queue_drain_signal.h>

uint32_t CQueueDrainSignal::Count() {
  AcquireSRWLockShared(&m_lock);
  uint32_t count = m_count;
  ReleaseSRWLockShared(&m_lock);
  return count;
}

void CQueueDrainSignal::Notify() {
  AcquireSRWLockExclusive(&m_lock);
  ++m_count;
  bool wake = m_waiters > 0;
  ReleaseSRWLockExclusive(&m_lock);
  if (wake) WakeAllConditionVariable(&m_changed);
}

void CQueueDrainSignal::WaitPast(uint32_t seen, DWORD timeoutMs) {
  DWORD begin = GetTickCount();
  AcquireSRWLockExclusive(&m_lock);
  ++m_waiters;
  while (m_count == seen) {
    DWORD spent = GetTickCount() - begin;
    if (spent >= timeoutMs || !SleepConditionVariableSRW(&m_changed, &m_lock, timeoutMs - spent, 0)) break;
  }
  --m_waiters;
  ReleaseSRWLockExclusive(&m_lock);
}
