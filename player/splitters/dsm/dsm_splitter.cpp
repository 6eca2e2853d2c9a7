/*
 * Turns a DSM file into one output pin per stored media type and feeds those pins with samples.
 * BuildOutputPins opens the container as m_file, which fills the chapter and resource bags while
 * it parses, and then makes and names the pins. After that ReadPackets delivers samples from the
 * current file position, and RepositionDemux moves that position. These later methods check
 * m_file, which is null until a container has been parsed.
 */
#include <splitters/dsm/dsm_splitter.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include <new>

const CLSID CLSID_DSMSplitterFilter = {0x0912B4DD, 0xA30A, 0x4568, {0xB5, 0x90, 0x71, 0x79, 0xEB, 0xB4, 0x20, 0xEC}};
const CLSID CLSID_DSMSourceFilter = {0x803E8280, 0xF3CE, 0x4201, {0x98, 0x2C, 0x8C, 0xD8, 0xFB, 0x51, 0x20, 0x04}};

CDSMSplitterFilter::CDSMSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CDSMSplitterFilter(outer, phr, CLSID_DSMSplitterFilter) {}

CDSMSplitterFilter::CDSMSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CDSMSplitterFilter", outer, phr, clsid) {}

CDSMSplitterFilter::~CDSMSplitterFilter() {
  // Members are destroyed before the base class, so leaving the stop to the base would let the
  // thread use a file already gone.
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

HRESULT CDSMSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  m_file.reset();
  HRESULT hr = S_OK;
  // The filter is passed twice because it is both the resource bag and the chapter bag; both are
  // filled before the constructor returns.
  m_file.reset(new (std::nothrow) CDSMSplitterFile(reader, &hr, *this, *this));
  if (!m_file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    m_file.reset();
    return hr;
  }
  m_duration = m_segmentStop = m_requestedStop = m_file->m_rtDuration;
  m_currentTime = 0;
  m_requestedStart = 0;

  for (const auto& [id, mt] : m_file->m_mts) {
    CStringW name;
    name.Format(L"Output %02d", id);
    // Reset for each pin: one that fails to construct is dropped and the rest are still made.
    hr = S_OK;
    auto* pin = new (std::nothrow) CBaseSplitterOutputPin(std::vector<CMediaType>{mt}, name, this, this, &hr);
    if (!pin) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
      delete pin;
      continue;
    }
    CStringW streamName, language;
    auto info = m_file->m_sim.find(id);
    if (info != m_file->m_sim.end()) {
      for (const auto& [key, value] : info->second) {
        const CStringW wideKey(key.c_str());
        pin->SetProperty(wideKey, value);
        if (key == "NAME") streamName = value;
        // With a NAME of Commentary, a LANG of eng gives the pin name "Commentary (English)"; a
        // code the table lacks, such as xyz, is shown as it stands.
        if (key == "LANG") {
          language = LanguageNameFromIso6392(CStringA(value));
          if (language.IsEmpty()) language = value;
        }
      }
    }
    if (!streamName.IsEmpty() && !language.IsEmpty())
      pin->SetPinName(streamName + L" (" + language + L")");
    else if (!streamName.IsEmpty())
      pin->SetPinName(streamName);
    else if (!language.IsEmpty())
      pin->SetPinName(language);
    RegisterOutputPin(id, pin);
  }
  for (const auto& [key, value] : m_file->m_fim) SetProperty(CStringW(key.c_str()), value);
  for (size_t i = 0; i < m_resources.GetCount(); ++i)
    if (m_resources[i].mime == L"application/x-truetype-font") InstallFont(m_resources[i].data);
  if (!OutputPinCount()) {
    diag::Reject(L"dsm", L"no output pin could be made");
    return E_FAIL;
  }
  return S_OK;
}

void CDSMSplitterFilter::RepositionDemux(REFERENCE_TIME start) {
  if (m_file) m_file->SeekTo(m_file->LocateSeekPosition(start));
}

bool CDSMSplitterFilter::ReadPackets() {
  if (!m_file) return true;
  HRESULT hr = S_OK;
  DsmPacketType type;
  uint64_t length = 0;
  // A failed delivery, a pending command, the end of the file or no packet within 64 KB ends the
  // loop.
  while (SUCCEEDED(hr) && !IsCommandPending() && m_file->GetPosition() < m_file->GetLength()) {
    if (!m_file->SyncToPacket(&type, &length, 65536)) break;
    // Taken before the header is read, so the loop lands on the next packet however much of this
    // one was consumed.
    const int64_t end = m_file->GetPosition() + int64_t(length);
    if (type == DsmPacketType::Sample) {
      Packet header;
      uint64_t data = 0;
      if (m_file->ReadSampleHeader(length, &header, &data)) {
        // The payload goes into one of its pin's delivered packets, read there straight from the file.
        std::unique_ptr<Packet> packet = NewPayloadPacket(header.trackId, size_t(data));
        if (packet && m_file->ReadAlignedBytes(packet->data(), int64_t(data)) == S_OK) {
          packet->syncPoint = header.syncPoint;
          packet->start = header.start;
          packet->stop = header.stop;
          // kInvalidTime marks a sample without a time and must pass unchanged. Other times count
          // from the first timed sample: with m_rtFirst 1000000, a start of 1400000 goes out as
          // 400000.
          if (packet->start != kInvalidTime) {
            packet->start -= m_file->m_rtFirst;
            packet->stop -= m_file->m_rtFirst;
          }
          hr = RoutePacket(std::move(packet));
        }
      }
    }
    m_file->SeekTo(end);
  }
  return true;
}

STDMETHODIMP CDSMSplitterFilter::CountKeyFrames(UINT* count) {
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  *count = UINT(m_file->m_sps.size());
  return S_OK;
}

STDMETHODIMP CDSMSplitterFilter::GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) {
  CheckPointer(format, E_POINTER);
  CheckPointer(times, E_POINTER);
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  if (*format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  // *count is the caller's room: never more than that is written.
  const UINT written = std::min<UINT>(*count, UINT(m_file->m_sps.size()));
  // Times are given as the index stores them, without m_rtFirst subtracted.
  for (UINT i = 0; i < written; ++i) times[i] = m_file->m_sps[i].rtStart;
  *count = written;
  return S_OK;
}

CDSMSourceFilter::CDSMSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CDSMSplitterFilter(outer, phr, CLSID_DSMSourceFilter) {
  DeleteInputPin();
}
