/*
 * Delivers Matroska blocks downstream one sample per frame, once the stop time of each block is
 * known. SendPacket queues a block twice, owned in m_pending and as a bare pointer in m_reorder; a
 * block without a duration waits there until the next one gives it a stop time. DeliverFrames then
 * splits the block into samples, and RecycleBlock keeps its storage for TakeSpareBlock and
 * TakeSpareFrame. The queues are used under m_queueLock and the spares under m_spareBlocksLock, so
 * taking a spare doesn't wait for a delivery in progress.
 */
#include "matroska_output_pin.h"

#include <new>
#include <typeinfo>

namespace {

// Enough for what the queues hold when reading pauses (5 MB; an audio queue fills to 100 KB
// of small blocks first): fewer spares meant a new large frame, fresh pages, on each refill.
constexpr size_t kMaxSpareBlocks = 256;
constexpr size_t kMaxSpareFrames = 256;
// Measured in capacity, not size: a frame whose storage alone exceeds 8 MB is not kept.
constexpr size_t kMaxSpareFrameBytes = 8 * 1024 * 1024;

}  // namespace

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
  // m_reorder points into the packets that m_pending owns, so the pointers go before their
  // targets.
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

  // Held during delivery too: a flush that wants to clear the queues waits until the current
  // delivery returns.
  CAutoLock lock(&m_queueLock);
  m_pending.emplace_back(mp);

  uint64_t priority = mp->block->ReferencePriority;
  auto at = m_reorder.end();
  // With a depth of 1 this loop runs zero times, so a block is appended and both queues share one
  // order.
  for (int steps = 0; steps < m_reorderDepth - 1 && at != m_reorder.begin(); ++steps) {
    auto before = std::prev(at);
    if (!(priority < (*before)->block->ReferencePriority.Value())) break;
    at = before;
  }
  m_reorder.insert(at, mp);

  if (m_reorder.size() == size_t(m_reorderDepth) + 1) {
    MatroskaPacket* p1 = m_reorder[0];
    MatroskaPacket* p2 = m_reorder[1];
    // The duration of 1 only marks the block as ready; its real end is in stop. Two blocks without
    // duration that start at 0 and 400000: the first gets stop 400000 when the second arrives, and
    // the second waits in turn.
    if (!p1->block->BlockDuration.IsValid()) {
      p1->block->BlockDuration = 1;
      if (p1->start < p2->start) p1->stop = p2->start;
    }
  }

  while (!m_pending.empty() && m_pending.front()->block->BlockDuration.IsValid()) {
    MatroskaPacket* head = m_reorder.front();
    m_reorder.pop_front();
    // DeliverFrames takes this entry straight back, so each queued block needs exactly one.
    m_timeOverrides.emplace_back(head->start, head->stop);
    std::unique_ptr<MatroskaPacket> first = std::move(m_pending.front());
    m_pending.pop_front();
    HRESULT hr = DeliverFrames(first.get());
    RecycleBlock(std::move(first));
    // S_FALSE stops the loop as well as an error does; the block was recycled before, and the ones
    // behind it stay queued.
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CMatroskaSplitterOutputPin::DeliverFrames(MatroskaPacket* packet) {
  HRESULT hr = S_FALSE;
  if (!m_timeOverrides.empty()) {
    // Taken off before the test for empty frames, so that a block without frames still uses up its
    // entry and the later blocks keep their own times.
    packet->start = m_timeOverrides.front().first;
    packet->stop = m_timeOverrides.front().second;
    m_timeOverrides.pop_front();
  }
  std::vector<std::vector<BYTE>>& frames = packet->block->Frames;
  if (frames.empty()) return S_OK;
  // The time is shared out evenly, rounded down: three laced frames over 1000000 units get 333333
  // each, and the last ends at 999999.
  REFERENCE_TIME delta = (packet->stop - packet->start) / REFERENCE_TIME(frames.size());
  REFERENCE_TIME s = packet->start, e = packet->start + delta;
  for (std::vector<BYTE>& frame : frames) {
    Packet& sample = m_frameSample;
    sample.trackId = packet->trackId;
    sample.discontinuity = packet->discontinuity;
    sample.syncPoint = packet->syncPoint;
    sample.start = s;
    sample.stop = e;
    // Lends the frame's storage to the sample without a copy; the second swap returns it, also
    // before an error return, so that RecycleBlock finds it in the block.
    sample.swap(frame);
    hr = DeliverPayload(&sample);
    sample.swap(frame);
    if (hr != S_OK) return hr;
    s += delta;
    e += delta;
    // Only the first frame of a lace carries the block's sync point and discontinuity.
    packet->syncPoint = FALSE;
    packet->discontinuity = FALSE;
  }
  return hr;
}

std::unique_ptr<MatroskaPacket> CMatroskaSplitterOutputPin::TakeSpareBlock() {
  std::unique_ptr<MatroskaPacket> packet;
  AcquireSRWLockExclusive(&m_spareBlocksLock);
  if (!m_spareBlocks.empty()) {
    packet = std::move(m_spareBlocks.back());
    m_spareBlocks.pop_back();
  }
  ReleaseSRWLockExclusive(&m_spareBlocksLock);
  if (packet) return packet;
  // Allocated outside the lock, and without exceptions: a failure of either allocation ends in a
  // null packet.
  std::unique_ptr<MatroskaReader::BlockGroup> block(new (std::nothrow) MatroskaReader::BlockGroup);
  if (block) packet.reset(new (std::nothrow) MatroskaPacket(std::move(block)));
  return packet;
}

bool CMatroskaSplitterOutputPin::TakeSpareFrame(size_t bytes, std::vector<BYTE>* frame) {
  AcquireSRWLockExclusive(&m_spareBlocksLock);
  if (!m_spareFrames.empty()) {
    // The caller's old storage lands in the list's last slot and is freed by the pop.
    frame->swap(m_spareFrames.back());
    m_spareFrames.pop_back();
    m_spareFrameBytes -= frame->capacity();
  }
  ReleaseSRWLockExclusive(&m_spareBlocksLock);
  try {
    frame->resize(bytes);  // a reused frame keeps its earlier size: only growth is filled
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CMatroskaSplitterOutputPin::RecycleBlock(std::unique_ptr<MatroskaPacket> packet) {
  AcquireSRWLockExclusive(&m_spareBlocksLock);
  try {
    // Reserved once: the pushes below then never allocate.
    m_spareFrames.reserve(kMaxSpareFrames);
    m_spareBlocks.reserve(kMaxSpareBlocks);
    for (std::vector<BYTE>& frame : packet->block->Frames) {
      // The subtraction can't wrap, because m_spareFrameBytes is kept at or below the limit here.
      // The frames left after the break stay in the packet.
      if (m_spareFrames.size() == kMaxSpareFrames || frame.capacity() > kMaxSpareFrameBytes - m_spareFrameBytes)
        break;
      m_spareFrameBytes += frame.capacity();
      m_spareFrames.push_back(std::move(frame));
    }
    if (m_spareBlocks.size() < kMaxSpareBlocks) m_spareBlocks.push_back(std::move(packet));
  } catch (const std::bad_alloc&) {
  }
  ReleaseSRWLockExclusive(&m_spareBlocksLock);
}

HRESULT CMatroskaSplitterOutputPin::DeliverEndOfStream() {
  CAutoLock lock(&m_queueLock);
  while (!m_reorder.empty()) {
    MatroskaPacket* p = m_reorder.front();
    m_reorder.pop_front();
    // No more blocks will come, so all stop times are settled here first. A block without duration
    // ends where the next starts; the last one takes the default duration, if there is one, even
    // over a stop of its own: start 1000000 with 400000 gives 1400000.
    if (!m_reorder.empty() && !p->block->BlockDuration.IsValid()) p->stop = m_reorder.front()->start;
    if (m_reorder.empty() && m_defaultFrameDuration > 0) p->stop = p->start + m_defaultFrameDuration;
    m_timeOverrides.emplace_back(p->start, p->stop);
  }
  while (!m_pending.empty()) {
    std::unique_ptr<MatroskaPacket> first = std::move(m_pending.front());
    m_pending.pop_front();
    HRESULT hr = DeliverFrames(first.get());
    RecycleBlock(std::move(first));
    if (hr != S_OK) return hr;
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

// Drops what was queued before the flush; the lock is released before the base class is called.
HRESULT CMatroskaSplitterOutputPin::DeliverEndFlush() {
  {
    CAutoLock lock(&m_queueLock);
    m_reorder.clear();
    m_pending.clear();
    m_timeOverrides.clear();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}
