/*
 * Turns an MPEG-audio file into timed packets on a single output pin. BuildOutputPins opens the
 * file reader and takes the media type, duration and tags from it; RepositionDemux maps a time to
 * a byte position, and ReadPackets then syncs to a frame, reads it and routes it until the audio
 * ends or a command is pending. m_nextStart links the last two: repositioning sets it and each
 * packet advances it by its frame's duration.
 */
#include <splitters/mpa/mpa_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/headers/open_reader.h>

#include <new>

const CLSID CLSID_MpaSplitterFilter = {0x0E9D4BF7, 0xCBCB, 0x46C7, {0xBD, 0x80, 0x4E, 0xF2, 0x23, 0xA3, 0xDC, 0x2B}};
const CLSID CLSID_MpaSourceFilter = {0x59A0DB73, 0x0287, 0x4C9A, {0x9D, 0x3C, 0x8C, 0xFF, 0x39, 0xF8, 0xE5, 0xDB}};

CMpaSplitterFilter::CMpaSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CMpaSplitterFilter(outer, phr, CLSID_MpaSplitterFilter) {}

CMpaSplitterFilter::CMpaSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CMpaSplitterFilter", outer, phr, clsid) {}

CMpaSplitterFilter::~CMpaSplitterFilter() {
  StopDemuxThread();  // it reads the file
  m_file.reset();
}

HRESULT CMpaSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  HRESULT hr = OpenReader(m_file, reader);
  if (FAILED(hr)) return hr;
  auto* pin = new (std::nothrow) CBaseSplitterOutputPin(std::vector<CMediaType>{m_file->MediaType()}, L"Audio", this,
                                                        this, &hr);
  if (!pin) return E_OUTOFMEMORY;
  // The pin's constructor reports through hr. It is not registered at this point, so it has to be
  // deleted here.
  if (FAILED(hr)) {
    delete pin;
    return hr;
  }
  if (FAILED(RegisterOutputPin(0, pin))) return E_FAIL;

  m_currentTime = 0;
  m_requestedStart = 0;
  m_duration = m_requestedStop = m_segmentStop = m_file->Duration();

  const auto& tags = m_file->Tags();
  auto tag = [&tags](const char* id) {
    auto it = tags.find(id);
    return it == tags.end() ? std::wstring() : it->second;
  };
  std::wstring title = tag("TIT2");
  // The year is shown only behind a title, as in "Song (1999)"; without a title it is dropped.
  if (!title.empty() && !tag("TYER").empty()) title += L" (" + tag("TYER") + L")";
  if (!title.empty()) SetProperty(L"TITL", title.c_str());
  if (tags.count("TPE1")) SetProperty(L"AUTH", tag("TPE1").c_str());
  if (tags.count("COMM")) SetProperty(L"DESC", tag("COMM").c_str());
  return OutputPinCount() ? S_OK : E_FAIL;
}

bool CMpaSplitterFilter::PrepareDemux() {
  return m_file != nullptr;
}

// Needs an open file, which PrepareDemux checks for. The byte position is a proportion: 30 s of
// 120 s, with audio from 1000 to 401000, seeks to 1000 + 100000 = 101000. That may fall inside a
// frame, and the sync in ReadPackets finds the next one.
void CMpaSplitterFilter::RepositionDemux(REFERENCE_TIME start) {
  const REFERENCE_TIME duration = m_file->Duration();
  const int64_t audioStart = m_file->AudioStart();
  if (start > 0 && duration > 0) {
    m_file->SeekTo(audioStart + int64_t(double(start) / duration * double(m_file->AudioEnd() - audioStart)));
    m_nextStart = start;
  } else {
    m_file->SeekTo(audioStart);
    m_nextStart = 0;
  }
}

bool CMpaSplitterFilter::ReadPackets() {
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !IsCommandPending()) {
    if (m_file->GetPosition() >= m_file->AudioEnd() - 9) break;
    int frameSize = 0;
    REFERENCE_TIME frameDuration = 0;
    // A failed sync does not end the stream: after a short pause the loop checks again for a
    // pending command and for the end of the audio.
    if (!m_file->SyncToFrame(frameSize, frameDuration, 8192)) {
      Sleep(1);
      continue;
    }
    // A frame cut off by the end of the file gives what is there.
    const int64_t available = m_file->GetLength() - m_file->GetPosition();
    if (available <= 0) break;
    if (frameSize > available) frameSize = int(available);
    std::unique_ptr<Packet> packet = NewPayloadPacket(0, size_t(frameSize));
    if (!packet || m_file->ReadAlignedBytes(packet->data(), frameSize) != S_OK) break;
    packet->syncPoint = TRUE;
    // Times add up from the requested start instead of being worked out from the byte position, so
    // the first packet after a seek carries exactly the time asked for.
    packet->start = m_nextStart;
    packet->stop = m_nextStart + frameDuration;
    m_nextStart += frameDuration;
    hr = RoutePacket(std::move(packet));
  }
  return true;
}

// Asks the file each time instead of returning m_duration, which was set when the pins were built
// and would miss later refinements of the estimate.
STDMETHODIMP CMpaSplitterFilter::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  if (!m_file) return VFW_E_NOT_CONNECTED;
  *duration = m_file->Duration();
  return S_OK;
}

// Differs from the splitter in its class id and in giving up the input pin.
CMpaSourceFilter::CMpaSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CMpaSplitterFilter(outer, phr, CLSID_MpaSourceFilter) {
  DeleteInputPin();
}
