/*
 * Accepts an upstream pin only if it offers IAsyncReader, and keeps that interface for the
 * splitter to read through. CompleteConnect stores the reader before it tells the splitter, so
 * GetAsyncReader already works inside that call; BreakConnect tells the splitter first and
 * releases the reader afterwards.
 */
#include <splitters/base/splitter_input_pin.h>

#include <splitters/base/splitter_filter.h>

CBaseSplitterInputPin::CBaseSplitterInputPin(LPCTSTR objectName, CBaseSplitterFilter* filter, CCritSec* lock,
                                             HRESULT* phr)
    : CBasePin(objectName, filter, lock, phr, L"Input", PINDIR_INPUT), m_splitter(filter) {}

CBaseSplitterInputPin::~CBaseSplitterInputPin() = default;

STDMETHODIMP CBaseSplitterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseSplitterInputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  return CComQIPtr<IAsyncReader>(pin) ? S_OK : E_NOINTERFACE;
}

HRESULT CBaseSplitterInputPin::CompleteConnect(IPin* pin) {
  CheckPointer(pin, E_POINTER);
  m_reader = CComQIPtr<IAsyncReader>(pin);
  if (!m_reader) return E_NOINTERFACE;
  HRESULT hr = m_splitter->OnPinConnected(PINDIR_INPUT, this);
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CBaseSplitterInputPin::BreakConnect() {
  m_splitter->OnPinDisconnected(PINDIR_INPUT, this);
  m_reader.Release();
  return S_OK;
}

// Hands out a counted reference that the caller must release. Without a connection the output is
// null and the result is VFW_E_NOT_CONNECTED.
HRESULT CBaseSplitterInputPin::GetAsyncReader(IAsyncReader** reader) {
  CheckPointer(reader, E_POINTER);
  *reader = nullptr;
  if (!m_reader) return VFW_E_NOT_CONNECTED;
  return m_reader.CopyTo(reader);
}
