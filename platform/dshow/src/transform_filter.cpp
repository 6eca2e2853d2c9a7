/*
 * Moves samples from an input pin through a transform to an output pin, with both pins handing
 * most decisions on types, connections and buffers to the filter. A sample enters at the input
 * pin's Receive, is checked by the base class, gets an output buffer with its times and flags
 * copied, is transformed and then delivered. Two locks divide the work: m_csFilter guards state
 * changes and flushing, m_csReceive guards the streaming calls. Where both are needed, as in Stop
 * and Pause, m_csFilter is taken first, and the reverse order could deadlock.
 */
#include <dshow_base/transform_filter.h>

#include <cstring>
#include <cwchar>
#include <new>

#include <dshow_base/pos_pass_thru.h>

namespace {
HRESULT CopyId(LPCWSTR text, LPWSTR* id) {
  CheckPointer(id, E_POINTER);
  // The extra character is the terminator, so "In" takes three. The caller frees the copy with
  // CoTaskMemFree.
  size_t n = wcslen(text) + 1;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  memcpy(*id, text, n * sizeof(WCHAR));
  return S_OK;
}
}  // namespace

// ---- input pin

CTransformInputPin::CTransformInputPin(LPCTSTR objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, phr, name), m_pTransformFilter(filter) {}

STDMETHODIMP CTransformInputPin::QueryId(LPWSTR* id) {
  return CopyId(L"In", id);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  // The filter is asked first and can veto the connection before the base class looks at the pin.
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
  HRESULT hr = m_pTransformFilter->CheckInputType(type);
  if (hr != S_OK) return hr;
  CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
  // The input type is checked against the output type only once the output is connected; until
  // then it has to suit the filter alone.
  if (output && output->IsConnected()) return m_pTransformFilter->CheckTransform(type, &output->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
  // The base class stores the type first, so the filter already finds it on the pin when it is
  // told.
  HRESULT hr = CBasePin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, type);
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* sample) {
  // The receive lock keeps samples in order and lets Stop wait until none is being processed.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  // The base class checks that the pin is streaming and fills in the sample properties that the
  // filter reads through SampleProps. Any result but S_OK, such as S_FALSE during a flush, ends
  // the call here.
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(sample);
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
  // Sharing the lock with Receive keeps the end of stream from overtaking a sample still being
  // transformed.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTransformFilter->EndOfStream();
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
  // The receive lock is not taken: a streaming thread may hold it while blocked downstream, and
  // this flush is what frees that thread.
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput || !m_pTransformFilter->m_pOutput->IsConnected())
    return VFW_E_NOT_CONNECTED;
  // This pin starts refusing samples before the flush goes on downstream, so no new one slips in
  // behind it.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput || !m_pTransformFilter->m_pOutput->IsConnected())
    return VFW_E_NOT_CONNECTED;
  // The order is the reverse of BeginFlush: downstream leaves the flush first, and then this pin
  // accepts samples again. Otherwise a sample could reach a pin that is still flushing.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pTransformFilter->NewSegment(start, stop, rate);
}

// ---- output pin

CTransformOutputPin::CTransformOutputPin(LPCTSTR objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, phr, name), m_pTransformFilter(filter) {}

CTransformOutputPin::~CTransformOutputPin() {
  if (m_pPosition) m_pPosition->Release();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    CAutoLock lock(&m_csPosition);
    // The helper that passes seeking on through the input pin is made on first request and kept,
    // so later requests reach the same object. The lock stops two callers from making one each.
    if (!m_pPosition) {
      HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pTransformFilter->m_pInput, &m_pPosition);
      if (FAILED(hr)) return hr;
    }
    return m_pPosition->QueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR* id) {
  return CopyId(L"Out", id);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // The input has to be connected first, because output types are derived from and checked against
  // the input's type.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return m_pTransformFilter->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBasePin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  return m_pTransformFilter->GetMediaType(position, type);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
  HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // S_FALSE from AlterQuality means the filter did not deal with the message, so it travels
  // upstream. Any other result ends it here.
  if (hr != S_FALSE) return hr;
  return m_pTransformFilter->m_pInput->PassNotify(q);
}

// ---- filter

CTransformFilter::CTransformFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

int CTransformFilter::GetPinCount() {
  return 2;
}

CBasePin* CTransformFilter::GetPin(int n) {
  // Both pins are made together on the first call. If the second cannot be allocated the first is
  // deleted, so a later call starts again from nothing.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin(L"Transform input pin", this, &hr, L"XForm In");
    if (!m_pInput) return nullptr;
    m_pOutput = new (std::nothrow) CTransformOutputPin(L"Transform output pin", this, &hr, L"XForm Out");
    if (!m_pOutput) {
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
  CheckPointer(id, E_POINTER);
  CheckPointer(pin, E_POINTER);
  CBasePin* found = nullptr;
  // These are the ids that the pins' QueryId returns; other names go to the base class. The pin
  // found is handed out with a reference added for the caller.
  if (wcscmp(id, L"In") == 0)
    found = GetPin(0);
  else if (wcscmp(id, L"Out") == 0)
    found = GetPin(1);
  if (!found) return CBaseFilter::FindPin(id, pin);
  *pin = found;
  found->AddRef();
  return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Pause does not start streaming unless both pins are connected, so here there is just the state
  // to reset.
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = false;
    return S_OK;
  }
  // Decommit first so that a streaming thread blocked on a buffer lets go of
  // the receive lock.
  m_pInput->Inactive();
  // Once this lock is held no sample is inside Receive, so the output can be shut down and
  // StopStreaming can free what Transform uses.
  CAutoLock receiveLock(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  // If StopStreaming fails the state stays as it was, and a later Stop tries again.
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = false;
  }
  return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) return S_OK;
  if (!m_pInput || !m_pInput->IsConnected()) {
    // Nothing will come: tell downstream at once.
    if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = true;
    }
    m_State = State_Paused;
    return S_OK;
  }
  // Without a connected output there is nowhere to deliver, so streaming is not started.
  if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
    return S_OK;
  }
  // Streaming starts only when coming from the stopped state; going from running to paused keeps
  // it and its flags. Clearing m_bQualityChanged allows one new quality event.
  if (m_State == State_Stopped) {
    CAutoLock receiveLock(&m_csReceive);
    hr = StartStreaming();
    if (FAILED(hr)) return hr;
    m_bSampleSkipped = false;
    m_bQualityChanged = false;
  }
  // The base class activates the pins, which comes after StartStreaming so that the filter is
  // ready before samples can arrive.
  return CBaseFilter::Pause();
}

HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) {
  // This default only fails. A derived filter overrides it, or overrides Receive so that it is not
  // called.
  return E_UNEXPECTED;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** out) {
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  bool stopped = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  IMediaSample* output = nullptr;
  // A stop time is passed only along with a start time, and null stands for a time that is not
  // valid. On success the caller owns the one reference to the buffer.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&output, timed ? &props->tStart : nullptr,
                                            timed && stopped ? &props->tStop : nullptr, flags);
  if (FAILED(hr)) return hr;
  if (timed)
    output->SetTime(&props->tStart, stopped ? &props->tStop : nullptr);
  else
    output->SetTime(nullptr, nullptr);
  output->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
  // If sample 1 was dropped, m_bSampleSkipped is set, so sample 2 goes out marked as a
  // discontinuity even if its input was not. The flag is then cleared and is set again only by
  // another drop.
  output->SetDiscontinuity(m_bSampleSkipped || (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0);
  output->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
  m_bSampleSkipped = false;
  LONGLONG mediaStart, mediaEnd;
  if (sample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) output->SetMediaTime(&mediaStart, &mediaEnd);
  *out = output;
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Only media data is transformed; samples of other streams pass straight through.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  IMediaSample* output = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &output);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, output);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(output);
    m_bSampleSkipped = false;
  } else if (hr == S_FALSE) {
    // Dropped on purpose: the next delivered sample is a discontinuity.
    m_bSampleSkipped = true;
    hr = S_OK;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = true;
    }
  }
  // The reference from InitializeOutputSample is dropped whether the sample was delivered, dropped
  // or failed, so the buffer can return to its allocator.
  output->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() {
  if (!m_pOutput) return S_OK;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
  if (!m_pOutput) return S_OK;
  // This is called without the receive lock, so it can run while another thread is still inside
  // Receive.
  return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
  if (!m_pOutput) return S_OK;
  return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // An unconnected output is no error: there is just nobody to tell about the segment.
  if (m_pOutput && m_pOutput->IsConnected()) return m_pOutput->DeliverNewSegment(start, stop, rate);
  return S_OK;
}
