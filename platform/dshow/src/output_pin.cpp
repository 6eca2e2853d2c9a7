/*
 * Sending end of a pin connection. CheckConnect obtains the peer's IMemInputPin, CompleteConnect
 * agrees on an allocator with it, Active commits that allocator, and GetDeliveryBuffer and Deliver
 * move samples until Inactive decommits it. Samples go through m_pInputPin, while end of stream,
 * flushes and new segments go through m_Connected.
 */
#include <dshow_base/output_pin.h>

#include <dshow_base/allocator.h>

CBaseOutputPin::CBaseOutputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  // Relies on CheckConnect having set m_pInputPin; a null one ends in E_POINTER.
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  // A reference from an earlier attempt may still be held, and the query below would overwrite it.
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
  if (FAILED(hr)) {
    m_pInputPin = nullptr;
    return VFW_E_NO_TRANSPORT;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    HRESULT hr = m_pAllocator->Decommit();
    // On this path the pin keeps both its allocator and its input pin reference.
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  CheckPointer(pin, E_POINTER);
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES props = {};
  // The result is ignored because a peer may answer E_NOTIMPL, as CBaseInputPin does. props then
  // stays zero and the alignment becomes 1.
  pin->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;

  // Sizes the allocator `got` gave and hands it to the pin; one that fails is let go.
  auto settle = [&](HRESULT got) {
    // The argument is evaluated before this body runs, so *allocator is already filled in. Each
    // step runs only if the one before succeeded, and the peer is told last, once the buffers are
    // sized; its refusal releases the allocator too.
    HRESULT hr = got;
    if (SUCCEEDED(hr)) hr = DecideBufferSize(*allocator, &props);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (FAILED(hr) && *allocator) {
      (*allocator)->Release();
      *allocator = nullptr;
    }
    return hr;
  };
  // The input pin's own allocator first, then ours.
  if (SUCCEEDED(settle(pin->GetAllocator(allocator)))) return S_OK;
  const HRESULT hr = settle(InitAllocator(allocator));
  // Other success codes become S_OK. If both attempts fail, the caller sees the error of the
  // second.
  return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
  return CreateMemAllocator(allocator);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
  if (!m_pAllocator) return E_NOINTERFACE;
  return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  // Receive runs on the calling thread, so a peer that blocks holds the caller up here.
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(start, stop, rate);
}

HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // GetBuffer hands out no samples until the allocator is committed, so this must come before
  // streaming.
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // Also releases a thread waiting in GetDeliveryBuffer for a free sample.
  return m_pAllocator->Decommit();
}
