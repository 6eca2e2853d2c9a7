#include <splitters/mpeg/mpeg_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/headers/open_reader.h>

#include <algorithm>
#include <cwchar>
#include <new>

const CLSID CLSID_MpegSourceFilter = {0x1365BE7A, 0xC86A, 0x473C, {0x9A, 0x41, 0xC0, 0xA6, 0xE8, 0x2C, 0x9F, 0xA3}};
const CLSID CLSID_MpegSplitterFilter = {0x04B7A3E3, 0xEE34, 0x4AA3, {0x9B, 0xD7, 0xD7, 0xD8, 0x26, 0x6B, 0xE8, 0xDA}};

namespace {

const wchar_t* CategoryName(int category) {
  switch (category) {
    case kMpegVideo: return L"Video";
    case kMpegAudio: return L"Audio";
    case kMpegSubpicture: return L"Subtitle";
    default: return L"Unknown";
  }
}

// The place of a packet of `track` stamped inside [rtmin, rtmax]. Steps from `start` by the byte rate
// between the last two stamps found (the file's mean rate at first) until a place before the window
// and one after it are known, then halves what lies between. A rate far from the local one would take
// many steps, or land far before the target with all between read for nothing. Failing that, the
// last place found before the window once one after it is known; -1 for none.
int64_t SeekPositionOf(CMpegSplitterFile& file, DWORD track, int64_t start, double meanBytesPerTime,
                       REFERENCE_TIME rtmin, REFERENCE_TIME rtmax) {
  constexpr int64_t kCloseEnough = 2048;  // a pack
  const int64_t length = file.GetLength();
  // `before`: a packet stamped before the window; `after`: the lowest place searched from that found
  // one stamped after it.
  int64_t before = -1, after = -1, lastAt = -1;
  REFERENCE_TIME previous = INT64_MIN, lastT = 0;
  int64_t from = std::clamp<int64_t>(start, 0, length);
  for (int tries = 0; tries < 10; ++tries) {
    file.SeekTo(from);
    const REFERENCE_TIME t = file.FindNextTimeStamp(track);
    if (t == -1) break;  // no more of the stream
    const int64_t at = file.GetPosition();
    if (t >= rtmin && t <= rtmax) return at;
    if (t < rtmin)
      before = std::max(before, at);  // also a stamp before the file's first: too early a place
    else
      after = after < 0 ? from : std::min(after, from);
    if (before >= 0 && after >= 0) {
      if (after - before <= kCloseEnough) break;
      from = before + (after - before) / 2;
      continue;
    }
    REFERENCE_TIME d = t - rtmax;
    if (d > 0 && d == previous) d = 10000000;
    double rate = meanBytesPerTime;
    if (lastAt >= 0 && t != lastT && at != lastAt) {
      const double local = double(at - lastAt) / double(t - lastT);
      if (local > 0) rate = std::clamp(local, meanBytesPerTime / 64, meanBytesPerTime * 64);
    }
    lastAt = at, lastT = t;
    from = std::clamp<int64_t>(at - int64_t(double(d) * rate), 0, length);
    previous = d;
  }
  return before >= 0 && after >= 0 ? before : -1;
}

}  // namespace

CMpegSplitterFilter::CMpegSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CMpegSplitterFilter", outer, phr, clsid) {}

CMpegSplitterFilter::~CMpegSplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

STDMETHODIMP CMpegSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  HRESULT hr = OpenReader(m_file, reader);
  if (FAILED(hr)) return hr;
  m_currentTime = 0;
  m_requestedStart = 0;
  m_duration = 0;
  for (int category = 0; category < kMpegCategories; ++category) {
    const MpegStreamList& list = m_file->Streams(category);
    for (size_t i = 0; i < list.Count(); ++i) {
      hr = S_OK;
      auto* pin = new (std::nothrow) CMpegSplitterOutputPin(std::vector<CMediaType>{list[i].mediaType},
                                                            CategoryName(category), this, this, &hr);
      if (!pin) return E_OUTOFMEMORY;
      if (FAILED(hr)) {
        delete pin;
        continue;
      }
      if (SUCCEEDED(RegisterOutputPin(list[i].Track(), pin))) break;
    }
  }
  // A byte rate of 0 gives no duration (and seeks restart at the beginning), never a division by it.
  if (m_file->Kind() == MpegContainerKind::VideoElementary) {
    m_duration = m_file->VideoDuration();
  } else if (m_file->ByteRate() > 0) {
    m_duration = m_file->GetLength() * 10000000 / m_file->ByteRate();
  } else {
    diag::Reject(L"mpeg", L"byte rate 0: no duration");
  }
  m_requestedStop = m_segmentStop = m_duration;
  return OutputPinCount() ? S_OK : E_FAIL;
}

bool CMpegSplitterFilter::PrepareDemux() {
  if (!m_file) return false;
  m_timeStartOffset = 0;
  return true;
}

void CMpegSplitterFilter::RepositionDemux(REFERENCE_TIME rt) {
  if (m_file->Kind() == MpegContainerKind::VideoElementary) {
    m_pictureClock.Restart(m_file->SeekVideoEntry(rt));
    return;
  }
  const MpegStreamList* master = nullptr;
  for (int category = 0; category < kMpegCategories && !master; ++category)
    if (!m_file->Streams(category).Empty()) master = &m_file->Streams(category);
  if (!master) return;
  if (rt <= 10000000 || m_duration <= 0) {
    m_file->SeekTo(0);
    return;
  }
  const double length = double(m_file->GetLength());
  const double duration = double(m_duration);
  const REFERENCE_TIME rtmax = rt - 10000000, rtmin = rtmax - 5000000;
  if (m_timeStartOffset == 0) {
    int64_t noted = -1;
    for (int category : {kMpegVideo, kMpegAudio}) {
      const MpegStreamList& list = m_file->Streams(category);
      for (size_t i = 0; i < list.Count(); ++i) {
        CBaseSplitterOutputPin* pin = FindPinByTrack(list[i].Track());
        if (!pin || !pin->IsConnected()) continue;
        const int64_t at =
            SeekPositionOf(*m_file, list[i].Track(), int64_t(length * rt / duration), length / duration, rtmin, rtmax);
        if (at >= 0) noted = noted < 0 ? at : std::min(noted, at);
      }
    }
    if (noted >= 0) {
      m_file->SeekTo(noted);
      return;
    }
  }
  m_file->SeekTo(int64_t(length * rtmax / duration));
  const REFERENCE_TIME next = m_file->FindNextTimeStamp((*master)[0].Track());
  m_timeStartOffset = m_file->FirstTimeStamp() + (next < 0 ? 0 : next) - rtmax;
  m_file->SeekTo(int64_t(length * rtmax / duration));
}

bool CMpegSplitterFilter::ReadPackets() {
  const REFERENCE_TIME offset = m_timeStartOffset ? m_timeStartOffset : m_file->FirstTimeStamp();
  HRESULT hr = S_OK;
  m_gathering.clear();
  while (SUCCEEDED(hr) && !IsCommandPending()) {
    for (int i = 0; i < 10 && SUCCEEDED(hr); ++i) {
      hr = m_file->CheckMoreData(512000, 1);
      if (hr != S_OK) break;
      const int64_t before = m_file->GetPosition();
      hr = ReadNextPacket(offset);
      if (hr != S_FALSE) continue;
      // A unit that does not parse: a growing file may still bring its bytes, a complete one never will.
      if (m_file->IsGrowing()) Sleep(1);
      else if (m_file->GetPosition() <= before) m_file->SeekTo(before + 1);
    }
  }
  // At the end of the data the last units go out; a command (a seek, the exit) discards them.
  if (!IsCommandPending()) RouteGathered(true);
  m_gathering.clear();
  return true;
}

namespace {

// A gathered unit is routed at this size whether or not the next unit has begun.
constexpr size_t kMaxGatheredBytes = 1u << 20;
// Continuations up to this size are copied from the read cache; larger ones are read in place.
constexpr size_t kCachedPieceBytes = 4096;

}  // namespace

HRESULT CMpegSplitterFilter::RouteGathered(bool all, DWORD track) {
  HRESULT hr = S_OK;
  for (auto it = m_gathering.begin(); it != m_gathering.end();) {
    if (!all && it->first != track) {
      ++it;
      continue;
    }
    std::unique_ptr<Packet> packet = std::move(it->second);
    it = m_gathering.erase(it);
    HRESULT routed = RoutePacket(std::move(packet));
    if (FAILED(routed)) hr = routed;
  }
  return hr;
}

bool CMpegSplitterFilter::JoinGathered(DWORD track, const BYTE* bytes, size_t count) {
  auto gathered = m_gathering.find(track);
  if (gathered == m_gathering.end() || gathered->second->size() + count > kMaxGatheredBytes) return false;
  Packet& unit = *gathered->second;
  unit.insert(unit.end(), bytes, bytes + count);
  return true;
}

HRESULT CMpegSplitterFilter::RoutePes(DWORD track, const PesHeader* pes, int64_t end, REFERENCE_TIME timeOffset) {
  const int64_t position = m_file->GetPosition();
  end = std::min(end, m_file->GetLength());
  if (end <= position) return S_OK;  // substream headers took the whole payload
  const bool timed = pes && pes->ptsFlag;
  const size_t bytes = size_t(end - position);
  auto gathered = m_gathering.find(track);
  if (!timed && gathered != m_gathering.end() && gathered->second->size() + bytes <= kMaxGatheredBytes) {
    // A continuation joins its unit, as the output queue would join it.
    Packet& unit = *gathered->second;
    // Transport packets' pieces come from the cache in one copy, without filling them first.
    if (const BYTE* cached = bytes <= kCachedPieceBytes ? m_file->PeekCachedBytes(int64_t(bytes)) : nullptr) {
      unit.insert(unit.end(), cached, cached + bytes);
      m_file->SkipCachedBytes(int64_t(bytes));
      return S_OK;
    }
    const size_t at = unit.size();
    unit.resize(at + bytes);
    return m_file->ReadAlignedBytes(unit.data() + at, int64_t(bytes)) == S_OK ? S_OK : S_FALSE;
  }
  // Only a unit's first piece looks for the pin (a lock): a unit is gathered only for a track with one.
  if (!FindPinByTrack(track)) return S_OK;
  HRESULT hr = RouteGathered(false, track);
  if (FAILED(hr)) return hr;
  // A payload the pin delivered lends its storage, which the continuations joining it then fit.
  std::unique_ptr<Packet> packet = NewPayloadPacket(track, bytes);
  if (!packet) return E_OUTOFMEMORY;
  packet->syncPoint = timed;
  packet->mayAppend = !timed;
  if (timed) {
    packet->start = pes->pts - timeOffset;
    packet->stop = packet->start + 1;
  }
  if (m_file->ReadAlignedBytes(packet->data(), int64_t(bytes)) != S_OK) return S_FALSE;
  m_gathering[track] = std::move(packet);
  return S_OK;
}

HRESULT CMpegSplitterFilter::RouteVideoUnit() {
  CMpegSplitterFile& f = *m_file;
  MpegVideoUnit unit;
  if (!f.ReadVideoUnit(unit)) return S_FALSE;
  const DWORD track = f.Streams(kMpegVideo)[0].Track();
  if (!FindPinByTrack(track)) return S_OK;
  if (unit.group) m_pictureClock.BeginGroup();
  std::unique_ptr<Packet> packet = NewPayloadPacket(track, size_t(unit.end - unit.begin));
  if (!packet) return E_OUTOFMEMORY;
  if (unit.picture) {
    const int64_t frame = m_pictureClock.Place(unit.header.temporalReference, unit.header.codingType == 3);
    packet->start = f.FrameTime(frame);
    packet->stop = f.FrameTime(frame + 1);
    packet->syncPoint = unit.header.codingType == 1;
  }
  f.SeekTo(unit.begin);
  if (f.ReadAlignedBytes(packet->data(), unit.end - unit.begin) != S_OK) return S_FALSE;
  const HRESULT hr = RoutePacket(std::move(packet));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CMpegSplitterFilter::ReadNextPacket(REFERENCE_TIME timeOffset) {
  CMpegSplitterFile& f = *m_file;
  switch (f.Kind()) {
    case MpegContainerKind::VideoElementary:
      return RouteVideoUnit();
    case MpegContainerKind::ProgramStream:
    case MpegContainerKind::PesStream: {
      BYTE id = 0;
      if (!f.FindStartCode(id, 65536)) return S_FALSE;
      if (id == 0xBA) {
        PackHeader pack;
        return f.ReadPackHeader(pack) ? S_OK : S_FALSE;
      }
      if (id == 0xBB) {
        SystemHeader system;
        return f.ReadSystemHeader(system) ? S_OK : S_FALSE;
      }
      if (id < 0xBD || id > 0xEF) return S_OK;
      PesHeader pes;
      if (!f.ReadPesHeader(pes, id) || pes.length == 0) return S_FALSE;
      if (pes.syntax == 2 && pes.scrambling) {
        diag::Reject(L"mpeg", L"scrambled PES packet: reading stops");
        return E_FAIL;
      }
      const int64_t payload = f.GetPosition();
      const DWORD track = f.RegisterStream(0, id, pes.length);
      HRESULT hr = RoutePes(track, &pes, payload + pes.length, timeOffset);
      f.SeekTo(payload + pes.length);
      return FAILED(hr) ? hr : S_OK;
    }
    case MpegContainerKind::TransportStream: {
      TsPacketHeader h;
      // Nearly every packet carries on a unit: its payload joins the unit straight from the cache.
      if (const BYTE* p = f.PeekTsContinuation(h)) {
        const bool routed = h.payloadFlag && h.pid >= 16 && h.pid <= 8190 && h.scrambling == 0;
        if (!routed || JoinGathered(h.pid, p + 188 - h.payloadBytes, size_t(h.payloadBytes))) {
          f.SkipCachedBytes(f.TsPacketLength());
          return S_OK;
        }
      }
      if (!f.ReadTsPacketHeader(h, true)) return S_FALSE;
      const int64_t payload = f.GetPosition();
      if (h.payloadFlag && h.payloadStart) f.UpdateProgramTable(h);
      f.SeekTo(payload);
      HRESULT hr = S_OK;
      if (h.payloadFlag && h.pid >= 16 && h.pid <= 8190 && h.scrambling == 0) {
        DWORD track = h.pid;
        BYTE id = 0;
        PesHeader pes;
        bool withHeader = false;
        if (h.payloadStart && f.FindStartCode(id, 4) && f.ReadPesHeader(pes, id)) {
          if (pes.syntax == 2 && pes.scrambling) {
            diag::Reject(L"mpeg", L"scrambled PES packet: reading stops");
            return E_FAIL;
          }
          withHeader = true;
          track = f.RegisterStream(h.pid, id, std::max<int64_t>(0, f.PacketPayloadEnd(h) - f.GetPosition()));
        } else {
          f.SeekTo(payload);
        }
        hr = RoutePes(track, withHeader ? &pes : nullptr, f.PacketPayloadEnd(h), timeOffset);
      }
      f.SeekTo(h.nextPacket);
      return FAILED(hr) ? hr : S_OK;
    }
    case MpegContainerKind::Pva: {
      PvaHeader h;
      if (!f.ReadPvaHeader(h, true)) return S_FALSE;
      const int64_t payload = f.GetPosition();
      PesHeader pes;
      pes.ptsFlag = h.ptsFlag;
      pes.pts = h.pts;
      HRESULT hr = RoutePes(h.streamId, &pes, payload + h.length, timeOffset);
      f.SeekTo(payload + h.length);
      return FAILED(hr) ? hr : S_OK;
    }
    default:
      return E_FAIL;
  }
}

bool CMpegSplitterFilter::StreamAt(long index, int& category, MpegStreamList& list, size_t& position) const {
  if (!m_file || index < 0) return false;
  for (category = 0; category < kMpegCategories; ++category) {
    list = m_file->CopyStreams(category);
    if (size_t(index) < list.Count()) {
      position = size_t(index);
      return true;
    }
    index -= long(list.Count());
  }
  return false;
}

STDMETHODIMP CMpegSplitterFilter::Count(DWORD* count) {
  CheckPointer(count, E_POINTER);
  *count = m_file ? DWORD(m_file->StreamCount()) : 0;
  return S_OK;
}

STDMETHODIMP CMpegSplitterFilter::Info(long index, AM_MEDIA_TYPE** type, DWORD* flags, LCID* locale, DWORD* group,
                                       WCHAR** name, IUnknown** object, IUnknown** unknown) {
  int category = 0;
  MpegStreamList list;
  size_t position = 0;
  // Past the last stream there is nothing to describe: an error, never S_OK with the outputs untouched.
  if (!StreamAt(index, category, list, position)) return E_UNEXPECTED;
  const MpegStreamInfo& s = list[position];
  if (type) *type = CreateMediaType(&s.mediaType);
  if (flags) *flags = FindPinByTrack(s.Track()) ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE : 0;
  if (locale) *locale = 0;
  if (group) *group = DWORD(category);
  if (object) *object = nullptr;
  if (unknown) *unknown = nullptr;
  if (name) {
    wchar_t text[64];
    swprintf(text, 64, L"%ls (%04x,%02x,%02x)", CategoryName(category), s.pid, s.pesId, s.subId);
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (!*name) return E_OUTOFMEMORY;
    memcpy(*name, text, bytes);
  }
  return S_OK;
}

STDMETHODIMP CMpegSplitterFilter::Enable(long index, DWORD flags) {
  if (!(flags & AMSTREAMSELECTENABLE_ENABLE)) return E_NOTIMPL;
  int category = 0;
  MpegStreamList list;
  size_t position = 0;
  if (!StreamAt(index, category, list, position)) return S_FALSE;
  const MpegStreamInfo& target = list[position];
  const MpegStreamInfo* shown = nullptr;
  for (size_t i = 0; i < list.Count() && !shown; ++i)
    if (FindPinByTrack(list[i].Track())) shown = &list[i];
  if (!shown) return S_FALSE;
  HRESULT hr = RetrackOutputPin(shown->Track(), target.Track(), &target.mediaType);
  if (FAILED(hr)) return hr;
  MpegProgram program;
  if (!target.pid || !m_file->FindProgramOfPid(target.pid, program)) return S_OK;
  // The other categories follow to the same program; unused slots (PID 0) match nothing.
  for (int other = 0; other < kMpegCategories; ++other) {
    if (other == category) continue;
    const MpegStreamList others = m_file->CopyStreams(other);
    for (size_t i = 0; i < others.Count(); ++i) {
      if (!FindPinByTrack(others[i].Track())) continue;
      for (WORD pid : program.pids) {
        const MpegStreamInfo* to = pid ? others.FindPid(pid) : nullptr;
        if (!to) continue;
        if (to->Track() != others[i].Track()) RetrackOutputPin(others[i].Track(), to->Track(), &to->mediaType);
        break;
      }
      break;
    }
  }
  return S_OK;
}

CMpegSourceFilter::CMpegSourceFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CMpegSplitterFilter(outer, phr, clsid) {
  DeleteInputPin();
}
