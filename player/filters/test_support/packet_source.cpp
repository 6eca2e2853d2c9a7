/*
 * Plays a prepared list of packets through one output pin. The filter itself only creates the
 * stream and forwards calls to it; the base class's worker thread calls FillBuffer, which turns
 * the packet at m_next into a sample until the list runs out. The test's thread may meanwhile read
 * the progress, under m_recordLock, or release a hold through an event.
 */
#include <filters/test_support/packet_source.h>

#include <algorithm>
#include <cstring>

namespace filtertest {
namespace {

const CLSID kClsid = {0x3b6a1c20, 0x51d4, 0x4a8e, {0x9c, 0x11, 0x7e, 0x2f, 0x60, 0x15, 0x33, 0x01}};

class PacketStream : public CSourceStream {
 public:
  PacketStream(HRESULT* phr, CSource* filter, const CMediaType& type, std::vector<Packet> packets)
      : CSourceStream(L"PacketStream", phr, filter, L"Out"), m_type(type), m_packets(std::move(packets)),
        m_hold(TRUE) {}

  void HoldAfter(size_t n) { m_holdAfter = n; }
  // The event is manual-reset, so a release that comes before the held packet is reached still
  // counts, and delivery then does not pause.
  void ReleaseHold() { m_hold.Set(); }
  size_t Delivered() {
    CAutoLock lock(&m_recordLock);
    return m_next;
  }

 protected:
  HRESULT GetMediaType(CMediaType* type) override {
    *type = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // Buffers must fit the largest packet, since FillBuffer copies a packet whole: with packets of
    // 1920 and 960 bytes, 1920 is asked for. Starting at 1 keeps the request above zero when the
    // packets are all empty.
    long largest = 1;
    for (const Packet& p : m_packets) largest = std::max(largest, long(p.data.size()));
    request->cBuffers = std::max<long>(request->cBuffers, 2);
    request->cbBuffer = std::max(request->cbBuffer, largest);
    if (request->cbAlign < 1) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked, and a smaller buffer would be overrun by the
    // copy in FillBuffer.
    return actual.cbBuffer < largest ? E_FAIL : S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    size_t index;
    {
      CAutoLock lock(&m_recordLock);
      index = m_next;
    }
    // S_FALSE tells the base class that the stream is over, and it then sends the end of stream
    // downstream.
    if (index >= m_packets.size()) return S_FALSE;
    // Bounded, so that a failing test cannot hang its graph.
    if (index == m_holdAfter) m_hold.Wait(10000);
    const Packet& p = m_packets[index];
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    if (!p.data.empty()) std::memcpy(buffer, p.data.data(), p.data.size());
    sample->SetActualDataLength(long(p.data.size()));
    REFERENCE_TIME start = p.start, stop = p.stop;
    // Times and flags are set on each sample, because the allocator reuses samples and an untimed
    // packet would otherwise carry the times of an earlier one.
    sample->SetTime(p.timed ? &start : nullptr, p.timed ? &stop : nullptr);
    sample->SetSyncPoint(p.syncPoint ? TRUE : FALSE);
    sample->SetDiscontinuity(p.discontinuity ? TRUE : FALSE);
    if (p.type.IsValid()) {
      CMediaType changed = p.type;
      sample->SetMediaType(&changed);
    }
    CAutoLock lock(&m_recordLock);
    // Counted before the base class passes the sample on, so Delivered can be one ahead of what
    // the sink has received. Nothing sets the index back, so a second run continues where the
    // first stopped.
    ++m_next;
    return S_OK;
  }

 private:
  CMediaType m_type;
  std::vector<Packet> m_packets;
  CCritSec m_recordLock;
  size_t m_next = 0;
  // No packet has this index, so there is no hold by default; 0 holds before the first packet.
  size_t m_holdAfter = size_t(-1);
  CAMEvent m_hold;
};

PacketStream* StreamOf(const CSource* source) {
  // The cast holds because the constructor creates a PacketStream as the filter's only pin.
  return static_cast<PacketStream*>(const_cast<CSource*>(source)->GetPin(0));
}

}  // namespace

// Ten bytes at size 4 give packets of 4, 4 and 2 bytes, and empty data gives none. The size must
// be above zero, or the loop would not advance.
std::vector<Packet> SplitIntoPackets(const std::vector<BYTE>& data, size_t size) {
  std::vector<Packet> packets;
  for (size_t pos = 0; pos < data.size(); pos += size) {
    Packet p;
    p.data.assign(data.begin() + pos, data.begin() + std::min(data.size(), pos + size));
    if (pos == 0) {
      p.timed = true;
      p.discontinuity = true;
    }
    packets.push_back(std::move(p));
  }
  return packets;
}

PacketSource::PacketSource(const CMediaType& type, std::vector<Packet> packets, HRESULT* phr)
    : CSource(L"PacketSource", nullptr, kClsid, phr) {
  new PacketStream(phr, this, type, std::move(packets));  // the source owns its pins
}

void PacketSource::HoldAfter(size_t packets) { StreamOf(this)->HoldAfter(packets); }
void PacketSource::ReleaseHold() { StreamOf(this)->ReleaseHold(); }
size_t PacketSource::Delivered() const { return StreamOf(this)->Delivered(); }

}  // namespace filtertest
