/*
 * Receiving end of a pin connection. An allocator is settled through GetAllocator and
 * NotifyAllocator, then samples arrive in Receive, which asks CheckStreaming whether they may pass
 * and leaves their description in m_SampleProps. m_bFlushing and m_bRunTimeError act as gates: a
 * flush closes the first, a refused format change the second, and EndFlush and Inactive open both
 * again. The pin holds one reference on m_pAllocator, given up in BreakConnect or the destructor.
 */
#include <dshow_base/input_pin.h>

#include <dshow_base/allocator.h>
#include <dshow_base/enumerators.h>

CBaseInputPin::CBaseInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  CheckPointer(allocator, E_POINTER);
  CAutoLock lock(m_pLock);
  // Made on the first request and kept, so later calls return the same object until
  // NotifyAllocator replaces it or BreakConnect drops it. The pin keeps the reference from
  // creation; the AddRef below is the caller's.
  if (!m_pAllocator) {
    HRESULT hr = CreateMemAllocator(&m_pAllocator);
    if (FAILED(hr)) {
      m_pAllocator = nullptr;
      *allocator = nullptr;
      return hr;
    }
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  CheckPointer(allocator, E_POINTER);
  CAutoLock lock(m_pLock);
  IMemAllocator* old = m_pAllocator;
  // The new reference is taken before the old one is released, so being given the allocator
  // already held cannot drop its count to zero in between.
  allocator->AddRef();
  m_pAllocator = allocator;
  if (old) old->Release();
  m_bReadOnly = readOnly;
  return S_OK;
}

// Leaves the caller's structure untouched. CBaseOutputPin::DecideAllocator ignores this result and
// falls back on its own defaults.
STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
  return E_NOTIMPL;
}

// The order decides which answer wins: a stopped pin that is also flushing reports
// VFW_E_WRONG_STATE, not S_FALSE. S_FALSE is a success code, so callers must compare with S_OK
// instead of using FAILED.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* sample) {
  CheckPointer(sample, E_POINTER);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;

  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    // CMediaSample fills in pointers to its own buffer and media type, not copies, so those
    // members of m_SampleProps hold good only while the sample is held.
    hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    // A sample without IMediaSample2 gets the structure built by hand. Starting from a blank one
    // keeps values of the previous sample out.
    m_SampleProps = AM_SAMPLE2_PROPERTIES();
    m_SampleProps.cbData = sizeof(m_SampleProps);
    m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
    hr = sample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    if (SUCCEEDED(hr)) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
      // GetTime also succeeds with VFW_S_NO_STOP_TIME when just the start is known, so the stop is
      // marked valid on S_OK alone.
      if (hr == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == S_OK) {
      // The type is only looked at below; the sample keeps its own copy.
      CMediaType changed(*type);
      DeleteMediaType(type);
      if (CheckMediaType(&changed) != S_OK) {
        // The flag makes CheckStreaming refuse later samples until EndFlush or Inactive clears it.
        m_bRunTimeError = true;
        EndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
        return VFW_E_INVALIDMEDIATYPE;
      }
    }
    if (sample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (sample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    m_SampleProps.lActual = sample->GetActualDataLength();
    m_SampleProps.cbBuffer = sample->GetSize();
    sample->GetPointer(&m_SampleProps.pbBuffer);
    return S_OK;
  }

  if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType) {
    CMediaType changed(*m_SampleProps.pMediaType);
    if (CheckMediaType(&changed) != S_OK) {
      m_bRunTimeError = true;
      EndOfStream();
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  CheckPointer(samples, E_POINTER);
  CheckPointer(processed, E_POINTER);
  HRESULT hr = S_OK;
  *processed = 0;
  // *processed is both the reported count and the next index. With 5 samples and S_FALSE on the
  // third, it ends at 2 and S_FALSE is returned; a count of zero or less gives S_OK and 0.
  while (count-- > 0) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// S_OK means Receive may block, S_FALSE that it does not. One connected output is enough for S_OK
// if its peer lacks IMemInputPin or answers anything but S_FALSE; unconnected outputs are passed
// over. A filter with no output pins, such as a renderer, also gives S_OK.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
  int outputs = 0;
  for (int i = 0, n = m_pFilter->GetPinCount(); i < n; ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    PIN_DIRECTION dir;
    if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    ++outputs;
    IPin* connected = pin->GetConnected();
    if (!connected) continue;
    IMemInputPin* input = nullptr;
    if (SUCCEEDED(connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) {
      HRESULT hr = input->ReceiveCanBlock();
      input->Release();
      if (hr != S_FALSE) return S_OK;
    } else {
      return S_OK;
    }
  }
  return outputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  m_bRunTimeError = false;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter*, Quality) {
  return E_NOTIMPL;
}

HRESULT CBaseInputPin::PassNotify(Quality& q) {
  // A sink that was set explicitly takes precedence over the connected pin.
  if (m_pQSink) return m_pQSink->Notify(m_pFilter, q);
  if (!m_Connected) return VFW_E_NOT_FOUND;
  IQualityControl* upstream = nullptr;
  HRESULT hr = m_Connected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream));
  if (FAILED(hr)) return VFW_E_NOT_FOUND;
  hr = upstream->Notify(m_pFilter, q);
  upstream->Release();
  return hr;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // Both gates are reset before the allocator test, so they open even when VFW_E_NO_ALLOCATOR is
  // returned.
  m_bRunTimeError = false;
  m_bFlushing = FALSE;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // Unblocks an upstream thread waiting for a buffer.
  return m_pAllocator->Decommit();
}
