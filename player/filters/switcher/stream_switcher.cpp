/*
 * Carries the samples of one selected input among several to a single output of a DirectShow
 * filter, and lets the selection change while the graph is active. A sample enters an input pin's
 * Receive, waits at that pin's gate if the pin may block, and is then transformed into a buffer
 * from the output's allocator and delivered. The pins share the filter's selected-input pointer,
 * which is checked both after the gate and again under the transform lock. Type questions cross
 * the filter in both directions: inputs ask the pin downstream, and the output asks the pin
 * upstream of the selected input.
 */
#include <filters/switcher/stream_switcher.h>

#include <cstring>
#include <cwchar>
#include <new>

#include <dsutil/ds_util.h>

#include "stream_switcher_pass_thru.h"

namespace {

// Downstream filters that take dynamic reconnection, the one audio
// processor accepted besides renderers, and splitters that may block.
constexpr CLSID kDynamicEndFilter = {0x138130AF, 0xA79B, 0x45D5, {0xB4, 0xAA, 0x87, 0x69, 0x74, 0x57, 0xBA, 0x87}};
constexpr CLSID kAcceptedDownstream = {0xAEFA5024, 0x215A, 0x4FC7, {0x97, 0xA4, 0x10, 0x43, 0xC8, 0x6F, 0xD0, 0xB8}};
constexpr CLSID kBlockingSplitter = {0xF07E245F, 0x5A1F, 0x4D1E, {0x8B, 0xFF, 0xDC, 0x31, 0xD8, 0x4A, 0x55, 0xAB}};
// Lower bound for audio, applied when the output connects and again when a type change resizes the
// pool: 3 buffers upstream become 8, while 12 stay 12.
constexpr long kAudioBuffers = 8;
// Upstream walks stop here; graphs are far shallower.
constexpr int kUpstreamDepth = 32;

// The copy comes from CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. The count
// includes the terminator: "Out" gives n = 4. The text must not be null, since its length is taken
// unchecked.
HRESULT CopyText(LPCWSTR text, LPWSTR* out) {
  CheckPointer(out, E_POINTER);
  size_t n = wcslen(text) + 1;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text, n * sizeof(WCHAR));
  return S_OK;
}

}  // namespace

// ---- allocator

CStreamSwitcherAllocator::CStreamSwitcherAllocator(CStreamSwitcherInputPin* pin, HRESULT* phr)
    : CMemAllocator(L"CStreamSwitcherAllocator", nullptr, phr), m_pin(pin) {}

// The allocator is a member of its pin, so references to it are counted on the filter. Whoever
// holds the allocator thereby keeps the filter, and with it the pin, alive.
STDMETHODIMP_(ULONG) CStreamSwitcherAllocator::AddRef() { return m_pin->SwitcherFilter()->AddRef(); }
STDMETHODIMP_(ULONG) CStreamSwitcherAllocator::Release() { return m_pin->SwitcherFilter()->Release(); }
// Routed to the same count, because the base class's own would delete the object on reaching zero,
// and this one is not on the heap by itself.
STDMETHODIMP_(ULONG) CStreamSwitcherAllocator::NonDelegatingAddRef() { return AddRef(); }
STDMETHODIMP_(ULONG) CStreamSwitcherAllocator::NonDelegatingRelease() { return Release(); }

STDMETHODIMP CStreamSwitcherAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                                 DWORD flags) {
  if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
  return CMemAllocator::GetBuffer(sample, start, end, flags);
}

// ---- input pin

CStreamSwitcherInputPin::CStreamSwitcherInputPin(CStreamSwitcherFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(L"CStreamSwitcherInputPin", filter, filter->StateLock(), phr, name),
      m_pSwitcher(filter),
      m_allocator(this, phr),
      m_evBlock(TRUE) {
  // Without this the base pin refuses a connection that arrives while the filter is not stopped,
  // and ReceiveConnection could not take a new type during streaming.
  SetReconnectWhenActive(TRUE);
}

CStreamSwitcherInputPin::~CStreamSwitcherInputPin() {
  // The allocator is a member: nothing else may release it after the pin.
  if (m_pAllocator == &m_allocator) m_pAllocator = nullptr;
}

STDMETHODIMP CStreamSwitcherInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IStreamSwitcherInputPin) return GetInterface(static_cast<IStreamSwitcherInputPin*>(this), ppv);
  // Depends on the present connection: the interface is offered only while the upstream pin
  // belongs to this one filter class. In other cases the query goes on to the base class.
  if (riid == IID_IPinConnection && m_Connected && GetPinFilterClsid(m_Connected) == kDynamicEndFilter)
    return GetInterface(static_cast<IPinConnection*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CStreamSwitcherInputPin::QueryId(LPWSTR* id) { return CopyText(Name(), id); }

HRESULT CStreamSwitcherInputPin::CheckMediaType(const CMediaType* mt) { return m_pSwitcher->CheckInputPinType(mt); }

HRESULT CStreamSwitcherInputPin::CheckConnect(IPin* pin) {
  CStreamSwitcherOutputPin* out = m_pSwitcher->GetSwitcherOutput();
  // Keeps the filter from being connected to itself, output to input.
  if (out && pin == static_cast<IPin*>(out)) return E_FAIL;
  return CBaseInputPin::CheckConnect(pin);
}

STDMETHODIMP CStreamSwitcherInputPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  HRESULT hr = CBaseInputPin::QueryAccept(mt);
  if (hr != S_OK) return hr;
  return QueryDownstreamAccept(mt);
}

// Accepts anything while the output is unconnected. Otherwise the downstream pin is first asked
// whether it can change to the type dynamically, and if it lacks that interface or does not answer
// S_OK, its ordinary QueryAccept decides.
HRESULT CStreamSwitcherInputPin::QueryDownstreamAccept(const AM_MEDIA_TYPE* mt) {
  CStreamSwitcherOutputPin* out = m_pSwitcher->GetSwitcherOutput();
  if (!out || !out->IsConnected()) return S_OK;
  IPinConnection* connection = out->DownstreamConnection();
  if (connection && connection->DynamicQueryAccept(mt) == S_OK) return S_OK;
  return out->GetConnected()->QueryAccept(mt);
}

// Also serves a reconnection by the same upstream pin with a new type. The base class refuses a
// pin that is already connected, so the old reference is dropped first. The type is checked before
// that, so a refused type leaves the existing connection in place; a failure in the base class
// leaves the pin unconnected.
STDMETHODIMP CStreamSwitcherInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (QueryDownstreamAccept(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_Connected && m_Connected != connector) return VFW_E_ALREADY_CONNECTED;
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
  return SUCCEEDED(CBaseInputPin::ReceiveConnection(connector, mt)) ? S_OK : E_FAIL;
}

HRESULT CStreamSwitcherInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  m_pSwitcher->OnInputPinConnected(this);
  NameFromUpstream();
  m_hNotifyEvent = nullptr;
  return S_OK;
}

// Walks upstream from this pin, following the first input pin of each filter, until it meets a
// file source, the top of the graph or the depth limit. It settles two things: whether Receive may
// wait at the gate, and the name shown for the stream. A source file D:\films\a.mkv behind a
// splitter pin named Audio 1 gives "a.mkv / Audio 1". If no file name turns up, the pin keeps the
// name it had.
void CStreamSwitcherInputPin::NameFromUpstream() {
  m_bCanBlock = false;
  bool forked = false, found = false;
  CString fileName, pinName;
  IPin* pin = GetUpstreamPin(m_pSwitcher, this);
  for (int depth = 0; pin && depth < kUpstreamDepth; ++depth) {
    IBaseFilter* filter = GetPinFilter(pin);
    if (!filter) break;
    found = true;
    if (IsSplitterFilter(filter)) pinName = GetPinName(pin);
    CLSID clsid = GetFilterClsid(filter);
    if (clsid == CLSID_AviSplitter || clsid == kBlockingSplitter) m_bCanBlock = true;
    int inputs, outputs, connectedInputs, connectedOutputs;
    CountPins(filter, inputs, outputs, connectedInputs, connectedOutputs);
    if (inputs > 1 || outputs > 1) forked = true;
    CComQIPtr<IFileSourceFilter> source(filter);
    if (source) {
      LPOLESTR name = nullptr;
      if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) {
        CString text(name);
        CoTaskMemFree(name);
        text.Replace(L'\\', L'/');
        // With no slash ReverseFind gives -1, so Mid starts at 0 and takes the whole text. With a
        // slash at the very end the last part is empty, and the full path is kept instead.
        CString last = text.Mid(text.ReverseFind(L'/') + 1);
        if (!last.IsEmpty()) text = last;
        if (!pinName.IsEmpty()) text += L" / " + pinName;
        fileName = text;
      }
      break;
    }
    IPin* input = FindFirstPin(filter, PINDIR_INPUT);
    pin = input ? GetUpstreamPin(filter, input) : nullptr;
  }
  if (!fileName.IsEmpty()) {
    // The base pin frees m_pName with delete[], so the replacement has to come from new[].
    delete[] m_pName;
    size_t n = size_t(fileName.GetLength()) + 1;
    m_pName = new WCHAR[n];
    std::memcpy(m_pName, static_cast<LPCWSTR>(fileName), n * sizeof(WCHAR));
  }
  // A waiting Receive holds up the upstream thread that called it. In a chain that forks, that
  // thread may feed other branches too, so there the pin blocks only behind one of the two
  // splitter classes tested above. A chain without forks, or one where no upstream filter was
  // found, may block.
  if (!found || !forked) m_bCanBlock = true;
}

STDMETHODIMP CStreamSwitcherInputPin::GetAllocator(IMemAllocator** allocator) {
  CheckPointer(allocator, E_POINTER);
  CAutoLock lock(m_pLock);
  // The pin offers its own allocator in place of one the base class would create. Two references
  // are taken on first use: one for m_pAllocator and one for the caller.
  if (!m_pAllocator) {
    m_pAllocator = &m_allocator;
    m_pAllocator->AddRef();
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CStreamSwitcherInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  HRESULT hr = CBaseInputPin::NotifyAllocator(allocator, readOnly);
  // Read by the output's QueryUpstreamAccept, which is stricter when the buffers come from another
  // allocator.
  if (SUCCEEDED(hr)) m_bUsingOwnAllocator = allocator == static_cast<IMemAllocator*>(&m_allocator);
  return hr;
}

HRESULT CStreamSwitcherInputPin::Active() {
  if (IsSelectedInput())
    OpenGate();
  else
    CloseGate();
  return CBaseInputPin::Active();
}

HRESULT CStreamSwitcherInputPin::Inactive() {
  // Opened before the base class decommits the allocator, so that a Receive still waiting at the
  // gate can return while the filter stops.
  OpenGate();
  return CBaseInputPin::Inactive();
}

STDMETHODIMP_(bool) CStreamSwitcherInputPin::IsSelectedInput() { return m_pSwitcher->GetSelectedInput() == this; }

// Gets a buffer from the output's allocator and copies the times and flags of the current input
// sample to it. A stop time counts only together with a start time. On success the caller owns one
// reference to the buffer; on failure the out pointer is null.
HRESULT CStreamSwitcherInputPin::PrepareOutputSample(IMediaSample* in, IMediaSample** out) {
  CheckPointer(in, E_POINTER);
  CheckPointer(out, E_POINTER);
  *out = nullptr;
  CStreamSwitcherOutputPin* output = m_pSwitcher->GetSwitcherOutput();
  AM_SAMPLE2_PROPERTIES* props = SampleProps();
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  bool stopped = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  IMediaSample* sample = nullptr;
  HRESULT hr = output->GetDeliveryBuffer(&sample, timed ? &props->tStart : nullptr,
                                         timed && stopped ? &props->tStop : nullptr, flags);
  if (FAILED(hr) || !sample) return E_FAIL;
  // Field by field: the buffer keeps its own type-changed state.
  if (timed) sample->SetTime(&props->tStart, stopped ? &props->tStop : nullptr);
  sample->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
  sample->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
  sample->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
  LONGLONG mediaStart, mediaEnd;
  if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) sample->SetMediaTime(&mediaStart, &mediaEnd);
  if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = false;
  *out = sample;
  return S_OK;
}

// Leaves a null sample when there is nothing to deliver, and the result then goes back upstream as
// it is. With a sample, S_OK asks Receive to deliver it and S_FALSE to skip it; the caller
// releases it either way.
HRESULT CStreamSwitcherInputPin::TransformSelected(IMediaSample* sample, CStreamSwitcherOutputPin* out,
                                                   IMediaSample** transformed) {
  *transformed = nullptr;
  // One input at a time builds the output type and transforms: the switcher's state behind them is shared.
  CAutoLock transform(m_pSwitcher->TransformLock());
  // Checked again because the selection may have changed while this thread waited for the lock.
  if (!IsSelectedInput()) return m_bCanBlock ? S_FALSE : E_FAIL;
  // Clears the transforming input on each way out, early returns included. Being declared after
  // the lock, it is destroyed first, so the pointer is reset while the lock is still held.
  struct Transforming {
    CStreamSwitcherFilter* filter;
    ~Transforming() { filter->SetTransformingInput(nullptr); }
  } transforming{m_pSwitcher};
  m_pSwitcher->SetTransformingInput(this);
  ALLOCATOR_PROPERTIES inProps = {}, outProps = {};
  if (m_pAllocator) m_pAllocator->GetProperties(&inProps);
  out->PeekAllocator()->GetProperties(&outProps);
  // Goes in as the input's byte count and may come back changed by BuildOutputType when the output
  // needs another size.
  long bufferSize = sample->GetActualDataLength();
  CMediaType outType = m_pSwitcher->BuildOutputType(m_mt, &bufferSize);
  bool typeChanged = false;
  // A buffer that is too small takes the same path as a new type: with an unchanged type,
  // 4096-byte buffers and 6144 bytes needed, the pool is rebuilt and the type is attached to the
  // sample again.
  if (outType != out->CurrentMediaType() || bufferSize > outProps.cbBuffer) {
    typeChanged = true;
    SampleProps()->dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    ALLOCATOR_PROPERTIES request = inProps;
    if (request.cBuffers < kAudioBuffers && outType.majortype == MEDIATYPE_Audio) request.cBuffers = kAudioBuffers;
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbAlign < 1) request.cbAlign = 1;
    request.cbBuffer = bufferSize;
    // A pool that is already large enough is kept: 10 buffers of 65536 bytes serve a request for 8
    // of 49152 if alignment and prefix agree. Otherwise the order matters. The flush makes the
    // downstream filter give back the buffers it holds, and the allocator accepts new properties
    // only when decommitted with no buffers outstanding.
    if (outProps.cbAlign != request.cbAlign || outProps.cbPrefix != request.cbPrefix ||
        outProps.cBuffers < request.cBuffers || outProps.cbBuffer < request.cbBuffer) {
      out->DeliverBeginFlush();
      out->DeliverEndFlush();
      IMemAllocator* allocator = out->PeekAllocator();
      allocator->Decommit();
      ALLOCATOR_PROPERTIES granted;
      allocator->SetProperties(&request, &granted);
      allocator->Commit();
    }
  }
  IMediaSample* outSample = nullptr;
  if (FAILED(PrepareOutputSample(sample, &outSample))) return E_FAIL;
  // Set only once a buffer has been obtained. If none was, the output keeps its old type, and the
  // next sample finds the difference again. The type travels on the sample itself, so the
  // downstream filter changes over exactly at this buffer.
  if (typeChanged) {
    out->SetMediaType(&outType);
    m_pSwitcher->OnOutputTypeChanged(m_mt, outType);
    outSample->SetMediaType(&outType);
  }
  *transformed = outSample;
  return m_pSwitcher->TransformSample(sample, outSample);
}

STDMETHODIMP CStreamSwitcherInputPin::Receive(IMediaSample* sample) {
  AM_MEDIA_TYPE* pmt = nullptr;
  // Handled before the gate and the selection check, so a pin that is not selected still follows
  // its stream's type. CMediaType holds its own copy of the format block, which is why the
  // original can be freed at once.
  if (sample->GetMediaType(&pmt) == S_OK && pmt) {
    CMediaType mt(*pmt);
    DeleteMediaType(pmt);
    // A type the switcher cannot take is left out: the base refuses the sample, and the stream keeps its type.
    if (CheckMediaType(&mt) == S_OK) SetMediaType(&mt);
  }
  // Waited on outside every lock, so that a switch or a flush can open it.
  if (m_bCanBlock) m_evBlock.Wait();
  // SwitchToInput opens every gate to wake the waiting threads, so getting past the gate does not
  // mean that this pin is selected.
  if (!IsSelectedInput()) return m_bCanBlock ? S_FALSE : E_FAIL;

  CAutoLock lock(&m_csReceive);
  CStreamSwitcherOutputPin* out = m_pSwitcher->GetSwitcherOutput();
  if (!out || !out->IsConnected() || !out->PeekAllocator()) return VFW_E_NOT_CONNECTED;
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  // Samples of another stream id, such as control data, go downstream untransformed.
  if (SampleProps()->dwStreamId != AM_STREAM_MEDIA) return out->Deliver(sample);

  IMediaSample* outSample = nullptr;
  hr = TransformSelected(sample, out, &outSample);
  if (!outSample) return hr;
  if (hr == S_OK) {
    hr = out->Deliver(outSample);
    m_bSampleSkipped = false;
  } else if (hr == S_FALSE) {
    // The transform produced nothing to deliver. The next buffer request reports the skipped
    // frame, the graph is told of the quality change once rather than for each drop, and upstream
    // gets S_OK so that it keeps sending.
    m_bSampleSkipped = true;
    if (!m_bQualityChanged) {
      m_pSwitcher->NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = true;
    }
    hr = S_OK;
  }
  outSample->Release();
  return hr;
}

STDMETHODIMP CStreamSwitcherInputPin::EndOfStream() {
  CAutoLock lock(&m_csReceive);
  CStreamSwitcherOutputPin* out = m_pSwitcher->GetSwitcherOutput();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // A registered event takes the place of the end of stream: it is signalled once and nothing goes
  // downstream. Without one, an unselected input reports success but does not forward, or its end
  // would finish the renderer while the selected input is still playing.
  if (m_hNotifyEvent) {
    SetEvent(m_hNotifyEvent);
    m_hNotifyEvent = nullptr;
    return S_OK;
  }
  return IsSelectedInput() ? m_pSwitcher->ForwardEndOfStream() : S_OK;
}

// The receive lock is not taken here, since Receive may hold it during a delivery that only the
// flush can release. A flush of an unselected input stays out of the output; opening the gate lets
// its waiting Receive return, and EndFlush closes the gate again.
STDMETHODIMP CStreamSwitcherInputPin::BeginFlush() {
  CAutoLock lock(m_pSwitcher->StateLock());
  CStreamSwitcherOutputPin* out = m_pSwitcher->GetSwitcherOutput();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  if (IsSelectedInput())
    m_pSwitcher->ForwardBeginFlush();
  else
    OpenGate();
  return S_OK;
}

STDMETHODIMP CStreamSwitcherInputPin::EndFlush() {
  CAutoLock lock(m_pSwitcher->StateLock());
  CStreamSwitcherOutputPin* out = m_pSwitcher->GetSwitcherOutput();
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  HRESULT hr = CBaseInputPin::EndFlush();
  if (FAILED(hr)) return hr;
  if (IsSelectedInput())
    m_pSwitcher->ForwardEndFlush();
  else
    CloseGate();
  return S_OK;
}

STDMETHODIMP CStreamSwitcherInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!IsConnected()) return S_OK;
  // Waits for a sample in progress, so the new segment cannot overtake it.
  CAutoLock lock(&m_csReceive);
  CStreamSwitcherOutputPin* out = m_pSwitcher->GetSwitcherOutput();
  if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  CBasePin::NewSegment(start, stop, rate);
  return m_pSwitcher->ForwardNewSegment(start, stop, rate);
}

STDMETHODIMP CStreamSwitcherInputPin::DynamicQueryAccept(const AM_MEDIA_TYPE* mt) { return QueryAccept(mt); }

STDMETHODIMP CStreamSwitcherInputPin::NotifyEndOfStream(HANDLE event) {
  // The event being replaced is signalled first, so that whoever waits on it is not left waiting.
  // A null event cancels the request.
  if (m_hNotifyEvent) SetEvent(m_hNotifyEvent);
  m_hNotifyEvent = event;
  return S_OK;
}

STDMETHODIMP CStreamSwitcherInputPin::IsEndPin() { return S_OK; }

STDMETHODIMP CStreamSwitcherInputPin::DynamicDisconnect() {
  CAutoLock lock(&m_csReceive);
  Disconnect();
  return S_OK;
}

// ---- output pin

CStreamSwitcherOutputPin::CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* phr)
    : CBaseOutputPin(L"CStreamSwitcherOutputPin", filter, filter->StateLock(), phr, L"Out"), m_pSwitcher(filter) {}

CStreamSwitcherOutputPin::~CStreamSwitcherOutputPin() {
  if (m_pPassThru) m_pPassThru->Release();
}

STDMETHODIMP CStreamSwitcherOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    CAutoLock lock(m_pLock);
    if (!m_pPassThru) {
      HRESULT hr = S_OK;
      CStreamSwitcherPassThru* passThru = new (std::nothrow) CStreamSwitcherPassThru(GetOwner(), &hr, m_pSwitcher);
      if (!passThru) return E_OUTOFMEMORY;
      // The helper is aggregated with the pin, so its ordinary reference count is the pin's.
      // Keeping the non-delegating interface makes this reference count on the helper itself; a
      // delegating one would have the pin hold itself alive. The cast relies on both interfaces
      // having the same method layout.
      m_pPassThru = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(passThru));
      m_pPassThru->AddRef();
    }
    return reinterpret_cast<INonDelegatingUnknown*>(m_pPassThru)->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CStreamSwitcherOutputPin::CheckMediaType(const CMediaType* mt) { return m_pSwitcher->CheckInputType(mt); }

HRESULT CStreamSwitcherOutputPin::CheckConnect(IPin* pin) {
  IBaseFilter* filter = GetPinFilter(pin);
  if (!filter || !(IsAudioRendererFilter(filter) || GetFilterClsid(filter) == kAcceptedDownstream)) return E_FAIL;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CStreamSwitcherOutputPin::CompleteConnect(IPin* receivePin) {
  // Dropped first, so that a pin without IPinConnection leaves the pointer null and
  // QueryDownstreamAccept uses the plain query.
  m_pinConnection.Release();
  if (receivePin) receivePin->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&m_pinConnection));
  const HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
  if (SUCCEEDED(hr)) m_pSwitcher->OnOutputConnected(&m_mt);
  return hr;
}

HRESULT CStreamSwitcherOutputPin::BreakConnect() {
  m_pinConnection.Release();
  m_pSwitcher->OnOutputConnected(nullptr);
  return CBaseOutputPin::BreakConnect();
}

// Offers the types that the pin upstream of the selected input enumerates, with a fresh enumerator
// for each call: position 2 skips two entries and returns the third.
HRESULT CStreamSwitcherOutputPin::GetMediaType(int position, CMediaType* mt) {
  CStreamSwitcherInputPin* in = m_pSwitcher->GetSelectedInput();
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(in->GetConnected()->EnumMediaTypes(&types)) || !types) return VFW_S_NO_MORE_ITEMS;
  if (position > 0 && types->Skip(ULONG(position)) != S_OK) return VFW_S_NO_MORE_ITEMS;
  AM_MEDIA_TYPE* pmt = nullptr;
  if (types->Next(1, &pmt, nullptr) != S_OK || !pmt) return VFW_S_NO_MORE_ITEMS;
  *mt = *pmt;
  DeleteMediaType(pmt);
  return S_OK;
}

// Starts from the properties of the selected input's allocator; TransformSelected enlarges the
// pool later if the output needs more. Size and alignment are raised to at least 1, as an
// allocator does not accept zero for them.
HRESULT CStreamSwitcherOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  CStreamSwitcherInputPin* in = m_pSwitcher->GetSelectedInput();
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  CComPtr<IMemAllocator> inAllocator;
  if (FAILED(in->GetAllocator(&inAllocator)) || !inAllocator) return E_UNEXPECTED;
  HRESULT hr = inAllocator->GetProperties(props);
  if (FAILED(hr)) return hr;
  if (in->CurrentMediaType().majortype == MEDIATYPE_Audio && props->cBuffers < kAudioBuffers)
    props->cBuffers = kAudioBuffers;
  if (props->cbBuffer < 1) props->cbBuffer = 1;
  if (props->cbAlign < 1) props->cbAlign = 1;
  return SetAllocatorPropertiesAtLeast(allocator, props);
}

STDMETHODIMP CStreamSwitcherOutputPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  HRESULT hr = CBaseOutputPin::QueryAccept(mt);
  if (hr != S_OK) return hr;
  return QueryUpstreamAccept(mt);
}

HRESULT CStreamSwitcherOutputPin::QueryUpstreamAccept(const AM_MEDIA_TYPE* mt) {
  CStreamSwitcherInputPin* in = m_pSwitcher->GetSelectedInput();
  if (!in || !in->IsConnected()) return S_FALSE;
  // With a foreign allocator only the type already in use is accepted; with the pin's own, the
  // upstream pin is asked.
  if (!in->UsesOwnAllocator() && CMediaType(*mt) != in->CurrentMediaType()) return S_FALSE;
  IPin* upstream = in->GetConnected();
  if (!upstream) return E_FAIL;
  return upstream->QueryAccept(mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CStreamSwitcherOutputPin::Notify(IBaseFilter*, Quality q) {
  CStreamSwitcherInputPin* in = m_pSwitcher->GetSelectedInput();
  if (!in || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
  return in->PassNotify(q);
}

// ---- filter

CStreamSwitcherFilter::CStreamSwitcherFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseFilter(L"CStreamSwitcherFilter", outer, &m_csState, clsid) {
  HRESULT hr = S_OK;
  CStreamSwitcherInputPin* first = new (std::nothrow) CStreamSwitcherInputPin(this, &hr, L"Channel 1");
  m_pOutput = new (std::nothrow) CStreamSwitcherOutputPin(this, &hr);
  // Both pins report into the same hr. The first input is not yet in the list and must be deleted
  // here, while the output, already a member, is left to the destructor.
  if (!first || !m_pOutput || FAILED(hr)) {
    delete first;
    if (phr) *phr = E_FAIL;
    return;
  }
  m_inputs.push_back(first);
  m_pInput = first;
}

CStreamSwitcherFilter::~CStreamSwitcherFilter() {
  CAutoLock lock(&m_csPins);
  for (CStreamSwitcherInputPin* pin : m_inputs) delete pin;
  m_inputs.clear();
  delete m_pOutput;
}

STDMETHODIMP CStreamSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CStreamSwitcherFilter::GetPinCount() {
  CAutoLock lock(&m_csPins);
  return int(m_inputs.size()) + 1;
}

CBasePin* CStreamSwitcherFilter::GetPin(int n) {
  CAutoLock lock(&m_csPins);
  // Index 0 is the output and inputs start at 1, which is why GetPinCount adds one to the size of
  // the list.
  if (n == 0) return m_pOutput;
  if (n >= 1 && n <= int(m_inputs.size())) return m_inputs[size_t(n - 1)];
  return nullptr;
}

// Returns a copy, so SwitchToInput can flush and wait on the pins without holding the list's lock.
std::vector<CStreamSwitcherInputPin*> CStreamSwitcherFilter::Inputs() {
  CAutoLock lock(&m_csPins);
  return m_inputs;
}

int CStreamSwitcherFilter::CountConnectedInputs() {
  CAutoLock lock(&m_csPins);
  int n = 0;
  for (CStreamSwitcherInputPin* pin : m_inputs) n += pin->IsConnected() ? 1 : 0;
  return n;
}

CStreamSwitcherInputPin* CStreamSwitcherFilter::GetConnectedInputAt(int n) {
  CAutoLock lock(&m_csPins);
  if (n < 0) return nullptr;
  // Unconnected pins are passed over without being counted: with the first and third of three
  // inputs connected, n = 1 gives the third.
  for (CStreamSwitcherInputPin* pin : m_inputs)
    if (pin->IsConnected() && n-- == 0) return pin;
  return nullptr;
}

// The first input to connect becomes the selected one. When no unconnected input is left, a spare
// is added: one input connected out of one makes a second, but reconnecting it while the second is
// free adds none. New names take the pin version, which rises each time, so they do not repeat
// among the added pins.
void CStreamSwitcherFilter::OnInputPinConnected(CStreamSwitcherInputPin* pin) {
  CAutoLock lock(&m_csPins);
  int connected = 0;
  for (CStreamSwitcherInputPin* p : m_inputs) connected += p->IsConnected() ? 1 : 0;
  if (connected == 1) m_pInput = pin;
  if (connected == int(m_inputs.size())) {
    IncrementPinVersion();
    WCHAR name[32];
    swprintf(name, 32, L"Channel %ld", GetPinVersion());
    HRESULT hr = S_OK;
    CStreamSwitcherInputPin* added = new (std::nothrow) CStreamSwitcherInputPin(this, &hr, name);
    if (added && SUCCEEDED(hr))
      m_inputs.push_back(added);
    else
      delete added;
  }
}

void CStreamSwitcherFilter::SwitchToInput(CStreamSwitcherInputPin* pin) {
  // Nothing is selected until the end of the switch, so samples arriving meanwhile fail the
  // selection check. With a null pin it stays that way.
  m_pInput = nullptr;
  // A Receive waiting at a gate wakes, finds its pin unselected and returns.
  for (CStreamSwitcherInputPin* p : Inputs()) {
    p->OpenGate();
    p->CloseGate();
  }
  if (m_pOutput) {
    m_pOutput->DeliverBeginFlush();
    // A sample that passed the selection check before the switch may still be on its way downstream:
    // the flush ends only once it has come back, or the renderer would take it after its flush and hold
    // it while paused.
    for (CStreamSwitcherInputPin* p : Inputs()) p->WaitForReceive();
    m_pOutput->DeliverEndFlush();
  }
  if (pin) {
    // The pin is selected before its gate opens, or a Receive released by the gate could find
    // itself unselected and return.
    m_pInput = pin;
    pin->OpenGate();
  }
}

// A running graph is paused, changed, sought back to the position it had and run again. The seek
// makes the sources send that stretch anew, since a switch flushes what was queued downstream. A
// paused graph stays paused, a stopped one is not sought, and without a graph only the change is
// made.
HRESULT CStreamSwitcherFilter::ChangeWhilePaused(const std::function<void()>& change) {
  CComQIPtr<IMediaControl> control(m_pGraph);
  CComQIPtr<IMediaSeeking> seeking(m_pGraph);
  OAFilterState state = State_Stopped;
  if (control) control->GetState(1000, &state);
  if (state == State_Running) control->Pause();
  REFERENCE_TIME position = 0;
  bool havePosition = seeking && SUCCEEDED(seeking->GetCurrentPosition(&position));
  change();
  if (havePosition && state != State_Stopped)
    seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (state == State_Running && control) control->Run();
  return S_OK;
}

STDMETHODIMP CStreamSwitcherFilter::Count(DWORD* count) {
  CheckPointer(count, E_POINTER);
  *count = DWORD(CountConnectedInputs());
  return S_OK;
}

STDMETHODIMP CStreamSwitcherFilter::Info(long index, AM_MEDIA_TYPE** mt, DWORD* flags, LCID* lcid, DWORD* group,
                                         WCHAR** name, IUnknown** object, IUnknown** unknown) {
  // GetConnectedInputAt takes this lock again, which the same thread may do; holding it here keeps
  // the pin list unchanged until the name has been copied. Each out pointer may be null, and the
  // index counts connected inputs only.
  CAutoLock lock(&m_csPins);
  CStreamSwitcherInputPin* pin = GetConnectedInputAt(int(index));
  if (!pin) return E_INVALIDARG;
  if (mt) *mt = CreateMediaType(&m_pOutput->CurrentMediaType());
  if (flags) *flags = pin == m_pInput.load() ? AMSTREAMSELECTINFO_EXCLUSIVE : 0;
  if (lcid) *lcid = 0;
  if (group) *group = 0;
  if (object) *object = nullptr;
  if (unknown) *unknown = nullptr;
  if (name && FAILED(CopyText(pin->Name(), name))) return E_OUTOFMEMORY;
  return S_OK;
}

STDMETHODIMP CStreamSwitcherFilter::Enable(long index, DWORD flags) {
  // Exactly one stream can be enabled; disabling all or enabling all is refused.
  if (flags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;
  CStreamSwitcherInputPin* pin = GetConnectedInputAt(int(index));
  if (!pin) return E_INVALIDARG;
  return ChangeWhilePaused([&] { SwitchToInput(pin); });
}

// Plain copy, cut to the output buffer: 6000 bytes into room for 4096 copies 4096. S_FALSE for a
// missing data pointer makes Receive skip the sample and go on.
HRESULT CStreamSwitcherFilter::TransformSample(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst)) || !src || !dst) return S_FALSE;
  long n = in->GetActualDataLength();
  long room = out->GetSize();
  if (n > room) n = room;
  if (n < 0) n = 0;
  std::memcpy(dst, src, size_t(n));
  out->SetActualDataLength(n);
  return S_OK;
}

// Leaves the buffer size at the input's length, so together with the copy above the stream passes
// through unchanged.
CMediaType CStreamSwitcherFilter::BuildOutputType(const CMediaType& inputType, long*) { return inputType; }

HRESULT CStreamSwitcherFilter::ForwardEndOfStream() {
  return m_pOutput ? m_pOutput->DeliverEndOfStream() : E_FAIL;
}
HRESULT CStreamSwitcherFilter::ForwardBeginFlush() { return m_pOutput ? m_pOutput->DeliverBeginFlush() : E_FAIL; }
HRESULT CStreamSwitcherFilter::ForwardEndFlush() { return m_pOutput ? m_pOutput->DeliverEndFlush() : E_FAIL; }
HRESULT CStreamSwitcherFilter::ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_pOutput ? m_pOutput->DeliverNewSegment(start, stop, rate) : E_FAIL;
}
