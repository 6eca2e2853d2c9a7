// First-in, first-out store of one output pin. A null entry is the end of the
// stream; a timeless continuation fragment is glued onto the packet before it.
// The consumer sleeps on a condition variable rather than a kernel event: under
// Wine every event call is a server round trip, a futex wake is not.
#pragma once

#include <splitters/base/packet.h>

#include <atomic>
#include <deque>
#include <memory>

class COutputPacketQueue {
 public:
  COutputPacketQueue() = default;
  ~COutputPacketQueue();
  COutputPacketQueue(const COutputPacketQueue&) = delete;
  COutputPacketQueue& operator=(const COutputPacketQueue&) = delete;

  // Takes ownership of the entry (null: end of stream) and wakes a waiting consumer.
  void Push(std::unique_ptr<Packet> entry);
  // The head entry; the caller checks PacketCount first.
  std::unique_ptr<Packet> Pop();
  // Takes the head in one locked step; false when the queue is empty.
  bool TryPop(std::unique_ptr<Packet>* entry, size_t* countBefore);
  // Blocks until an entry can be taken; false, leaving the entries, once Interrupt was called.
  bool WaitPop(std::unique_ptr<Packet>* entry);
  // Makes WaitPop return false until ResumeWaits; for ending the consumer.
  void Interrupt();
  void ResumeWaits();
  // Without the lock: the demultiplexing thread polls these for every packet.
  size_t PacketCount() const { return m_count.load(std::memory_order_relaxed); }
  int ByteCount() const { return m_bytes.load(std::memory_order_relaxed); }
  void Clear();

  // Empty payloads are queued as they are and never merged (AVI pins).
  void SetKeepEmptyPackets(bool keep) { m_keepEmpty = keep; }

 private:
  void TakeHead(std::unique_ptr<Packet>* entry);

  SRWLOCK m_lock = SRWLOCK_INIT;
  CONDITION_VARIABLE m_changed = CONDITION_VARIABLE_INIT;
  std::deque<std::unique_ptr<Packet>> m_entries;
  // Written under the lock, read without it.
  std::atomic<size_t> m_count{0};
  std::atomic<int> m_bytes{0};
  int m_waiters = 0;
  bool m_interrupted = false;
  bool m_keepEmpty = false;
};
