#include "output_packet_queue.h"

COutputPacketQueue::~COutputPacketQueue() {
  Clear();
}

void COutputPacketQueue::Push(std::unique_ptr<Packet> entry) {
  CAutoLock lock(&m_lock);
  if (entry) m_bytes += entry->GetByteCount();
  bool empty = entry && entry->GetByteCount() == 0;
  bool merge = entry && !(m_keepEmpty && empty) && entry->mayAppend && !entry->discontinuity && !entry->newMediaType &&
               entry->start == kInvalidTime && !m_entries.empty() && m_entries.back() &&
               m_entries.back()->start != kInvalidTime;
  if (merge) {
    Packet* tail = m_entries.back().get();
    tail->insert(tail->end(), entry->begin(), entry->end());
    return;
  }
  m_entries.push_back(std::move(entry));
}

std::unique_ptr<Packet> COutputPacketQueue::Pop() {
  CAutoLock lock(&m_lock);
  if (m_entries.empty()) return nullptr;
  std::unique_ptr<Packet> head = std::move(m_entries.front());
  m_entries.pop_front();
  if (head) m_bytes -= head->GetByteCount();
  return head;
}

bool COutputPacketQueue::TryPop(std::unique_ptr<Packet>* entry, size_t* countBefore) {
  CAutoLock lock(&m_lock);
  *countBefore = m_entries.size();
  if (m_entries.empty()) return false;
  *entry = std::move(m_entries.front());
  m_entries.pop_front();
  if (*entry) m_bytes -= (*entry)->GetByteCount();
  return true;
}

size_t COutputPacketQueue::PacketCount() {
  CAutoLock lock(&m_lock);
  return m_entries.size();
}

int COutputPacketQueue::ByteCount() {
  CAutoLock lock(&m_lock);
  return m_bytes;
}

void COutputPacketQueue::Clear() {
  CAutoLock lock(&m_lock);
  m_entries.clear();
  m_bytes = 0;
}
