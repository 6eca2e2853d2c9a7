/*
 * Runs a demultiplexing thread that turns one media source into packets on output pins. A source
 * comes in through Load or the input pin, and both lead to LoadFromReader, which rebuilds the pins
 * and bags. Pause from the stopped state starts ThreadProc, which positions the container, chooses
 * the active pins, reads, queues the end of stream and waits for a command; RoutePacket hands
 * packets to their pins. Stop holds the filter lock while it waits for the thread, so code on that
 * thread must not wait for the same lock.
 */
#include <splitters/base/splitter_filter.h>

#include <splitters/base/async_file_reader.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {
// A non-text queue below either minimum counts as low; the maximums apply to the sum over the
// active pins.
constexpr size_t kMinQueuePackets = 10;
constexpr int kMinQueueBytes = 102400;
constexpr size_t kMaxQueuePackets = 10000;
constexpr int kMaxQueueBytes = 5242880;
// Marks the pass that the thread starts by itself, where no caller waits for a reply.
constexpr DWORD kFirstPass = DWORD(-1);

// A step of the demultiplexing thread; one that throws (a reader out of memory, say) gives
// `onThrow`: an exception leaving the thread would end the process.
template <class Step>
bool Contained(const wchar_t* filter, const wchar_t* step, bool onThrow, Step run) {
  try {
    return run();
  } catch (const std::exception& e) {
    diag::Reject(L"splitter", L"%ls: %ls stopped: %hs", filter ? filter : L"", step, e.what());
  } catch (...) {
    diag::Reject(L"splitter", L"%ls: %ls stopped by an exception", filter ? filter : L"", step);
  }
  return onThrow;
}
}  // namespace

CBaseSplitterFilter::CBaseSplitterFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseFilter(name, outer, this, clsid, phr) {
  HRESULT hr = S_OK;
  m_inputPin.reset(new CBaseSplitterInputPin(L"CBaseSplitterInputPin", this, this, &hr));
  if (phr) *phr = hr;
}

CBaseSplitterFilter::~CBaseSplitterFilter() {
  // The thread uses the members, so it has to be gone before they are destroyed.
  StopDemuxThread();
}

void CBaseSplitterFilter::StopDemuxThread() {
  CAutoLock lock(this);
  if (ThreadExists()) {
    PostCommand(Exit);
    Close();
  }
}

DWORD CBaseSplitterFilter::PostCommand(DemuxCommand command) {
  // The counter stays above zero while CallWorker blocks, that is, until the thread replies.
  ++m_commandsPosted;
  DWORD result = CallWorker(command);
  --m_commandsPosted;
  return result;
}

STDMETHODIMP CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (riid == IID_IFileSourceFilter) {
    // With an input pin the data comes from upstream, so the filter does not offer to open files
    // itself.
    if (m_inputPin) return E_NOINTERFACE;
    return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  }
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IAMOpenProgress) return GetInterface(static_cast<IAMOpenProgress*>(this), ppv);
  if (riid == __uuidof(IAMMediaContent)) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  if (riid == __uuidof(IAMExtendedSeeking)) return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
  if (riid == __uuidof(IKeyFrameInfo)) return GetInterface(static_cast<IKeyFrameInfo*>(this), ppv);
  if (riid == __uuidof(IBufferInfo)) return GetInterface(static_cast<IBufferInfo*>(this), ppv);
  if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
  if (riid == IID_IPropertyBag2) return GetInterface(static_cast<IPropertyBag2*>(this), ppv);
  if (riid == __uuidof(IDSMPropertyBag)) return GetInterface(static_cast<IDSMPropertyBag*>(this), ppv);
  if (riid == __uuidof(IDSMResourceBag)) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
  if (riid == __uuidof(IDSMChapterBag)) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CBaseSplitterFilter::GetPinCount() {
  return int(m_outputs.size()) + (m_inputPin ? 1 : 0);
}

CBasePin* CBaseSplitterFilter::GetPin(int n) {
  CAutoLock lock(this);
  // Outputs come first and the input pin last: with two outputs, index 2 is the input pin, or null
  // when there is none.
  if (n >= 0 && size_t(n) < m_outputs.size()) return m_outputs[n].get();
  if (n >= 0 && size_t(n) == m_outputs.size()) return m_inputPin.get();
  return nullptr;
}

CBaseSplitterOutputPin* CBaseSplitterFilter::FindPinByTrack(DWORD trackId) {
  // Uses its own lock because RoutePacket calls this on the demultiplexing thread, while Stop may
  // hold the filter lock and wait for that thread.
  CAutoLock lock(&m_pinMapLock);
  auto it = m_trackMap.find(trackId);
  return it == m_trackMap.end() ? nullptr : it->second;
}

HRESULT CBaseSplitterFilter::RegisterOutputPin(DWORD trackId, CBaseSplitterOutputPin* pin) {
  CAutoLock lock(&m_pinMapLock);
  if (!pin) return E_INVALIDARG;
  // The map only points at the pin; m_outputs owns it from here on. Registering a track id again
  // redirects the id, and the earlier pin stays in m_outputs.
  m_trackMap[trackId] = pin;
  m_outputs.emplace_back(pin);
  IncrementPinVersion();
  return S_OK;
}

HRESULT CBaseSplitterFilter::RetrackOutputPin(DWORD oldTrackId, DWORD newTrackId, const AM_MEDIA_TYPE* type) {
  CAutoLock lock(&m_pinMapLock);
  auto it = m_trackMap.find(oldTrackId);
  if (it == m_trackMap.end()) return E_FAIL;
  CBaseSplitterOutputPin* pin = it->second;
  // Asked before anything changes, so a refused type leaves the old track mapping in force.
  if (pin->IsConnected() && type && pin->GetConnected()->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  m_trackMap.erase(it);
  m_trackMap[newTrackId] = pin;
  if (type) {
    CAutoLock typeLock(&m_pendingTypeLock);
    // Stored under the new id, where RoutePacket finds it and attaches it to the next packet it
    // routes for that track. The type lock is taken inside the map lock, the same order as in
    // ClearOutputPins.
    m_pendingTypes[newTrackId] = CMediaType(*type);
    m_typesPending = true;
  }
  return S_OK;
}

HRESULT CBaseSplitterFilter::ClearOutputPins() {
  m_duration = 0;
  m_retiredPins.clear();
  CAutoLock lock(this);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  while (!m_outputs.empty()) {
    std::unique_ptr<CBaseSplitterOutputPin> pin = std::move(m_outputs.front());
    m_outputs.erase(m_outputs.begin());
    // Both ends have to be disconnected, as each pin keeps its own record of the connection.
    if (IPin* peer = pin->GetConnected()) peer->Disconnect();
    pin->Disconnect();
    // The pin object is kept alive after leaving the list, until an output pin connects or the
    // pins are cleared again.
    m_retiredPins.push_back(std::move(pin));
  }
  IncrementPinVersion();
  {
    CAutoLock mapLock(&m_pinMapLock);
    m_trackMap.clear();
    CAutoLock typeLock(&m_pendingTypeLock);
    m_pendingTypes.clear();
    m_typesPending = false;
  }
  RemoveAllProperties();
  // Tag 0 removes every resource, whatever its tag.
  RemoveResourcesByTag(0);
  RemoveAllChapters();
  m_fontInstaller.UninstallAll();
  m_syncReader.Release();
  return S_OK;
}

HRESULT CBaseSplitterFilter::RoutePacket(std::unique_ptr<Packet> packet) {
  if (!packet) return S_FALSE;
  CBaseSplitterOutputPin* pin = FindPinByTrack(packet->trackId);
  // S_FALSE means the packet was dropped because its track has no active, connected pin; it is not
  // an error.
  if (!pin || !pin->IsConnected() || std::find(m_activePins.begin(), m_activePins.end(), pin) == m_activePins.end())
    return S_FALSE;

  if (packet->start != kInvalidTime) {
    // The current time keeps the source's own time, while the packet becomes relative to the
    // segment: with a segment start of 500, a start of 700 is sent as 200.
    m_currentTime = packet->start;
    packet->start -= m_segmentStart;
    if (packet->stop != kInvalidTime) packet->stop -= m_segmentStart;
  }
  // The flag spares the usual packet the lock.
  if (m_typesPending) {
    CAutoLock typeLock(&m_pendingTypeLock);
    auto it = m_pendingTypes.find(packet->trackId);
    if (it != m_pendingTypes.end()) {
      // The packet takes ownership of this allocated copy and frees it with DeleteMediaType.
      packet->SetNewMediaType(CreateMediaType(&it->second));
      m_pendingTypes.erase(it);
    }
    m_typesPending = !m_pendingTypes.empty();
  }
  DWORD track = packet->trackId;
  bool first = std::find(m_discontinuitySent.begin(), m_discontinuitySent.end(), track) == m_discontinuitySent.end();
  // The first packet of a track in a reading pass is marked as a break, since it need not follow
  // what the pin delivered before.
  if (first) packet->discontinuity = TRUE;
  bool discontinuity = packet->discontinuity != FALSE;

  HRESULT hr = pin->EnqueuePacket(std::move(packet));
  if (hr != S_OK) {
    // A pin that refuses a packet is left out for the rest of the pass. The caller sees the result
    // only when the last active pin is gone, so one closed branch does not stop the others.
    m_activePins.erase(std::remove(m_activePins.begin(), m_activePins.end(), pin), m_activePins.end());
    if (!m_activePins.empty()) hr = S_OK;
    return hr;
  }
  if (discontinuity && first) m_discontinuitySent.push_back(track);
  return hr;
}

std::unique_ptr<Packet> CBaseSplitterFilter::NewPayloadPacket(DWORD trackId, size_t bytes) {
  CBaseSplitterOutputPin* pin = FindPinByTrack(trackId);
  std::unique_ptr<Packet> packet =
      pin ? pin->TakeSparePacket(bytes) : SizePayload(std::unique_ptr<Packet>(new (std::nothrow) Packet), bytes);
  if (packet) packet->trackId = trackId;
  return packet;
}

// True tells the reader to go on, either because a queue is low or because the totals are still
// under both maximums. It can therefore be true with no queue low.
bool CBaseSplitterFilter::IsAnyQueueLow() {
  size_t totalPackets = 0;
  int64_t totalBytes = 0;
  for (CBaseSplitterOutputPin* pin : m_activePins) {
    size_t packets = pin->QueuedPacketCount();
    int bytes = pin->QueuedByteCount();
    // Either measure is enough: 12 packets holding 90000 bytes are low, as 90000 is under 102400.
    // Text pins are exempt but still add to the totals.
    if (!pin->IsTextPin() && (packets < kMinQueuePackets || bytes < kMinQueueBytes)) {
      // Below a third of a minimum (3 packets or 34133 bytes) the delivery threads step back in
      // favour of reading.
      if (m_deliveryPriority != -1 && (packets < kMinQueuePackets / 3 || bytes < kMinQueueBytes / 3)) {
        for (auto& out : m_outputs)
          if (out->HasDeliveryThread()) out->SetDeliveryThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
        m_deliveryPriority = -1;
      }
      return true;
    }
    totalPackets += packets;
    totalBytes += bytes;
  }
  // Normal priority returns above 6666 packets or 3495253 bytes. The wide gap between the two
  // limits keeps the priority from flipping back and forth.
  if (m_deliveryPriority != 0 &&
      (totalPackets > kMaxQueuePackets * 2 / 3 || totalBytes > int64_t(kMaxQueueBytes) * 2 / 3)) {
    for (auto& out : m_outputs)
      if (out->HasDeliveryThread()) out->SetDeliveryThreadPriority(THREAD_PRIORITY_NORMAL);
    m_deliveryPriority = 0;
  }
  return totalPackets < kMaxQueuePackets && totalBytes < kMaxQueueBytes;
}

void CBaseSplitterFilter::BeginFlushOutputs() {
  m_flushing = true;
  for (auto& pin : m_outputs) pin->DeliverBeginFlush();
}

void CBaseSplitterFilter::EndFlushOutputs() {
  // The pins leave the flush before m_flushDone is set, because ThreadProc waits for that event
  // and then delivers a new segment.
  for (auto& pin : m_outputs) pin->DeliverEndFlush();
  m_flushing = false;
  m_flushDone.Set();
}

STDMETHODIMP CBaseSplitterFilter::Stop() {
  CAutoLock lock(this);
  // Flushing first frees a delivery that is blocked downstream, which could otherwise hold up the
  // thread and with it the Exit command.
  BeginFlushOutputs();
  if (ThreadExists()) {
    PostCommand(Exit);
    Close();
  }
  EndFlushOutputs();
  HRESULT hr = CBaseFilter::Stop();
  return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CBaseSplitterFilter::Pause() {
  CAutoLock lock(this);
  // Read before the base class changes m_State. Only a start from stopped creates the thread;
  // pausing a running graph keeps the one it has.
  FILTER_STATE previous = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  if (previous == State_Stopped) Create();
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(this);
  HRESULT hr = CBaseFilter::Run(start);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CBaseSplitterFilter::LoadFromReader(IAsyncReader* reader) {
  HRESULT hr = ClearOutputPins();
  if (FAILED(hr)) return hr;
  hr = BuildOutputPins(reader);
  if (FAILED(hr)) return hr;
  // Sorted after the pins are built, when the container's chapters may have been added.
  SortChapters();
  m_syncReader = reader;
  return S_OK;
}

HRESULT CBaseSplitterFilter::OnPinConnected(PIN_DIRECTION direction, CBasePin* pin) {
  CheckPointer(pin, E_POINTER);
  if (direction == PINDIR_INPUT) {
    CComPtr<IAsyncReader> reader;
    HRESULT hr = m_inputPin ? m_inputPin->GetAsyncReader(&reader) : E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    return LoadFromReader(reader);
  }
  if (direction == PINDIR_OUTPUT) {
    m_retiredPins.clear();
    return S_OK;
  }
  return E_UNEXPECTED;
}

HRESULT CBaseSplitterFilter::OnPinDisconnected(PIN_DIRECTION direction, CBasePin* pin) {
  CheckPointer(pin, E_POINTER);
  if (direction == PINDIR_INPUT) {
    ClearOutputPins();
    return S_OK;
  }
  return direction == PINDIR_OUTPUT ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CBaseSplitterFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  CheckPointer(fileName, E_POINTER);
  HRESULT hr = E_FAIL;
  CComPtr<IAsyncReader> reader(new CAsyncFileReader(fileName, &hr, m_followWrittenFiles));
  // A file that cannot be opened returns here, before the pins and the name of the current source
  // are touched.
  if (FAILED(hr)) return hr;
  hr = LoadFromReader(reader);
  if (FAILED(hr)) return hr;
  m_fileName = fileName;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) {
  CheckPointer(fileName, E_POINTER);
  // Includes the terminating zero: a name of 5 characters takes 12 bytes. The caller frees the
  // block with CoTaskMemFree.
  size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  memcpy(*fileName, m_fileName.c_str(), bytes);
  return S_OK;
}

DWORD CBaseSplitterFilter::ThreadProc() {
  if (m_syncReader) m_syncReader->SetCancelEvent(GetRequestHandle());
  // A container that cannot be read still ends every stream, at every start and seek: a graph
  // waiting for an end that never comes would wait forever. So does one whose reader throws; a
  // seek tries it again.
  const bool readable = Contained(m_pName, L"preparing", false, [this] { return PrepareDemux(); });
  // Set here because no flush precedes the first pass, and the wait below would otherwise depend
  // on one.
  m_flushDone.Set();
  m_flushing = false;

  DWORD command = kFirstPass;
  for (;;) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    m_deliveryPriority = 0;
    // Copied once per pass, so a new request does not shift the times of packets still being
    // routed.
    m_segmentStart = m_requestedStart;
    m_segmentStop = m_requestedStop;
    const bool positioned = readable && Contained(m_pName, L"seeking", false, [this] {
      RepositionDemux(m_segmentStart);
      return true;
    });
    // CallWorker holds its caller until this reply. Replying before the wait lets a caller that is
    // flushing go on to EndFlushOutputs, which sets the event; the other way round, both would
    // wait for each other.
    if (command != kFirstPass) Reply(0);
    m_flushDone.Wait();

    m_activePins.clear();
    // No lock guards m_activePins, so RoutePacket and IsAnyQueueLow rely on running on this
    // thread. A flush that begins meanwhile ends the loop early.
    for (size_t i = 0; i < m_outputs.size() && !m_flushing; ++i) {
      CBaseSplitterOutputPin* pin = m_outputs[i].get();
      if (pin->IsConnected() && pin->IsOnSelectedPath()) {
        m_activePins.push_back(pin);
        pin->DeliverNewSegment(m_segmentStart, m_segmentStop, m_rate);
      }
    }
    do {
      // Cleared before every call of ReadPackets, so each track's first packet is marked again.
      // False from ReadPackets repeats the reading; true or an exception ends it.
      m_discontinuitySent.clear();
    } while (positioned && !Contained(m_pName, L"reading", true, [this] { return ReadPackets(); }));
    for (CBaseSplitterOutputPin* pin : m_activePins) {
      // A waiting command makes the end of this pass out of date, so it is not queued.
      if (IsCommandPending()) break;
      pin->EnqueueEndOfStream();
    }
    // Sleeps here until the next command; anything but Exit starts another pass with the requested
    // range.
    command = GetRequest();
    if (command == Exit) {
      Reply(0);
      return 0;
    }
  }
}
