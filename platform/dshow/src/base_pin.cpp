/*
 * Negotiates and holds the connection between two pins and answers questions about it. Connect
 * narrows the choice of media type step by step until AttemptConnection has one complete type,
 * which it offers to the other pin's ReceiveConnection. Both sides check the peer, check the type,
 * store it and then complete, and undo their part with BreakConnect when a step fails. m_Connected
 * holds a counted reference to the peer and doubles as the "connected" flag. Connection changes
 * run under m_pLock; m_csMediaType guards the stored type and is taken inside it.
 */
#include <dshow_base/base_pin.h>

#include <cstring>
#include <cwchar>
#include <new>

#include <dshow_base/enumerators.h>

CBasePin::CBasePin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr), m_dir(dir), m_pLock(lock), m_pFilter(filter) {
  if (name) {
    size_t n = wcslen(name) + 1;
    m_pName = new (std::nothrow) WCHAR[n];
    if (m_pName)
      memcpy(m_pName, name, n * sizeof(WCHAR));
    else if (phr)
      *phr = E_OUTOFMEMORY;
  }
}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
  delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin lives as long as its filter.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() {
  // References are counted on the filter, so releasing a pin never deletes it. The filter deletes
  // its pins itself, as CBaseRenderer does in its destructor.
  return m_pFilter->AddRef();
}
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() {
  return m_pFilter->Release();
}

STDMETHODIMP CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  CheckPointer(receivePin, E_POINTER);
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  // A connection may be made outside the stopped state only if the pin has opted in through
  // m_bCanReconnectWhenActive.
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  if (type) {
    CMediaType partial(*type);
    return AgreeMediaType(receivePin, &partial);
  }
  return AgreeMediaType(receivePin, nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* type) {
  // A complete type leaves nothing to negotiate: it is tried once and its result is returned
  // unchanged.
  if (type && !type->IsPartiallySpecified()) return AttemptConnection(receivePin, type);

  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // With m_bTryMyTypesFirst true, pass 0 gives true == true, so this pin's types come first, and
    // pass 1 the peer's. With false the order is reversed.
    bool mine = (pass == 0) == m_bTryMyTypesFirst;
    IEnumMediaTypes* types = nullptr;
    HRESULT hr = mine ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
    // A side that can't list its types doesn't end the search; the other side may still offer one.
    if (FAILED(hr) || !types) continue;
    hr = TryMediaTypes(receivePin, type, types);
    types->Release();
    if (SUCCEEDED(hr)) return S_OK;
    // Keep a specific reason over the generic one.
    if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  if (FAILED(types->Reset())) return failure;
  for (;;) {
    AM_MEDIA_TYPE* raw = nullptr;
    ULONG got = 0;
    // Anything but S_OK ends the list, including an enumerator that has gone out of sync.
    if (types->Next(1, &raw, &got) != S_OK || got != 1) break;
    CMediaType candidate(*raw);
    // Next handed over an allocated type. It is freed right after the copy, so no later continue
    // or return can leak it.
    DeleteMediaType(raw);
    if (partial && !candidate.MatchesPartial(partial)) continue;
    HRESULT hr = AttemptConnection(receivePin, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    // These three codes only say "not this type". Another error tells more, and the last such
    // error is returned if no candidate connects.
    if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(type);
  // S_FALSE is a refusal too. It must be turned into an error, because callers test the result
  // with SUCCEEDED and would take it for a connection.
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Set before the type is stored and the peer is called, so that code reached from those steps
  // already sees the peer. The failure path below takes it back.
  m_Connected = receivePin;
  m_Connected->AddRef();
  hr = SetMediaType(type);
  if (SUCCEEDED(hr)) {
    hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), type);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receivePin);
      if (SUCCEEDED(hr)) return S_OK;
      // The peer has already accepted by now, so it must be told to let go as well.
      receivePin->Disconnect();
    }
  }
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  return hr;
}

// The receiving half of AttemptConnection, called by the connecting pin. The type is final here:
// it is accepted or refused, and no alternative is offered.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  CheckPointer(connector, E_POINTER);
  CheckPointer(type, E_POINTER);
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType mt(*type);
  hr = CheckMediaType(&mt);
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  m_Connected->Release();
  m_Connected = nullptr;
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Leaves out the stopped check that Disconnect makes. S_FALSE means there was nothing to
// disconnect, and a failing BreakConnect leaves the connection in place.
HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pin) {
  CheckPointer(pin, E_POINTER);
  IPin* connected = m_Connected;
  *pin = connected;
  if (!connected) return VFW_E_NOT_CONNECTED;
  connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  CheckPointer(type, E_POINTER);
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // Cleared so that the caller finds no stray format pointer in the structure.
    memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  CAutoLock typeLock(&m_csMediaType);
  return CopyMediaType(type, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* info) {
  CheckPointer(info, E_POINTER);
  info->pFilter = m_pFilter;
  // The caller owns this reference and must release info->pFilter.
  if (m_pFilter) m_pFilter->AddRef();
  info->achName[0] = 0;
  if (m_pName) {
    wcsncpy(info->achName, m_pName, MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = 0;
  }
  info->dir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  CheckPointer(dir, E_POINTER);
  *dir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* id) {
  CheckPointer(id, E_POINTER);
  // The terminator is counted: "In" gives n = 3, which is 6 bytes. The caller frees the string
  // with CoTaskMemFree.
  size_t n = (m_pName ? wcslen(m_pName) : 0) + 1;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  memcpy(*id, m_pName ? m_pName : L"", n * sizeof(WCHAR));
  return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  CheckPointer(type, E_POINTER);
  CMediaType mt(*type);
  HRESULT hr = CheckMediaType(&mt);
  // Every kind of refusal becomes S_FALSE, so a caller gets a yes or no and not the reason.
  return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  CheckPointer(types, E_POINTER);
  *types = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  return *types ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) {
  return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() {
  return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) {
  return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* sink) {
  CAutoLock lock(m_pLock);
  m_pQSink = sink;  // not counted: the sink outlives the connection
  return S_OK;
}

HRESULT CBasePin::Inactive() {
  // An error that ended one run must not carry over into the next.
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  // A renderer's input pin also stores a new type from the streaming thread, which may happen
  // while ConnectionMediaType is copying the old one.
  CAutoLock typeLock(&m_csMediaType);
  return m_mt.Set(*type);
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  HRESULT hr = pin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  // Two inputs or two outputs can't be joined, so equal directions are refused.
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) {
  // Any answer but S_OK ends the enumeration, so a pin that doesn't override this offers an empty
  // list of types.
  return E_UNEXPECTED;
}
