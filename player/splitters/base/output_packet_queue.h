// First-in, first-out store of one output pin. A null entry is the end of the
// stream; a timeless continuation fragment is glued onto the packet before it.
#pragma once

#include "packet.h"

#include <deque>
#include <memory>

class COutputPacketQueue {
 public:
  COutputPacketQueue() = default;
  ~COutputPacketQueue();
  COutputPacketQueue(const COutputPacketQueue&) = delete;
  COutputPacketQueue& operator=(const COutputPacketQueue&) = delete;

  // Takes ownership of the entry (null: end of stream).
  void Push(std::unique_ptr<Packet> entry);
  // The head entry; the caller checks PacketCount first.
  std::unique_ptr<Packet> Pop();
  // Takes the head in one locked step; false when the queue is empty.
  bool TryPop(std::unique_ptr<Packet>* entry, size_t* countBefore);
  size_t PacketCount();
  int ByteCount();
  void Clear();

  // Empty payloads are queued as they are and never merged (AVI pins).
  void SetKeepEmptyPackets(bool keep) { m_keepEmpty = keep; }

 private:
  CCritSec m_lock;
  std::deque<std::unique_ptr<Packet>> m_entries;
  int m_bytes = 0;
  bool m_keepEmpty = false;
};
