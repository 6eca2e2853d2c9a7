/*
 * Passes samples through a filter that works on them in the buffer they arrived in whenever it
 * can. Each pin offers the media types of the peer on the other side, and the pins try to settle
 * on one allocator, so that upstream writes straight into buffers downstream can take. Where the
 * allocators differ, or the filter modifies data and the input is read-only, Receive transforms a
 * copy made in a buffer from the output pin. Both sides are kept on the same media type by
 * reconnecting the other pin.
 */
#include <dshow_base/trans_in_place_filter.h>

#include <cstring>
#include <new>

// ---- input pin

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr,
                                             LPCWSTR name)
    : CTransformInputPin(objectName, filter, phr, name), m_pTIPFilter(filter) {}

STDMETHODIMP CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  CheckPointer(types, E_POINTER);
  CAutoLock lock(m_pLock);
  // We offer what the downstream pin offers.
  IPin* downstream = m_pTIPFilter->m_pOutput ? m_pTIPFilter->m_pOutput->GetConnected() : nullptr;
  if (!downstream) {
    *types = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  return downstream->EnumMediaTypes(types);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* type) {
  HRESULT hr = m_pTIPFilter->CheckInputType(type);
  if (hr != S_OK) return hr;
  IPin* downstream = m_pTIPFilter->m_pOutput ? m_pTIPFilter->m_pOutput->GetConnected() : nullptr;
  // The type leaves the filter unchanged, so a connected downstream pin has to accept it as well.
  if (downstream && downstream->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator) {
  CheckPointer(allocator, E_POINTER);
  CAutoLock lock(m_pLock);
  IMemInputPin* downstream = m_pTIPFilter->m_pOutput ? m_pTIPFilter->m_pOutput->ConnectedIMemInputPin() : nullptr;
  if (downstream) {
    // Prefer the downstream allocator so that samples pass untouched.
    HRESULT hr = downstream->GetAllocator(allocator);
    // If the downstream pin has no allocator to give, the input falls back on its own.
    if (SUCCEEDED(hr)) return hr;
  }
  return CTransformInputPin::GetAllocator(allocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  CheckPointer(allocator, E_POINTER);
  CAutoLock lock(m_pLock);
  HRESULT hr = CTransformInputPin::NotifyAllocator(allocator, readOnly);
  if (FAILED(hr)) return hr;
  // The cast relies on GetPin creating this pin type. A refusal by the downstream pin is ignored:
  // the output then keeps its own allocator, and Receive copies because the two differ.
  auto* output = static_cast<CTransInPlaceOutputPin*>(m_pTIPFilter->m_pOutput);
  // A read-only buffer cannot be changed in place: the output keeps its own.
  if (output && output->IsConnected() && !(readOnly && m_pTIPFilter->ModifiesData()))
    output->ReceiveAllocator(allocator, readOnly);
  return S_OK;
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  CheckPointer(props, E_POINTER);
  IMemInputPin* downstream = m_pTIPFilter->m_pOutput ? m_pTIPFilter->m_pOutput->ConnectedIMemInputPin() : nullptr;
  if (downstream) return downstream->GetAllocatorRequirements(props);
  // With nothing connected downstream there are no requirements to pass on, and E_NOTIMPL tells
  // the upstream pin so.
  return E_NOTIMPL;
}

// ---- output pin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr,
                                               LPCWSTR name)
    : CTransformOutputPin(objectName, filter, phr, name), m_pTIPFilter(filter) {}

STDMETHODIMP CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
  CheckPointer(types, E_POINTER);
  // We offer what the upstream pin offers.
  IPin* upstream = m_pTIPFilter->m_pInput ? m_pTIPFilter->m_pInput->GetConnected() : nullptr;
  if (!upstream) {
    *types = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  return upstream->EnumMediaTypes(types);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* type) {
  HRESULT hr = m_pTIPFilter->CheckInputType(type);
  if (hr != S_OK) return hr;
  CTransformInputPin* input = m_pTIPFilter->m_pInput;
  if (!input || !input->IsConnected()) return E_UNEXPECTED;
  if (*type == input->CurrentMediaType()) return S_OK;
  // A type other than the input's current one is possible only if the upstream pin would take it
  // too, because CompleteConnect then reconnects the input with it.
  return input->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  CheckPointer(pin, E_POINTER);
  CheckPointer(allocator, E_POINTER);
  *allocator = nullptr;
  CTransInPlaceInputPin* input = m_pTIPFilter->InputPin();
  IMemAllocator* shared = input ? input->PeekAllocator() : nullptr;
  // The input's allocator cannot be shared when its buffers are read-only and the filter writes to
  // them. In that case, or if the downstream pin refuses it, the base class negotiates a separate
  // one.
  if (shared && !(input->IsReadOnly() && m_pTIPFilter->ModifiesData())) {
    if (SUCCEEDED(pin->NotifyAllocator(shared, input->IsReadOnly()))) {
      // PeekAllocator adds no reference, so one is taken here for the caller, who owns what is
      // returned.
      shared->AddRef();
      *allocator = shared;
      return S_OK;
    }
  }
  return CTransformOutputPin::DecideAllocator(pin, allocator);
}

HRESULT CTransInPlaceOutputPin::ReceiveAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (!m_pInputPin) return S_OK;
  HRESULT hr = m_pInputPin->NotifyAllocator(allocator, readOnly);
  if (FAILED(hr)) return hr;
  // The new reference is taken before the old one is dropped, so receiving the allocator already
  // held cannot destroy it.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  return S_OK;
}

// ---- filter

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT*, bool modifiesData)
    : CTransformFilter(name, outer, clsid), m_bModifiesData(modifiesData) {}

CBasePin* CTransInPlaceFilter::GetPin(int n) {
  // Both pins are made on the first call and either both exist or neither does, so code that finds
  // m_pInput set can rely on m_pOutput.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransInPlaceInputPin(L"In-place input pin", this, &hr, L"Input");
    if (!m_pInput) return nullptr;
    m_pOutput = new (std::nothrow) CTransInPlaceOutputPin(L"In-place output pin", this, &hr, L"Output");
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

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES wanted = *request;
  IMemAllocator* upstream = m_pInput ? m_pInput->PeekAllocator() : nullptr;
  if (upstream) {
    ALLOCATOR_PROPERTIES props;
    if (SUCCEEDED(upstream->GetProperties(&props))) {
      // Each property takes the larger of the two demands, so that a sample copied from the
      // upstream allocator fits. Upstream 4 buffers of 1000 bytes and a request for 2 of 1500 give
      // 4 of 1500.
      wanted.cBuffers = props.cBuffers > wanted.cBuffers ? props.cBuffers : wanted.cBuffers;
      wanted.cbBuffer = props.cbBuffer > wanted.cbBuffer ? props.cbBuffer : wanted.cbBuffer;
      wanted.cbAlign = props.cbAlign > wanted.cbAlign ? props.cbAlign : wanted.cbAlign;
      wanted.cbPrefix = props.cbPrefix > wanted.cbPrefix ? props.cbPrefix : wanted.cbPrefix;
    }
  }
  if (wanted.cBuffers < 1) wanted.cBuffers = 1;
  // With no size from either side, the sample size of the input's media type is used, and at least
  // one byte after that.
  if (wanted.cbBuffer < 1) wanted.cbBuffer = m_pInput ? LONG(m_pInput->CurrentMediaType().GetSampleSize()) : 0;
  if (wanted.cbBuffer < 1) wanted.cbBuffer = 1;
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual;
  HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant more than was asked for, but fewer or smaller buffers are a failure.
  if (actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin*) {
  // Both sides carry one type: the side connected second makes the other follow.
  if (dir == PINDIR_INPUT) {
    // If the output holds type A and the input then connects with B, the output is reconnected
    // with B. That second connection finds equal types and stops, so the two pins do not keep
    // reconnecting each other.
    if (m_pOutput && m_pOutput->IsConnected() && m_pOutput->CurrentMediaType() != m_pInput->CurrentMediaType())
      return ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
  } else if (m_pInput && m_pInput->IsConnected() && m_pInput->CurrentMediaType() != m_pOutput->CurrentMediaType()) {
    return ReconnectPin(m_pInput, &m_pOutput->CurrentMediaType());
  }
  return S_OK;
}

bool CTransInPlaceFilter::UsingDifferentAllocators() const {
  return m_pInput->PeekAllocator() != m_pOutput->PeekAllocator();
}

// Returns a filled sample whose single reference the caller must release, or null if there is no
// buffer or the data does not fit.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* source) {
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  bool stopped = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  // The flags tell whoever supplies the buffer that the previous frame was dropped or that this
  // one is not a sync point.
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* dest = nullptr;
  if (FAILED(m_pOutput->GetDeliveryBuffer(&dest, timed ? &props->tStart : nullptr,
                                          timed && stopped ? &props->tStop : nullptr, flags)))
    return nullptr;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  source->GetPointer(&from);
  dest->GetPointer(&to);
  LONG length = source->GetActualDataLength();
  if (length > dest->GetSize()) {
    dest->Release();
    return nullptr;
  }
  memcpy(to, from, size_t(length));
  dest->SetActualDataLength(length);
  if (timed)
    dest->SetTime(&props->tStart, stopped ? &props->tStop : nullptr);
  else
    dest->SetTime(nullptr, nullptr);
  dest->SetSyncPoint(source->IsSyncPoint() == S_OK);
  dest->SetDiscontinuity(source->IsDiscontinuity() == S_OK);
  dest->SetPreroll(source->IsPreroll() == S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  // S_OK means the sample carries a media type of its own, which marks a format change and has to
  // travel with the copy. The returned structure belongs to this method, hence DeleteMediaType.
  if (source->GetMediaType(&type) == S_OK) {
    dest->SetMediaType(type);
    DeleteMediaType(type);
  }
  LONGLONG mediaStart, mediaEnd;
  if (source->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) dest->SetMediaTime(&mediaStart, &mediaEnd);
  return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample) {
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Samples that are not media data go downstream untouched.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  IMediaSample* working = nullptr;
  if (UsingDifferentAllocators() || (m_bModifiesData && m_pInput->IsReadOnly())) {
    working = Copy(sample);
    if (!working) return E_UNEXPECTED;
  } else {
    working = sample;
    // This reference matches the one Copy returns, so the single Release at the end suits both
    // paths.
    working->AddRef();
  }
  HRESULT hr = Transform(working);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(working);
    m_bSampleSkipped = false;
  } else if (hr == S_FALSE) {
    // S_FALSE from Transform means the sample was dropped, not that it failed. Upstream gets S_OK
    // and keeps sending, and the graph is told of the quality change just once until streaming
    // starts afresh.
    m_bSampleSkipped = true;
    hr = S_OK;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = true;
    }
  }
  working->Release();
  return hr;
}
