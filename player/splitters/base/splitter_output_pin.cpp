/*
 * Queues packets from a demultiplexing thread and delivers them downstream as media samples on a
 * thread of the pin's own. EnqueuePacket holds the producer back and pushes, ThreadProc pops, and
 * the payload is copied into an allocator buffer, after which the packet may be kept for reuse.
 * Both threads share m_deliveryResult: while it is not S_OK, EnqueuePacket refuses packets and
 * ThreadProc discards them, until a flush ends or the thread is started again. Seeking calls on
 * the pin go to the splitter filter.
 */
#include <splitters/base/splitter_output_pin.h>

#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>
#include <splitters/base/splitter_filter.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace {

// The renderer of text streams, which wants a blank sample at the start of each segment.
const CLSID kTextRenderer = {0x48025243, 0x2D39, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

// A pin with more than this queued makes its producer wait even while some other queue runs low.
// Exactly 524288000 bytes still passes the test in EnqueuePacket; one byte more waits.
constexpr int kMaxQueueBytes = 524288000;
// Enough to cover the hand-off between the two threads; larger payloads are not kept.
constexpr size_t kMaxSparePackets = 4;
constexpr size_t kMaxSparePayloadBytes = 4 * 1024 * 1024;
constexpr DWORD kExitCommand = 0;

}  // namespace

// Passes a null packet through and turns a failed allocation into null, so callers check one
// failure value instead of catching an exception.
std::unique_ptr<Packet> SizePayload(std::unique_ptr<Packet> packet, size_t bytes) {
  if (!packet) return packet;
  try {
    packet->resize(bytes);  // a reused payload keeps its earlier size: only growth is filled
  } catch (const std::bad_alloc&) {
    packet.reset();
  }
  return packet;
}

CBaseSplitterOutputPin::CBaseSplitterOutputPin(const std::vector<CMediaType>& types, LPCWSTR name, CBaseFilter* filter,
                                               CCritSec* lock, HRESULT* phr, int buffers)
    : CBaseSplitterOutputPin(name, filter, lock, phr, buffers) {
  m_types = types;
}

CBaseSplitterOutputPin::CBaseSplitterOutputPin(LPCWSTR name, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                                               int buffers)
    : CBaseOutputPin(L"CBaseSplitterOutputPin", filter, lock, phr, name), m_buffers(buffers < 1 ? 1 : buffers) {}

// The thread must have ended before the queue and the other members it uses are destroyed.
CBaseSplitterOutputPin::~CBaseSplitterOutputPin() {
  StopDeliveryThread();
  m_queue.Clear();
}

void CBaseSplitterOutputPin::StopDeliveryThread() {
  if (!ThreadExists()) return;
  // The thread sleeps on the queue, not on the request event: wake it first.
  m_queue.Interrupt();
  // CallWorker blocks until ThreadProc replies, which happens only after WaitPop has failed; Close
  // then waits for the thread itself to end.
  CallWorker(kExitCommand);
  Close();
}

// The cast is done on first use and its result cached. Two threads may race here without a lock,
// because both would store the same pointer. A failed cast is not remembered and is tried again on
// the next call.
CBaseSplitterFilter* CBaseSplitterOutputPin::Splitter() const {
  CBaseSplitterFilter* splitter = m_splitter.load(std::memory_order_acquire);
  if (!splitter) {
    splitter = dynamic_cast<CBaseSplitterFilter*>(m_pFilter);
    m_splitter.store(splitter, std::memory_order_release);
  }
  return splitter;
}

IMediaSeeking* CBaseSplitterOutputPin::FilterSeeking() {
  CBaseSplitterFilter* splitter = Splitter();
  return splitter ? static_cast<IMediaSeeking*>(splitter) : nullptr;
}

STDMETHODIMP CBaseSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IPropertyBag) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
  if (riid == IID_IPropertyBag2) return GetInterface(static_cast<IPropertyBag2*>(this), ppv);
  if (riid == __uuidof(IDSMPropertyBag)) return GetInterface(static_cast<IDSMPropertyBag*>(this), ppv);
  if (riid == __uuidof(IBitRateInfo)) return GetInterface(static_cast<IBitRateInfo*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The list is read under m_typesLock because the delivery thread replaces it when a packet brings
// a new media type.
HRESULT CBaseSplitterOutputPin::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(&m_typesLock);
  for (const CMediaType& offered : m_types)
    if (offered == *type) return S_OK;
  return E_INVALIDARG;
}

HRESULT CBaseSplitterOutputPin::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(&m_typesLock);
  if (position < 0) return E_INVALIDARG;
  if (size_t(position) >= m_types.size()) return VFW_S_NO_MORE_ITEMS;
  *type = m_types[position];
  return S_OK;
}

HRESULT CBaseSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  // Decoders may keep input samples until the frames after them have come (Wine's GStreamer-backed
  // ones do, without saying so): with a single buffer the delivery thread would wait for it forever.
  const LONG asked = request->cBuffers;
  request->cBuffers = std::max<LONG>({LONG(m_buffers), asked, kMinimumBuffers});
  // Dividing the limit by the buffer count keeps the first request within kMaxFirstBufferBytes for
  // all buffers together. A type with a sample size of 0 asks for 1-byte buffers; DeliverWritten
  // enlarges them when the first larger payload comes.
  request->cbBuffer = LONG(std::clamp<ULONG>(m_mt.lSampleSize, 1, ULONG(kMaxFirstBufferBytes / request->cBuffers)));
  if (request->cbAlign < 1) request->cbAlign = 1;
  return SetAllocatorPropertiesAtLeast(allocator, request);
}

HRESULT CBaseSplitterOutputPin::Active() {
  CAutoLock lock(m_pLock);
  if (IsConnected() && !ThreadExists()) {
    m_deliveryResult = S_OK;
    m_flushing = false;
    m_flushed = false;
    m_flushEnd.Set();
    // StopDeliveryThread leaves the queue interrupted. Waits must be allowed again before the
    // thread is created, or its first WaitPop would fail and it would go straight to waiting for
    // an exit command.
    m_queue.ResumeWaits();
    Create();
  }
  return CBaseOutputPin::Active();
}

HRESULT CBaseSplitterOutputPin::Inactive() {
  CAutoLock lock(m_pLock);
  StopDeliveryThread();
  return CBaseOutputPin::Inactive();
}

// The order matters. The event is reset before m_flushing is raised, so a delivery thread that
// sees the flag really waits. The result becomes S_FALSE before the drain notice, so a producer
// woken in EnqueuePacket returns instead of waiting again.
HRESULT CBaseSplitterOutputPin::DeliverBeginFlush() {
  m_flushEnd.Reset();
  m_flushed = false;
  m_flushing = true;
  m_deliveryResult = S_FALSE;
  m_queue.Clear();
  if (CBaseSplitterFilter* splitter = Splitter()) splitter->NotifyQueueDrained();
  HRESULT hr = S_OK;
  if (IsConnected()) {
    hr = GetConnected()->BeginFlush();
    // If the peer did not accept the flush, the delivery thread is not left waiting for
    // DeliverEndFlush.
    if (hr != S_OK) m_flushEnd.Set();
  }
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverEndFlush() {
  if (!ThreadExists()) return S_FALSE;
  HRESULT hr = IsConnected() ? GetConnected()->EndFlush() : S_OK;
  m_deliveryResult = S_OK;
  m_flushing = false;
  // Set before the event is, so that the delivery thread finds it on waking and ignores the result
  // of the sample the flush cut short. Otherwise that old failure would overwrite the fresh S_OK
  // and stop delivery after the seek.
  m_flushed = true;
  m_flushEnd.Set();
  return hr;
}

HRESULT CBaseSplitterOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Times may jump with a new segment, so the bit rate measurement starts over at the next timed
  // packet.
  m_windowStart = kInvalidTime;
  if (m_flushing) return S_FALSE;
  m_segmentStart = start;
  if (!ThreadExists()) return S_FALSE;
  HRESULT hr = CBaseOutputPin::DeliverNewSegment(start, stop, rate);
  // The downstream answer decides only whether the renderer gets its blank sample; the caller
  // receives S_OK either way.
  if (hr == S_OK) PrimeDownstreamRenderer();
  return S_OK;
}

// A null packet marks the end of the stream. Ownership passes in whatever the result: a packet
// that is refused is destroyed here, so the caller cannot offer it again.
HRESULT CBaseSplitterOutputPin::EnqueuePacket(std::unique_ptr<Packet> packet) {
  if (!ThreadExists()) return S_FALSE;
  CBaseSplitterFilter* splitter = Splitter();
  // Wait while the other queues are well filled or this one is huge: each pop or flush wakes us.
  while (splitter) {
    // The count is read before the conditions are tested, so that a pop or flush coming between
    // the test and the wait is not missed.
    uint32_t drained = splitter->QueueDrained().Count();
    if (m_deliveryResult != S_OK || (splitter->IsAnyQueueLow() && m_queue.ByteCount() <= kMaxQueueBytes)) break;
    splitter->QueueDrained().WaitPast(drained, 50);
  }
  HRESULT result = m_deliveryResult;
  if (result != S_OK) return result;
  m_queue.Push(std::move(packet));
  return result;
}

// Returns null when memory runs out. A spare may still hold bytes of its earlier payload, so the
// caller must overwrite the whole of it.
std::unique_ptr<Packet> CBaseSplitterOutputPin::TakeSparePacket(size_t bytes) {
  std::unique_ptr<Packet> packet;
  AcquireSRWLockExclusive(&m_sparesLock);
  if (!m_spares.empty()) {
    packet = std::move(m_spares.back());
    m_spares.pop_back();
  }
  ReleaseSRWLockExclusive(&m_sparesLock);
  if (!packet) packet.reset(new (std::nothrow) Packet);
  return SizePayload(std::move(packet), bytes);
}

void CBaseSplitterOutputPin::RecyclePacket(std::unique_ptr<Packet> packet) {
  // Only plain packets: a reader's own kind carries more than these fields.
  if (!packet || typeid(*packet) != typeid(Packet) || packet->capacity() > kMaxSparePayloadBytes) return;
  // Resetting and the checks above need no lock, since this thread is the packet's only owner; the
  // lock covers just the list.
  packet->ResetForReuse();
  AcquireSRWLockExclusive(&m_sparesLock);
  if (m_spares.size() < kMaxSparePackets) {
    // The exception must not leave this block, or the lock would stay held. A packet that cannot
    // be stored, or that comes when four spares are held, is simply freed.
    try {
      m_spares.push_back(std::move(packet));
    } catch (const std::bad_alloc&) {
    }
  }
  ReleaseSRWLockExclusive(&m_sparesLock);
}

DWORD CBaseSplitterOutputPin::ThreadProc() {
  m_deliveryResult = S_OK;
  m_flushing = false;
  m_flushed = false;
  m_flushEnd.Set();
  CBaseSplitterFilter* splitter = Splitter();
  for (;;) {
    std::unique_ptr<Packet> entry;
    // WaitPop fails only once the queue is interrupted. GetRequest then takes the command from
    // StopDeliveryThread, and Reply lets that caller go on. The command's value is not looked at,
    // because exit is the only one sent.
    if (!m_queue.WaitPop(&entry)) {
      GetRequest();
      Reply(0);
      return 0;
    }
    if (splitter) splitter->NotifyQueueDrained();
    if (m_deliveryResult != S_OK) continue;  // discarded
    // Cleared before each delivery, so that a set flag below means a flush ended while this very
    // packet was being delivered.
    m_flushed = false;
    HRESULT hr;
    if (entry)
      hr = SendPacket(std::move(entry));
    else
      hr = DeliverEndOfStream();
    // Only a flush resets the event; skipping the wait otherwise saves a kernel call per packet.
    if (m_flushing) m_flushEnd.Wait();
    // Any result but S_OK ends delivery, S_FALSE included: later entries are popped and discarded,
    // and waiting producers are woken to receive the result. A result that a flush has made
    // obsolete is ignored.
    if (hr != S_OK && !m_flushed) {
      m_deliveryResult = hr;
      if (splitter) splitter->NotifyQueueDrained();
    }
  }
}

void CBaseSplitterOutputPin::SetDeliveryThreadPriority(int priority) {
  if (m_hThread) SetThreadPriority(m_hThread, priority);
}

// The packet is offered for reuse whether or not its delivery succeeded, as the sample holds a
// copy of the payload.
HRESULT CBaseSplitterOutputPin::SendPacket(std::unique_ptr<Packet> packet) {
  if (!packet) return S_OK;
  HRESULT hr = DeliverPayload(packet.get());
  RecyclePacket(std::move(packet));
  return hr;
}

// The copy is wrapped in a writer so that DeliverWritten can first find a buffer that is large
// enough and then have the payload written straight into it.
HRESULT CBaseSplitterOutputPin::DeliverPayload(Packet* packet) {
  class Copy : public PayloadWriter {
   public:
    explicit Copy(const Packet& packet) : m_packet(packet) {}
    void WriteTo(BYTE* buffer) override { memcpy(buffer, m_packet.data(), size_t(m_packet.GetByteCount())); }

   private:
    const Packet& m_packet;
  } copy(*packet);
  return DeliverWritten(packet, packet->GetByteCount(), copy);
}

HRESULT CBaseSplitterOutputPin::DeliverWritten(Packet* packet, int bytes, PayloadWriter& writer) {
  // An empty payload counts as delivered, and no sample is sent for it.
  if (bytes == 0) return S_OK;

  // Bit rates are measured over windows of more than one second of stream time. The bytes are
  // added before the window is tested, so the packet that closes a window counts towards it, while
  // the one that opens the first window does not.
  m_windowBytes += bytes;
  if (packet->start != kInvalidTime) {
    if (m_windowStart == kInvalidTime) {
      m_windowStart = packet->start;
      m_windowBytes = 0;
    } else if (packet->start > m_windowStart + 10000000) {
      REFERENCE_TIME span = packet->start - m_windowStart;
      // Times are in units of 100 ns. A window of 250,000 bytes spanning 20,000,000 units, or 2
      // seconds, gives 250,000 * 8 / 2 = 1,000,000 bits per second.
      m_recentBitRate = DWORD(double(m_windowBytes) * 8 / (double(span) / 10000000));
      m_totalTime += span;
      m_totalBytes += m_windowBytes;
      m_meanBitRate = DWORD(double(m_totalBytes) * 8 / (double(m_totalTime) / 10000000));
      m_windowStart = packet->start;
      m_windowBytes = 0;
    }
  }

  // Scaled only after the window above has used the unscaled start, so playback speed does not
  // distort the measured bit rate. At rate 2, a packet starting at 20,000,000 goes out at
  // 10,000,000.
  if (packet->start != kInvalidTime) {
    double rate = 1.0;
    IMediaSeeking* seeking = FilterSeeking();
    if (seeking && SUCCEEDED(seeking->GetRate(&rate)) && rate > 0) {
      packet->start = REFERENCE_TIME(packet->start / rate);
      packet->stop = REFERENCE_TIME(packet->stop / rate);
    }
  }

  CComPtr<IMediaSample> sample;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr) || !sample) return FAILED(hr) ? hr : E_FAIL;

  if (bytes > sample->GetSize()) {
    // This sample must go back first: the allocator cannot change its buffers while one of them is
    // outstanding.
    sample.Release();
    ALLOCATOR_PROPERTIES props{}, actual{};
    if (!m_pAllocator) return E_NOINTERFACE;
    if ((hr = m_pAllocator->GetProperties(&props)) != S_OK) return hr;
    // Half as much again leaves headroom, so that slightly larger payloads do not each force a new
    // allocation: 100,000 bytes ask for buffers of 150,000.
    props.cbBuffer = bytes * 3 / 2;
    if ((hr = m_pAllocator->Decommit()) != S_OK) return hr;
    hr = m_pAllocator->SetProperties(&props, &actual);
    // Only a downstream filter that still holds samples is flushed to give them back: a flush costs
    // a decoder the pictures it keeps, which it may not rebuild before the next key frame.
    if (hr == VFW_E_BUFFERS_OUTSTANDING && IsConnected()) {
      if ((hr = GetConnected()->BeginFlush()) != S_OK) return hr;
      if ((hr = GetConnected()->EndFlush()) != S_OK) return hr;
      hr = m_pAllocator->SetProperties(&props, &actual);
    }
    if (hr != S_OK) return hr;
    if ((hr = m_pAllocator->Commit()) != S_OK) return hr;
    if ((hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) != S_OK || !sample) return FAILED(hr) ? hr : E_FAIL;
    // An allocator may grant less than it was asked for, and the writer must not run past the end
    // of the buffer.
    if (bytes > sample->GetSize()) return E_FAIL;
  }

  if (packet->newMediaType) {
    sample->SetMediaType(packet->newMediaType);
    packet->discontinuity = TRUE;
    // Not the filter lock: Stop holds it while it waits for this thread.
    CAutoLock lock(&m_typesLock);
    // From here on the pin offers this one type, and CheckMediaType refuses the earlier ones.
    m_types.assign(1, CMediaType(*packet->newMediaType));
  }

  BYTE* data = nullptr;
  if ((hr = sample->GetPointer(&data)) == S_OK) {
    writer.WriteTo(data);
    hr = sample->SetActualDataLength(bytes);
  }
  if (hr == S_OK) {
    bool timed = packet->start != kInvalidTime;
    // An untimed packet clears the sample's times explicitly, so that none are passed on.
    hr = timed ? sample->SetTime(&packet->start, &packet->stop) : sample->SetTime(nullptr, nullptr);
    if (hr == S_OK) hr = sample->SetMediaTime(nullptr, nullptr);
    if (hr == S_OK) hr = sample->SetDiscontinuity(packet->discontinuity);
    if (hr == S_OK) hr = sample->SetSyncPoint(packet->syncPoint);
    // A timed packet that begins before zero is marked as preroll. The check for a valid time
    // comes first, so that kInvalidTime is not taken for a real start.
    if (hr == S_OK) hr = sample->SetPreroll(timed && packet->start < 0);
  }
  if (hr == S_OK) hr = Deliver(sample);
  return hr;
}

bool CBaseSplitterOutputPin::IsTextPin() {
  const CMediaType& mt = CurrentMediaType();
  return mt.majortype == MEDIATYPE_Text || mt.majortype == MEDIATYPE_ScriptCommand ||
         mt.majortype == dsguid::MediaTypeSubtitle || mt.subtype == MEDIASUBTYPE_DVD_SUBPICTURE ||
         mt.subtype == dsguid::SubtypeSubpicture2 || mt.subtype == dsguid::SubtypeSubpicture3;
}

// The pin connected to this pin (read without the filter lock, which a seek may hold while the
// demultiplexing thread walks) or to a downstream pin; with a reference.
bool CBaseSplitterOutputPin::NextDownstream(IPin* pin, IPin** connected) {
  *connected = nullptr;
  if (pin == static_cast<IPin*>(this)) {
    *connected = GetConnected();
    if (*connected) (*connected)->AddRef();
  } else if (FAILED(pin->ConnectedTo(connected))) {
    *connected = nullptr;
  }
  return *connected != nullptr;
}

// Answers false only when a stream switcher on the way reports that its input is not the selected
// one. A chain that ends, or that passes no switcher, counts as selected. After each filter the
// walk follows only its first output pin.
bool CBaseSplitterOutputPin::IsOnSelectedPath() {
  IPin* pin = this;
  // Bounded so that a graph with a loop cannot hang the walk.
  for (int depth = 0; pin && depth < 64; ++depth) {
    CComPtr<IPin> connected;
    if (!NextDownstream(pin, &connected)) return true;
    CComQIPtr<IStreamSwitcherInputPin> switcher(connected);
    if (switcher && !switcher->IsSelectedInput()) return false;
    pin = FindFirstPin(GetPinFilter(connected), PINDIR_OUTPUT);
  }
  return true;
}

// Walks downstream like IsOnSelectedPath, looking for the text renderer. The blank is queued
// rather than delivered directly, so it reaches the renderer from the delivery thread, after the
// new segment the caller has just sent, and it may have to wait in EnqueuePacket like other
// packets.
void CBaseSplitterOutputPin::PrimeDownstreamRenderer() {
  IPin* pin = this;
  for (int depth = 0; pin && depth < 64; ++depth) {
    CComPtr<IPin> connected;
    if (!NextDownstream(pin, &connected)) return;
    IBaseFilter* filter = GetPinFilter(connected);
    if (!filter) return;
    if (GetFilterClsid(filter) == kTextRenderer) {
      std::unique_ptr<Packet> blank(new Packet);
      blank->trackId = 0xFFFFFFFF;
      blank->start = -1;
      blank->stop = 0;
      blank->syncPoint = FALSE;
      const BYTE space[2] = {0x20, 0x00};
      blank->CopyPayload(space, 2);
      EnqueuePacket(std::move(blank));
      return;
    }
    pin = FindFirstPin(filter, PINDIR_OUTPUT);
  }
}

HRESULT CBaseSplitterOutputPin::SetPinName(LPCWSTR name) {
  CheckPointer(name, E_POINTER);
  delete[] m_pName;
  m_pName = nullptr;
  size_t n = wcslen(name) + 1;
  // The name must come from new[], because the base class frees it with delete[]. If the
  // allocation fails, the pin is left with a null name.
  m_pName = new (std::nothrow) WCHAR[n];
  if (!m_pName) return E_OUTOFMEMORY;
  memcpy(m_pName, name, n * sizeof(WCHAR));
  return S_OK;
}

// Declares a variable and returns, so it has to be the last statement of a method and can stand
// there only once. The result is E_UNEXPECTED when the pin's filter is not a CBaseSplitterFilter.
#define FORWARD_SEEKING(call)               \
  IMediaSeeking* seeking = FilterSeeking(); \
  if (!seeking) return E_UNEXPECTED;        \
  return seeking->call

STDMETHODIMP CBaseSplitterOutputPin::GetCapabilities(DWORD* c) {
  FORWARD_SEEKING(GetCapabilities(c));
}
STDMETHODIMP CBaseSplitterOutputPin::CheckCapabilities(DWORD* c) {
  FORWARD_SEEKING(CheckCapabilities(c));
}
STDMETHODIMP CBaseSplitterOutputPin::IsFormatSupported(const GUID* f) {
  FORWARD_SEEKING(IsFormatSupported(f));
}
STDMETHODIMP CBaseSplitterOutputPin::QueryPreferredFormat(GUID* f) {
  FORWARD_SEEKING(QueryPreferredFormat(f));
}
STDMETHODIMP CBaseSplitterOutputPin::GetTimeFormat(GUID* f) {
  FORWARD_SEEKING(GetTimeFormat(f));
}
STDMETHODIMP CBaseSplitterOutputPin::IsUsingTimeFormat(const GUID* f) {
  FORWARD_SEEKING(IsUsingTimeFormat(f));
}
STDMETHODIMP CBaseSplitterOutputPin::SetTimeFormat(const GUID* f) {
  FORWARD_SEEKING(SetTimeFormat(f));
}
STDMETHODIMP CBaseSplitterOutputPin::GetDuration(LONGLONG* d) {
  FORWARD_SEEKING(GetDuration(d));
}
STDMETHODIMP CBaseSplitterOutputPin::GetStopPosition(LONGLONG* s) {
  FORWARD_SEEKING(GetStopPosition(s));
}
STDMETHODIMP CBaseSplitterOutputPin::GetCurrentPosition(LONGLONG* c) {
  FORWARD_SEEKING(GetCurrentPosition(c));
}
STDMETHODIMP CBaseSplitterOutputPin::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  FORWARD_SEEKING(ConvertTimeFormat(t, tf, s, sf));
}
STDMETHODIMP CBaseSplitterOutputPin::GetPositions(LONGLONG* c, LONGLONG* s) {
  FORWARD_SEEKING(GetPositions(c, s));
}
STDMETHODIMP CBaseSplitterOutputPin::GetAvailable(LONGLONG* e, LONGLONG* l) {
  FORWARD_SEEKING(GetAvailable(e, l));
}
STDMETHODIMP CBaseSplitterOutputPin::SetRate(double r) {
  FORWARD_SEEKING(SetRate(r));
}
STDMETHODIMP CBaseSplitterOutputPin::GetRate(double* r) {
  FORWARD_SEEKING(GetRate(r));
}
STDMETHODIMP CBaseSplitterOutputPin::GetPreroll(LONGLONG* p) {
  FORWARD_SEEKING(GetPreroll(p));
}

// Passes this pin as the seeker, which lets the splitter recognise one seek that arrives through
// several pins.
STDMETHODIMP CBaseSplitterOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                  DWORD stopFlags) {
  CBaseSplitterFilter* splitter = Splitter();
  if (!splitter) return E_UNEXPECTED;
  return splitter->ApplySeekRequest(this, current, currentFlags, stop, stopFlags);
}
