#include "matroska_output_pin.h"

#include <typeinfo>

CMatroskaSplitterOutputPin::CMatroskaSplitterOutputPin(int minCache, REFERENCE_TIME defaultFrameDuration,
                                                       const std::vector<CMediaType>& types, LPCWSTR name,
                                                       CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseSplitterOutputPin(types, name, filter, lock, phr),
      m_reorderDepth(minCache),
      m_defaultFrameDuration(defaultFrameDuration) {
  // Blocks are delivered in file order; the track's cache size is not used for reordering.
  m_reorderDepth = 1;
}

CMatroskaSplitterOutputPin::~CMatroskaSplitterOutputPin() {
  CAutoLock lock(&m_queueLock);
  m_reorder.clear();
  m_pending.clear();
  m_timeOverrides.clear();
}

HRESULT CMatroskaSplitterOutputPin::SendPacket(std::unique_ptr<Packet> packet) {
  // Only the reader's blocks are MatroskaPackets; a type test is one pointer compare, a cast is not.
  MatroskaPacket* mp =
      packet && typeid(*packet) == typeid(MatroskaPacket) ? static_cast<MatroskaPacket*>(packet.get()) : nullptr;
  if (!mp || !mp->block) return CBaseSplitterOutputPin::SendPacket(std::move(packet));
  packet.release();

  CAutoLock lock(&m_queueLock);
  m_pending.emplace_back(mp);

  uint64_t priority = mp->block->ReferencePriority;
  auto at = m_reorder.end();
  for (int steps = 0; steps < m_reorderDepth - 1 && at != m_reorder.begin(); ++steps) {
    auto before = std::prev(at);
    if (!(priority < (*before)->block->ReferencePriority.Value())) break;
    at = before;
  }
  m_reorder.insert(at, mp);

  if (m_reorder.size() == size_t(m_reorderDepth) + 1) {
    MatroskaPacket* p1 = m_reorder[0];
    MatroskaPacket* p2 = m_reorder[1];
    if (!p1->block->BlockDuration.IsValid()) {
      p1->block->BlockDuration = 1;
      if (p1->start < p2->start) p1->stop = p2->start;
    }
  }

  while (!m_pending.empty() && m_pending.front()->block->BlockDuration.IsValid()) {
    MatroskaPacket* head = m_reorder.front();
    m_reorder.pop_front();
    m_timeOverrides.emplace_back(head->start, head->stop);
    std::unique_ptr<MatroskaPacket> first = std::move(m_pending.front());
    m_pending.pop_front();
    HRESULT hr = DeliverFrames(first.get());
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CMatroskaSplitterOutputPin::DeliverFrames(MatroskaPacket* packet) {
  HRESULT hr = S_FALSE;
  if (!m_timeOverrides.empty()) {
    packet->start = m_timeOverrides.front().first;
    packet->stop = m_timeOverrides.front().second;
    m_timeOverrides.pop_front();
  }
  std::vector<std::vector<BYTE>>& frames = packet->block->Frames;
  if (frames.empty()) return S_OK;
  REFERENCE_TIME delta = (packet->stop - packet->start) / REFERENCE_TIME(frames.size());
  REFERENCE_TIME s = packet->start, e = packet->start + delta;
  for (std::vector<BYTE>& frame : frames) {
    std::unique_ptr<Packet> sample(new Packet);
    sample->trackId = packet->trackId;
    sample->discontinuity = packet->discontinuity;
    sample->syncPoint = packet->syncPoint;
    sample->start = s;
    sample->stop = e;
    sample->swap(frame);
    hr = CBaseSplitterOutputPin::SendPacket(std::move(sample));
    if (hr != S_OK) return hr;
    s += delta;
    e += delta;
    packet->syncPoint = FALSE;
    packet->discontinuity = FALSE;
  }
  return hr;
}

HRESULT CMatroskaSplitterOutputPin::DeliverEndOfStream() {
  CAutoLock lock(&m_queueLock);
  while (!m_reorder.empty()) {
    MatroskaPacket* p = m_reorder.front();
    m_reorder.pop_front();
    if (!m_reorder.empty() && !p->block->BlockDuration.IsValid()) p->stop = m_reorder.front()->start;
    if (m_reorder.empty() && m_defaultFrameDuration > 0) p->stop = p->start + m_defaultFrameDuration;
    m_timeOverrides.emplace_back(p->start, p->stop);
  }
  while (!m_pending.empty()) {
    std::unique_ptr<MatroskaPacket> first = std::move(m_pending.front());
    m_pending.pop_front();
    HRESULT hr = DeliverFrames(first.get());
    if (hr != S_OK) return hr;
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

HRESULT CMatroskaSplitterOutputPin::DeliverEndFlush() {
  {
    CAutoLock lock(&m_queueLock);
    m_reorder.clear();
    m_pending.clear();
    m_timeOverrides.clear();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}
