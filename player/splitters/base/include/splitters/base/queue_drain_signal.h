// Tells the demultiplexing thread that a delivery thread took a packet or stopped
// taking them. A condition variable with a counter rather than an auto-reset
// event: under Wine each event call is a server round trip, this is a futex.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class CQueueDrainSignal {
 public:
  CQueueDrainSignal() = default;
  CQueueDrainSignal(const CQueueDrainSignal&) = delete;
  CQueueDrainSignal& operator=(const CQueueDrainSignal&) = delete;

  // Read before testing the queues, so that a drain during the test is not missed.
  uint32_t Count();
  void Notify();
  // Returns once Notify was called since `seen` was read, or after `timeoutMs`.
  void WaitPast(uint32_t seen, DWORD timeoutMs);

 private:
  SRWLOCK m_lock = SRWLOCK_INIT;
  CONDITION_VARIABLE m_changed = CONDITION_VARIABLE_INIT;
  // Sequentially consistent: a waiter counts itself before it reads the count, a notifier bumps
  // the count before it reads the waiters, so one of them sees the other and no wake is lost.
  std::atomic<uint32_t> m_count{0};
  std::atomic<int> m_waiters{0};
};
