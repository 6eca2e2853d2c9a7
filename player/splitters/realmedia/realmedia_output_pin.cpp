/*
 * Reshapes RealMedia packets into the samples a decoder expects. SendPacket picks a path from the
 * connected subtype: AC-3 is byte-swapped, AAC is split into access units, RealVideo is
 * reassembled from fragments, and the rest passes through. For video, Reassemble collects pointers
 * in m_fragments and keeps the packets they point into in m_held until Flush delivers the frame
 * through FrameWriter; ClearFrame then drops both. m_sendLock covers that state while a video
 * packet is handled or a flush ends.
 */
#include "realmedia_output_pin.h"

#include <splitters/realmedia/rm_file.h>

#include <dsutil/media_guids.h>

#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const GUID kAc3Wave = dsguid::FourccSubtype(0x2000);
const GUID kAacWave = dsguid::FourccSubtype(0x00FF);

bool IsRealVideo(const GUID& s) {
  for (DWORD code : {MAKEFOURCC('R', 'V', '1', '0'), MAKEFOURCC('R', 'V', '2', '0'), MAKEFOURCC('R', 'V', '3', '0'),
                     MAKEFOURCC('R', 'V', '4', '0'), MAKEFOURCC('R', 'V', '4', '1')})
    if (s == dsguid::FourccSubtype(code)) return true;
  return false;
}

bool IsAac(const GUID& s) {
  return s == dsguid::FourccSubtype(MAKEFOURCC('R', 'A', 'A', 'C')) ||
         s == dsguid::FourccSubtype(MAKEFOURCC('R', 'A', 'C', 'P')) || s == kAacWave;
}

void PutUint32(BYTE* p, uint32_t v) { memcpy(p, &v, 4); }

}  // namespace

CRealMediaSplitterOutputPin::CRealMediaSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name,
                                                         CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseSplitterOutputPin(types, name, filter, lock, phr) {}

CRealMediaSplitterOutputPin::~CRealMediaSplitterOutputPin() = default;

HRESULT CRealMediaSplitterOutputPin::DeliverEndFlush() {
  {
    // Waits for a Reassemble in progress, so that fragments it gathered do not join a frame from
    // after the flush.
    CAutoLock send(&m_sendLock);
    ClearFrame();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

void CRealMediaSplitterOutputPin::ClearFrame() {
  CAutoLock list(&m_fragmentsLock);
  m_frameTime = 0;
  m_discontinuity = m_keyFrame = m_merged = false;
  // The fragments go before the packets, whose bytes they point to.
  m_fragments.clear();
  for (std::unique_ptr<Packet>& held : m_held) RecyclePacket(std::move(held));
  m_held.clear();
}

HRESULT CRealMediaSplitterOutputPin::SendPacket(std::unique_ptr<Packet> packet) {
  if (!packet) return S_OK;
  const GUID subtype = CurrentMediaType().subtype;
  if (subtype == kAc3Wave) {
    // Turns 0x77 0x0B into 0x0B 0x77, the order in which an AC-3 frame starts; an odd last byte
    // stays.
    for (size_t i = 0; i + 1 < packet->size(); i += 2) std::swap((*packet)[i], (*packet)[i + 1]);
    return CBaseSplitterOutputPin::SendPacket(std::move(packet));
  }
  if (IsRealVideo(subtype)) return Reassemble(std::move(packet));
  if (IsAac(subtype)) return SplitAccessUnits(std::move(packet));
  return CBaseSplitterOutputPin::SendPacket(std::move(packet));
}

HRESULT CRealMediaSplitterOutputPin::Reassemble(std::unique_ptr<Packet> packet) {
  CAutoLock send(&m_sendLock);
  // Another start time means another frame, so what was gathered goes out even if incomplete. This
  // must come before the fields below are set, since Flush clears them.
  if (packet->start != m_frameTime) {
    HRESULT hr = Flush();
    if (FAILED(hr)) return hr;
  }
  if (packet->discontinuity) m_discontinuity = true;
  m_keyFrame = packet->syncPoint != FALSE;
  m_frameTime = packet->start;
  const BYTE* p = packet->data();
  size_t left = packet->size();
  bool holdsFragments = false;  // of the frame still being gathered
  while (left > 0) {
    RVFragment f;
    if (!ReadRVFragment(p, left, f)) break;
    if (f.merged) m_merged = true;
    // Kind 3 carries its own time: 2000 ms in a segment starting at 5000000 becomes 20000000 -
    // 5000000 = 15000000.
    if (f.kind == 3) m_frameTime = REFERENCE_TIME(f.timeMs) * 10000 - m_segmentStart;
    // A frame past the bound, or more fragments than the slice table counts, keeps only what fits.
    if (f.frameLength <= kMaxFrameBytes && m_fragments.size() < kMaxSlices && f.size > 0) {
      try {
        CAutoLock list(&m_fragmentsLock);
        m_fragments.push_back({f.bytes, f.size, f.offset});
        holdsFragments = true;
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    p += f.consumed;
    left -= f.consumed;
    // Kinds from 2 up end a frame at once, the others when they reach its length, as offset 900
    // with size 100 does for 1000. The packet is not in m_held yet, so this Flush cannot recycle
    // bytes that p still has to read.
    if (f.kind >= 2 || f.offset + f.size >= f.frameLength) {
      HRESULT hr = Flush();
      holdsFragments = false;
      if (FAILED(hr)) return hr;
    }
  }
  if (!holdsFragments) {
    RecyclePacket(std::move(packet));  // its storage serves a later packet of this pin
    return S_OK;
  }
  try {
    CAutoLock list(&m_fragmentsLock);
    m_held.push_back(std::move(packet));
  } catch (const std::bad_alloc&) {
    ClearFrame();  // its fragments lie in the packet, which goes now
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The slice table the RealVideo decoder reads, then the frame, its fragments copied from their packets.
class CRealMediaSplitterOutputPin::FrameWriter : public PayloadWriter {
 public:
  FrameWriter(const std::vector<Fragment>& fragments, size_t slices, bool merged, size_t frameSize)
      : m_fragments(fragments), m_slices(slices), m_merged(merged), m_frameSize(frameSize) {}

  // Writes the slice count less 1 in a byte, 8 bytes for each slice, then the frame: with 3 slices
  // the entries are at 1, 9 and 17 and the frame at 25. A merged frame has a single entry with
  // offset 0.
  void WriteTo(BYTE* d) override {
    d[0] = BYTE(m_slices - 1);
    for (size_t i = 0; i < m_slices; ++i) {
      PutUint32(d + 1 + 8 * i, 1);
      PutUint32(d + 5 + 8 * i, m_merged ? 0 : m_fragments[i].offset);
    }
    BYTE* frame = d + 1 + 8 * m_slices;
    // The parts of the frame no fragment covers stay zero; fragments that follow on leave none.
    size_t end = 0;
    for (const Fragment& f : m_fragments) {
      if (f.offset != end) {
        memset(frame, 0, m_frameSize);
        break;
      }
      end += f.size;
    }
    for (const Fragment& f : m_fragments) memcpy(frame + f.offset, f.bytes, f.size);
  }

 private:
  const std::vector<Fragment>& m_fragments;
  size_t m_slices;
  bool m_merged;
  size_t m_frameSize;
};

HRESULT CRealMediaSplitterOutputPin::Flush() {
  HRESULT hr = S_OK;
  if (!m_fragments.empty()) {
    size_t frameSize = 0;
    // The furthest end, not the sum, so the frame has room for fragments with gaps between them.
    for (const Fragment& f : m_fragments) frameSize = std::max(frameSize, size_t(f.offset) + f.size);
    const size_t slices = m_merged ? 1 : m_fragments.size();
    Packet frame;  // its times and flags; the payload goes straight into the sample
    frame.discontinuity = m_discontinuity;
    frame.syncPoint = m_keyFrame;
    frame.start = m_frameTime;
    frame.stop = m_frameTime + 1;
    FrameWriter writer(m_fragments, slices, m_merged, frameSize);
    hr = DeliverWritten(&frame, int(1 + 8 * slices + frameSize), writer);
  }
  // Comes after delivery, since writer reads m_fragments and the held packets; the frame is
  // dropped even when delivery failed.
  ClearFrame();
  return hr;
}

HRESULT CRealMediaSplitterOutputPin::SplitAccessUnits(std::unique_ptr<Packet> packet) {
  const size_t size = packet->size();
  const BYTE* d = packet->data();
  std::vector<uint16_t> sizes;
  size_t at = 2, total = 0;
  // Sizes are read until they account for the bytes that remain. In a packet of 506 bytes, 300 and
  // then 200 are read, at reaches 6 and the 500 left are covered. Testing at + 2 first keeps size
  // - at from wrapping.
  while (at + 2 <= size && total < size - at) {
    sizes.push_back(uint16_t(d[at] << 8 | d[at + 1]));
    total += sizes.back();
    at += 2;
  }
  const CMediaType& mt = CurrentMediaType();
  REFERENCE_TIME duration = 0;
  if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
    // The duration is 1024 samples in units of 100 ns: 44100 Hz gives 232199, doubled to 464398
    // when cbSize is above 2.
    const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    // A rate of 0 leaves the units untimed rather than dividing by it.
    if (wfe->nSamplesPerSec) duration = 10240000000LL / wfe->nSamplesPerSec * (wfe->cbSize > 2 ? 2 : 1);
  }
  REFERENCE_TIME start = packet->start;
  bool first = true;
  for (uint16_t unitSize : sizes) {
    // A unit that claims more than the packet holds is cut at its end.
    const size_t n = std::min<size_t>(unitSize, size - at);
    if (n == 0) break;
    std::unique_ptr<Packet> unit = TakeSparePacket(n);
    if (!unit) return E_OUTOFMEMORY;
    memcpy(unit->data(), d + at, n);
    at += n;
    unit->trackId = packet->trackId;
    unit->discontinuity = first ? packet->discontinuity : FALSE;
    unit->syncPoint = TRUE;
    unit->start = start;
    unit->stop = start + duration;
    start = unit->stop;
    first = false;
    HRESULT hr = CBaseSplitterOutputPin::SendPacket(std::move(unit));
    if (FAILED(hr)) return hr;
  }
  // The units are copies, so the packet's storage can be reused.
  RecyclePacket(std::move(packet));
  return S_OK;
}
