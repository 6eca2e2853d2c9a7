#include <splitters/mpeg/mpeg_splitter.h>

#include <app/core/diagnostics.h>

#include <dsutil/media_guids.h>

#include <algorithm>
#include <cstring>

namespace {

// What a pin holds back while it frames a stream: past this the data carries no frames it can find.
constexpr size_t kMaxPendingBytes = 8u << 20;

bool IsAdtsSync(const BYTE* p, size_t left) {
  return left >= 1 && p[0] == 0xFF && (left == 1 || (p[1] & 0xF6) == 0xF0);
}

void MoveTimes(Packet& to, Packet& from) {
  to.start = from.start;
  to.stop = from.stop;
  from.start = from.stop = kInvalidTime;
}

// The pending data's flags, times and media type move to the unit that begins there.
void MoveHeadFields(Packet& out, Packet& pending) {
  out.trackId = pending.trackId;
  out.discontinuity = pending.discontinuity;
  out.syncPoint = pending.syncPoint;
  MoveTimes(out, pending);
  out.SetNewMediaType(pending.newMediaType);
  pending.newMediaType = nullptr;
  pending.discontinuity = pending.syncPoint = FALSE;
}

// Where a start code begins in the pending H.264 bytes and where the NAL unit after it begins.
struct StartCode {
  size_t at, unit;
};

// The first start code whose 00 00 01 lies at or after `from`; a zero byte before it (down to `floor`)
// is its fourth byte. Encoders start the units after the first of an access unit with three bytes.
StartCode FindStartCode(const Packet& p, size_t from, size_t floor) {
  static const BYTE kCode[3] = {0, 0, 1};
  if (p.size() < 3 || from > p.size() - 3) return {p.size(), p.size()};
  const size_t code = size_t(std::search(p.begin() + ptrdiff_t(from), p.end(), kCode, kCode + 3) - p.begin());
  if (code >= p.size()) return {p.size(), p.size()};
  return {code > floor && p[code - 1] == 0 ? code - 1 : code, code + 3};
}

// The start code at the front of the pending bytes, if there is one.
StartCode FrontStartCode(const Packet& p) {
  const size_t n = p.size();
  const size_t length = n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 ? 4
                        : n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1            ? 3
                                                                                    : 0;
  return length ? StartCode{0, length} : StartCode{n, n};
}

// Where the first access unit delimiter's start code begins, or the size when there is none.
size_t FindDelimiter(const Packet& p) {
  for (StartCode code = FindStartCode(p, 0, 0); code.at < p.size(); code = FindStartCode(p, code.unit, code.unit))
    if (code.unit < p.size() && (p[code.unit] & 0x1F) == 9) return code.at;
  return p.size();
}

// The unit's bytes behind their 4-byte length, as the AVC1 type carries them.
void AssignLengthPrefixed(Packet& nal, const Packet& from, size_t begin, size_t end) {
  const size_t length = end - begin;
  const BYTE prefix[4] = {BYTE(length >> 24), BYTE(length >> 16), BYTE(length >> 8), BYTE(length)};
  nal.assign(prefix, prefix + 4);
  nal.insert(nal.end(), from.begin() + ptrdiff_t(begin), from.begin() + ptrdiff_t(end));
}

}  // namespace

void CMpegSplitterOutputPin::DropPending() {
  m_pending.reset();
  m_nals.clear();
  m_nalBytes = 0;
  m_nalsChecked = 0;
  m_scannedBytes = 0;
}

HRESULT CMpegSplitterOutputPin::DeliverEndFlush() {
  {
    CAutoLock lock(&m_repackLock);
    DropPending();
  }
  return CBaseSplitterOutputPin::DeliverEndFlush();
}

HRESULT CMpegSplitterOutputPin::DeliverEndOfStream() {
  {
    CAutoLock lock(&m_repackLock);
    const StartCode code = m_pending ? FrontStartCode(*m_pending) : StartCode{0, 0};
    if (m_pending && code.at == 0 && code.unit < m_pending->size()) {
      // The bytes after the last start code are the stream's last NAL unit.
      auto nal = std::make_unique<Packet>();
      MoveHeadFields(*nal, *m_pending);
      AssignLengthPrefixed(*nal, *m_pending, code.unit, m_pending->size());
      m_nalBytes += nal->size();
      m_nals.push_back(std::move(nal));
    }
    m_pending.reset();
    if (!m_nals.empty()) {
      std::unique_ptr<Packet> unit = std::move(m_nals.front());
      m_nals.pop_front();
      for (auto& nal : m_nals) unit->insert(unit->end(), nal->begin(), nal->end());
      m_nals.clear();
      m_nalBytes = 0;
      m_nalsChecked = 0;
      CBaseSplitterOutputPin::SendPacket(std::move(unit));
    }
  }
  return CBaseSplitterOutputPin::DeliverEndOfStream();
}

HRESULT CMpegSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_repackLock);
    m_previousStart = kInvalidTime;
    m_timeOffset = 0;
  }
  return CBaseSplitterOutputPin::DeliverNewSegment(start, stop, rate);
}

HRESULT CMpegSplitterOutputPin::SendPacket(std::unique_ptr<Packet> packet) {
  CAutoLock lock(&m_repackLock);
  if (packet->start != kInvalidTime) {
    if (m_previousStart != kInvalidTime && std::llabs(packet->start + m_timeOffset - m_previousStart) > 50000000)
      m_timeOffset = m_previousStart - packet->start;
    packet->start += m_timeOffset;
    packet->stop += m_timeOffset;
    m_previousStart = packet->start;
  }
  const GUID& subtype = CurrentMediaType().subtype;
  if (subtype == dsguid::FourccSubtype(0xFF)) return SendAdts(std::move(packet));
  if (subtype == dsguid::FourccSubtype(MAKEFOURCC('A', 'V', 'C', '1')) ||
      subtype == dsguid::FourccSubtype(MAKEFOURCC('a', 'v', 'c', '1')))
    return SendAvc(std::move(packet));
  // Blu-ray TrueHD shares its PID with its AC-3 core: the core's frames go on empty, with their flags.
  if (subtype == dsguid::SubtypeDolbyTrueHd && packet->size() >= 2 && (*packet)[0] == 0x0B && (*packet)[1] == 0x77)
    packet->clear();
  DropPending();
  return CBaseSplitterOutputPin::SendPacket(std::move(packet));
}

HRESULT CMpegSplitterOutputPin::SendAdts(std::unique_ptr<Packet> packet) {
  if (m_pending && m_pending->size() == 1 && (*m_pending)[0] == 0xFF &&
      (packet->empty() || ((*packet)[0] & 0xF6) != 0xF0))
    m_pending.reset();
  // The packet stays only when its bytes were added to pending ones.
  // Where the new bytes begin in the pending ones: its time belongs to the first frame starting there.
  size_t newBytesAt = 0;
  if (!m_pending) {
    size_t i = 0;
    while (i < packet->size() && !IsAdtsSync(packet->data() + i, packet->size() - i)) ++i;
    if (i == packet->size()) return S_OK;  // no sync byte: dropped
    packet->erase(packet->begin(), packet->begin() + ptrdiff_t(i));
    m_pending = std::move(packet);
  } else {
    newBytesAt = m_pending->size();
    m_pending->insert(m_pending->end(), packet->begin(), packet->end());
  }
  Packet& p = *m_pending;
  while (p.size() >= 10) {
    if (packet && newBytesAt == 0 && p.start == kInvalidTime) MoveTimes(p, *packet);
    const size_t frameLength = size_t((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
    const size_t header = (p[1] & 1) ? 7 : 9;
    if (frameLength <= header) {
      m_pending.reset();
      break;
    }
    if (p.size() < frameLength) break;  // wait for the rest
    if (p.size() >= frameLength + 2 && !IsAdtsSync(p.data() + frameLength, 2)) {
      m_pending.reset();
      break;
    }
    std::unique_ptr<Packet> frame = TakeSparePacket(0);
    if (!frame) return E_OUTOFMEMORY;
    MoveHeadFields(*frame, p);
    frame->syncPoint = frame->start != kInvalidTime;
    frame->assign(p.begin() + ptrdiff_t(header), p.begin() + ptrdiff_t(frameLength));
    p.erase(p.begin(), p.begin() + ptrdiff_t(frameLength));
    newBytesAt -= std::min(newBytesAt, frameLength);
    HRESULT hr = CBaseSplitterOutputPin::SendPacket(std::move(frame));
    if (hr != S_OK) return hr;
  }
  if (packet && m_pending) {
    if (!p.discontinuity) p.discontinuity = packet->discontinuity;
    if (!p.syncPoint) p.syncPoint = packet->syncPoint;
    if (p.start == kInvalidTime) MoveTimes(p, *packet);
    if (packet->newMediaType) {
      p.SetNewMediaType(packet->newMediaType);
      packet->newMediaType = nullptr;
    }
  }
  if (m_pending && m_pending->size() > kMaxPendingBytes) m_pending.reset();
  if (packet) RecyclePacket(std::move(packet));  // its bytes were copied on: the storage serves again
  return S_OK;
}

HRESULT CMpegSplitterOutputPin::SendAvc(std::unique_ptr<Packet> packet) {
  if (!m_pending) {
    m_pending = std::make_unique<Packet>();
    m_pending->trackId = packet->trackId;
    m_avcBegun = false;
    m_scannedBytes = 0;
  }
  if (!m_avcBegun) {
    // After the start or a seek the data may begin inside an access unit (a seek lands where a packet
    // of any stream begins): the units up to the next timed packet or delimiter lack their time and head.
    if (packet->discontinuity) m_pending->discontinuity = TRUE;
    if (packet->newMediaType) {
      m_pending->SetNewMediaType(packet->newMediaType);
      packet->newMediaType = nullptr;
    }
    if (packet->start == kInvalidTime) {
      const size_t begin = FindDelimiter(*packet);
      if (begin == packet->size()) {
        RecyclePacket(std::move(packet));
        return S_OK;
      }
      packet->erase(packet->begin(), packet->begin() + ptrdiff_t(begin));
    }
    m_pending->syncPoint = packet->syncPoint;
    MoveTimes(*m_pending, *packet);
    packet->discontinuity = packet->syncPoint = FALSE;
    m_avcBegun = true;
  }
  Packet& p = *m_pending;
  p.insert(p.end(), packet->begin(), packet->end());

  // Only the bytes that came since the last packet are searched (and the three before them, where a
  // start code may begin): searching the whole pending data each time cost its size per packet.
  const size_t scanned = m_scannedBytes;
  StartCode start = FrontStartCode(p);
  if (start.at != 0) start = FindStartCode(p, scanned, 0);
  size_t last = start.at;
  while (start.at < p.size()) {
    const StartCode next = FindStartCode(p, std::max(start.unit, scanned), start.unit);
    if (next.at >= p.size()) break;
    if (next.at > start.unit) {  // an empty unit between two start codes is left out
      std::unique_ptr<Packet> nal = TakeSparePacket(0);
      if (!nal) return E_OUTOFMEMORY;
      MoveHeadFields(*nal, p);
      AssignLengthPrefixed(*nal, p, start.unit, next.at);
      m_nalBytes += nal->size();
      m_nals.push_back(std::move(nal));
    }
    if (packet->start != kInvalidTime) MoveTimes(p, *packet);
    if (packet->discontinuity) p.discontinuity = TRUE, packet->discontinuity = FALSE;
    if (packet->syncPoint) p.syncPoint = TRUE, packet->syncPoint = FALSE;
    if (packet->newMediaType) {
      p.SetNewMediaType(packet->newMediaType);
      packet->newMediaType = nullptr;
    }
    start = next;
    last = next.at;
  }
  if (last > 0 && last < p.size()) p.erase(p.begin(), p.begin() + ptrdiff_t(last));
  // No start code begins before the last three bytes, other than one at the front.
  m_scannedBytes = p.size() > 3 ? p.size() - 3 : 0;
  if (p.size() > kMaxPendingBytes) {
    diag::Reject(L"mpeg", L"H.264 data without start codes over %u bytes dropped", unsigned(kMaxPendingBytes));
    p.clear();
    m_scannedBytes = 0;
  }

  // Access units close before a NAL with a time stamp or a delimiter. The NALs after the first that
  // were looked at before are not looked at again.
  auto isBoundary = [](const Packet& nal) {
    return nal.start != kInvalidTime || (nal.size() > 4 && (nal.at(4) & 0x1F) == 9);
  };
  while (m_nals.size() > 1) {
    size_t boundary = std::max<size_t>(1, m_nalsChecked);
    while (boundary < m_nals.size() && !isBoundary(*m_nals[boundary])) ++boundary;
    m_nalsChecked = boundary;
    // A unit without boundaries past the limit goes out as it is.
    if (boundary == m_nals.size() && m_nalBytes <= kMaxPendingBytes) break;
    std::unique_ptr<Packet> unit = std::move(m_nals.front());
    m_nals.pop_front();
    m_nalBytes -= unit->size();
    for (size_t joined = 1; joined < boundary; ++joined) {
      unit->insert(unit->end(), m_nals.front()->begin(), m_nals.front()->end());
      m_nalBytes -= m_nals.front()->size();
      RecyclePacket(std::move(m_nals.front()));
      m_nals.pop_front();
    }
    m_nalsChecked = 0;
    HRESULT hr = CBaseSplitterOutputPin::SendPacket(std::move(unit));
    if (hr != S_OK) return hr;
  }
  RecyclePacket(std::move(packet));
  return S_OK;
}
