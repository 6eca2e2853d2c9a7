/*
 * A media sample that wraps a buffer it does not allocate and carries times, flags and an optional
 * format change along with it. Bits in m_dwFlags say which stored times and type count, so the
 * setters change value and bit together and the getters test the bit first. The sample is
 * recycled, not deleted: the last Release wipes the per-use state and returns it to its allocator.
 * GetProperties and SetProperties move most of this state in one block, leaving media times out.
 */
#include <dshow_base/media_sample.h>

#include <cstddef>
#include <cstring>

#include <dshow_base/allocator.h>
#include <dshow_base/media_type.h>
#include <dshow_base/unknown.h>

CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* allocator, HRESULT* phr, LPBYTE buffer, LONG length)
    : m_pBuffer(buffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(allocator) {
  if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() {
  DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // One pointer serves the three interfaces, since IMediaSample2 derives from IMediaSample and
  // that from IUnknown.
  if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown)
    return GetInterface(static_cast<IMediaSample2*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
  return InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
  // The count is kept in a local because ReleaseBuffer can make the sample available to another
  // thread, after which m_cRef belongs to its next user.
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) {
    // Clear per-use state before the buffer can be handed out again.
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    m_pAllocator->ReleaseBuffer(this);
  }
  return ULONG(ref);
}

// Records the new buffer without freeing or copying the old one. The whole length counts as data
// until SetActualDataLength lowers it.
HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  if (length < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = buffer;
  m_cbBuffer = length;
  m_lActual = length;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** buffer) {
  CheckPointer(buffer, E_POINTER);
  *buffer = m_pBuffer;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() {
  return m_cbBuffer;
}

// A start without a stop yields a span of one unit: start 500 gives 500 to 501 with
// VFW_S_NO_STOP_TIME, which SUCCEEDED accepts. Callers that need a real stop must test for S_OK.
STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start) *start = m_Start;
    if (end) *end = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  if (start) *start = m_Start;
  if (end) *end = m_End;
  return S_OK;
}

// A null start clears both times, whatever end holds. A null end keeps the new start but drops a
// stop left from an earlier call.
STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start) {
    m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  m_Start = *start;
  m_dwFlags |= AM_SAMPLE_TIMEVALID;
  if (end) {
    m_End = *end;
    m_dwFlags |= AM_SAMPLE_STOPVALID;
  } else {
    m_dwFlags &= ~AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() {
  return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL sync) {
  if (sync)
    m_dwFlags |= AM_SAMPLE_SPLICEPOINT;
  else
    m_dwFlags &= ~AM_SAMPLE_SPLICEPOINT;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() {
  return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL preroll) {
  if (preroll)
    m_dwFlags |= AM_SAMPLE_PREROLL;
  else
    m_dwFlags &= ~AM_SAMPLE_PREROLL;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() {
  return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
  // Zero is accepted, and a refused length leaves the previous one in place.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// Gives out a separate copy that the caller frees with DeleteMediaType. S_FALSE with a null
// pointer means no format change, so SUCCEEDED alone does not prove there is a type.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  CheckPointer(type, E_POINTER);
  *type = nullptr;
  if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) return S_FALSE;
  *type = CreateMediaType(m_pMediaType);
  return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  if (!type) {
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    return S_OK;
  }
  m_pMediaType = CreateMediaType(type);
  if (!m_pMediaType) {
    // The old type is already gone, so its flag has to go too, or it would announce a type that is
    // not there.
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    return E_OUTOFMEMORY;
  }
  m_dwFlags |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
  return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  if (discontinuity)
    m_dwFlags |= AM_SAMPLE_DATADISCONTINUITY;
  else
    m_dwFlags &= ~AM_SAMPLE_DATADISCONTINUITY;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  if (start) *start = m_MediaStart;
  // m_MediaEnd holds a length, not an end: SetMediaTime with 100 and 130 stores 100 and 30, and
  // 100 + 30 gives back 130.
  if (end) *end = m_MediaStart + m_MediaEnd;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start) {
    m_dwFlags &= ~Sample_MediaTimeValid;
    return S_OK;
  }
  // Unlike in SetTime, a start without an end is refused, and the earlier media times stay.
  if (!end) return E_POINTER;
  m_MediaStart = *start;
  m_MediaEnd = LONG(*end - *start);
  m_dwFlags |= Sample_MediaTimeValid;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD size, BYTE* properties) {
  CheckPointer(properties, E_POINTER);
  AM_SAMPLE2_PROPERTIES p = {};
  // A smaller caller structure gets a truncated copy, and cbData tells how much was filled: a size
  // of 8 covers just cbData and dwTypeSpecificFlags.
  p.cbData = size < sizeof(p) ? size : DWORD(sizeof(p));
  p.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  // Sample_MediaTimeValid is internal to this class, so it is masked out here, and SetProperties
  // keeps the sample's own bit whatever the caller passes.
  p.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
  p.lActual = m_lActual;
  p.tStart = m_Start;
  p.tStop = m_End;
  p.dwStreamId = m_dwStreamId;
  // A borrowed pointer, unlike the copy from GetMediaType: it lasts while the sample keeps this
  // type, and the caller must not free it.
  p.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
  p.pbBuffer = m_pBuffer;
  p.cbBuffer = m_cbBuffer;
  memcpy(properties, &p, p.cbData);
  return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
  CheckPointer(properties, E_POINTER);
  // The members from pbBuffer on may be missing and are ignored when present; SetPointer is the
  // way to change the buffer. Those before it are required, as they are applied below.
  if (size < offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES p = {};
  memcpy(&p, properties, size < sizeof(p) ? size : sizeof(p));
  // Tested before anything changes, so a bad length leaves the sample as it was.
  if (p.lActual < 0 || p.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  if (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    HRESULT hr = SetMediaType(p.pMediaType);
    if (FAILED(hr)) return hr;
  } else {
    SetMediaType(nullptr);
  }
  m_dwTypeSpecificFlags = p.dwTypeSpecificFlags;
  m_dwFlags = (m_dwFlags & Sample_MediaTimeValid) | (p.dwSampleFlags & ~Sample_MediaTimeValid);
  if (m_pMediaType) m_dwFlags |= AM_SAMPLE_TYPECHANGED;
  m_lActual = p.lActual;
  m_Start = p.tStart;
  m_End = p.tStop;
  m_dwStreamId = p.dwStreamId;
  return S_OK;
}
