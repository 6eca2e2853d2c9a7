#include <splitters/base/queue_drain_signal.h>

uint32_t CQueueDrainSignal::Count() {
  return m_count.load();
}

void CQueueDrainSignal::Notify() {
  ++m_count;
  if (m_waiters.load() == 0) return;
  // Through the lock, so the wake cannot fall between a waiter's test and its sleep.
  AcquireSRWLockExclusive(&m_lock);
  ReleaseSRWLockExclusive(&m_lock);
  WakeAllConditionVariable(&m_changed);
}

void CQueueDrainSignal::WaitPast(uint32_t seen, DWORD timeoutMs) {
  DWORD begin = GetTickCount();
  AcquireSRWLockExclusive(&m_lock);
  ++m_waiters;
  while (m_count.load() == seen) {
    DWORD spent = GetTickCount() - begin;
    if (spent >= timeoutMs || !SleepConditionVariableSRW(&m_changed, &m_lock, timeoutMs - spent, 0)) break;
  }
  --m_waiters;
  ReleaseSRWLockExclusive(&m_lock);
}
