/*
 * Walks the pins of a filter and the media types of a pin for COM callers. Each enumerator holds a
 * reference to its source and remembers a position and the source's version at that time. Once it
 * is out of sync, Next, Skip and Clone refuse to work until Reset takes the current version and
 * starts from the beginning. The pin walk knows its total beforehand, while the type walk finds
 * its end by asking for one type after another.
 */
#include <dshow_base/enumerators.h>

#include <new>

CEnumPins::CEnumPins(CBaseFilter* filter, CEnumPins* source) : m_pFilter(filter) {
  m_pFilter->AddRef();
  // A clone takes over the position and the recorded version, not the filter's current one, so it
  // goes out of sync together with its source.
  if (source) {
    m_Position = source->m_Position;
    m_Version = source->m_Version;
  } else {
    m_Version = filter->GetPinVersion();
  }
}

CEnumPins::~CEnumPins() {
  m_pFilter->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IEnumPins || riid == IID_IUnknown) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
  return InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
  // The result is kept in a local, since the member no longer exists after the delete.
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) delete this;
  return ULONG(ref);
}

STDMETHODIMP CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  CheckPointer(pins, E_POINTER);
  // Without fetched a caller can learn of a partial result only from the return code, which is
  // enough for a single item.
  if (!fetched && count != 1) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  int total = m_pFilter->GetPinCount();
  while (got < count && m_Position < total) {
    // The position moves on even when the pin is null, so a gap is passed over and isn't counted
    // in got.
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    if (!pin) continue;
    pins[got] = pin;
    pin->AddRef();
    ++got;
  }
  if (fetched) *fetched = got;
  // Asking for 3 when 1 is left stores 1 and returns S_FALSE.
  return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG count) {
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  int left = m_pFilter->GetPinCount() - m_Position;
  // Compared in 64 bits so that a huge count can't turn negative. With 3 pins at position 1,
  // Skip(5) finds 2 left, moves to 3 and returns S_FALSE.
  if (LONGLONG(count) > left) {
    m_Position += left;
    return S_FALSE;
  }
  m_Position += int(count);
  return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
  m_Version = m_pFilter->GetPinVersion();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** clone) {
  CheckPointer(clone, E_POINTER);
  if (AreWeOutOfSync()) {
    *clone = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *clone = new (std::nothrow) CEnumPins(m_pFilter, this);
  return *clone ? S_OK : E_OUTOFMEMORY;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* source) : m_pPin(pin) {
  // CBasePin passes this on to its filter, so the enumerator keeps the filter alive too.
  m_pPin->AddRef();
  if (source) {
    m_Position = source->m_Position;
    m_Version = source->m_Version;
  } else {
    m_Version = pin->GetMediaTypeVersion();
  }
}

CEnumMediaTypes::~CEnumMediaTypes() {
  m_pPin->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown)
    return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
  return InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) delete this;
  return ULONG(ref);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  CheckPointer(types, E_POINTER);
  if (!fetched && count != 1) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count) {
    CMediaType type;
    // Any answer but S_OK is taken as the end of the list, an error included.
    if (m_pPin->GetMediaType(m_Position, &type) != S_OK) break;
    ++m_Position;
    // The caller owns each returned type and frees it with DeleteMediaType, as
    // CBasePin::TryMediaTypes does.
    types[got] = CreateMediaType(&type);
    if (!types[got]) break;
    ++got;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG count) {
  if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  while (count) {
    CMediaType type;
    // Each skipped type has to be fetched, as only a failed request shows where the list ends.
    // S_FALSE then leaves the position at that end.
    if (m_pPin->GetMediaType(m_Position, &type) != S_OK) return S_FALSE;
    ++m_Position;
    --count;
  }
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Version = m_pPin->GetMediaTypeVersion();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** clone) {
  CheckPointer(clone, E_POINTER);
  if (AreWeOutOfSync()) {
    *clone = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *clone = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
  return *clone ? S_OK : E_OUTOFMEMORY;
}
