#include <splitters/base/splitter_input_pin.h>

#include <splitters/base/splitter_filter.h>

CBaseSplitterInputPin::CBaseSplitterInputPin(LPCTSTR objectName, CBaseSplitterFilter* filter, CCritSec* lock,
                                             HRESULT* phr)
    : CBasePin(objectName, filter, lock, phr, L"Input", PINDIR_INPUT), m_splitter(filter) {}

CBaseSplitterInputPin::~CBaseSplitterInputPin() {
  if (m_reader) m_reader->Release();
}

STDMETHODIMP CBaseSplitterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseSplitterInputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  IAsyncReader* reader = nullptr;
  if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || !reader) return E_NOINTERFACE;
  reader->Release();
  return S_OK;
}

HRESULT CBaseSplitterInputPin::CompleteConnect(IPin* pin) {
  CheckPointer(pin, E_POINTER);
  if (m_reader) m_reader->Release();
  m_reader = nullptr;
  if (FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_reader))) || !m_reader) {
    m_reader = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT hr = m_splitter->OnPinConnected(PINDIR_INPUT, this);
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CBaseSplitterInputPin::BreakConnect() {
  m_splitter->OnPinDisconnected(PINDIR_INPUT, this);
  if (m_reader) m_reader->Release();
  m_reader = nullptr;
  return S_OK;
}

HRESULT CBaseSplitterInputPin::GetAsyncReader(IAsyncReader** reader) {
  CheckPointer(reader, E_POINTER);
  *reader = m_reader;
  if (!m_reader) return VFW_E_NOT_CONNECTED;
  m_reader->AddRef();
  return S_OK;
}
