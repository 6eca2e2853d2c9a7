/*
 * Answers seeking requests by passing them to the pin at the other end of the connection.
 * CPosPassThru fetches the peer's IMediaSeeking for each forwarded call, and its IMediaPosition
 * methods convert between seconds and 100 ns units on top of the IMediaSeeking ones.
 * CRendererPosPassThru adds a position of its own: RegisterMediaTime, EOS and ResetMediaTime
 * record under m_PositionLock how far the stream has come, and GetMediaTime reports it.
 * CreatePosPassThru builds either kind.
 */
#include <dshow_base/pos_pass_thru.h>

#include <new>

#include <dshow_base/ref_time.h>

CMediaPosition::CMediaPosition(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr) : CUnknown(name, outer, phr) {}

STDMETHODIMP CMediaPosition::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // IMediaPosition derives from IDispatch, so one pointer serves both.
  if (riid == IID_IMediaPosition || riid == IID_IDispatch) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Reports that no type information exists. In line with that, name lookup and Invoke fail, and the
// interface is usable through its direct methods alone.
STDMETHODIMP CMediaPosition::GetTypeInfoCount(UINT* count) {
  CheckPointer(count, E_POINTER);
  *count = 0;
  return S_OK;
}

STDMETHODIMP CMediaPosition::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  CheckPointer(info, E_POINTER);
  *info = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CMediaPosition::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CMediaPosition::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

CPosPassThru::CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* pin)
    : CMediaPosition(name, outer, phr), m_pPin(pin) {
  // GetPeerSeeking uses m_pPin without testing it, so a missing pin has to fail construction.
  // CreatePosPassThru then deletes the object and returns this error.
  if (!pin && phr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

// On success the caller owns one reference and must release it. The peer is looked up anew each
// time, so a reconnection takes effect with the next call. The result is VFW_E_NOT_CONNECTED
// without a peer and E_NOTIMPL when the peer has no IMediaSeeking.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking) {
  *seeking = nullptr;
  IPin* peer = nullptr;
  if (FAILED(m_pPin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
  HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
  // The interface just obtained holds its own reference, so the pin can be let go on success as
  // well.
  peer->Release();
  if (FAILED(hr)) {
    *seeking = nullptr;
    return E_NOTIMPL;
  }
  return S_OK;
}

// Forwards one IMediaSeeking call to the peer.
#define FORWARD_SEEKING(call)         \
  IMediaSeeking* peer = nullptr;      \
  HRESULT hr = GetPeerSeeking(&peer); \
  if (FAILED(hr)) return hr;          \
  hr = peer->call;                    \
  peer->Release();                    \
  return hr

// The macro declares peer and hr and ends in a return, so it has to be the last statement of its
// block, and its argument must not mean outer variables of those names.
STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* capabilities) {
  FORWARD_SEEKING(GetCapabilities(capabilities));
}
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* capabilities) {
  FORWARD_SEEKING(CheckCapabilities(capabilities));
}
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* format) {
  FORWARD_SEEKING(IsFormatSupported(format));
}
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* format) {
  FORWARD_SEEKING(QueryPreferredFormat(format));
}
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* format) {
  FORWARD_SEEKING(GetTimeFormat(format));
}
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* format) {
  FORWARD_SEEKING(IsUsingTimeFormat(format));
}
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* format) {
  FORWARD_SEEKING(SetTimeFormat(format));
}
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* duration) {
  FORWARD_SEEKING(GetDuration(duration));
}
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* stop) {
  FORWARD_SEEKING(GetStopPosition(stop));
}
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                             const GUID* sourceFormat) {
  FORWARD_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  FORWARD_SEEKING(SetPositions(current, currentFlags, stop, stopFlags));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  FORWARD_SEEKING(GetAvailable(earliest, latest));
}
STDMETHODIMP CPosPassThru::SetRate(double rate) {
  FORWARD_SEEKING(SetRate(rate));
}
STDMETHODIMP CPosPassThru::GetRate(double* rate) {
  FORWARD_SEEKING(GetRate(rate));
}
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* preroll) {
  FORWARD_SEEKING(GetPreroll(preroll));
}

// media is in 100 ns units. ConvertTimeFormat takes a null target format as the one in use, so a
// peer already working in media time needs no conversion.
HRESULT CPosPassThru::MediaTimeToCurrentFormat(IMediaSeeking* peer, LONGLONG media, LONGLONG* current) {
  if (peer->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) == S_OK) {
    *current = media;
    return S_OK;
  }
  return peer->ConvertTimeFormat(current, nullptr, media, &TIME_FORMAT_MEDIA_TIME);
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* current) {
  CheckPointer(current, E_POINTER);
  LONGLONG media, end;
  // The peer may have read ahead of what has been rendered, so its own figure serves just as the
  // fallback when no media time is known.
  if (FAILED(GetMediaTime(&media, &end))) {
    // The braces give the macro's peer and hr a scope of their own, apart from the pair declared
    // below.
    FORWARD_SEEKING(GetCurrentPosition(current));
  }
  IMediaSeeking* peer = nullptr;
  HRESULT hr = GetPeerSeeking(&peer);
  if (FAILED(hr)) return hr;
  hr = MediaTimeToCurrentFormat(peer, media, current);
  peer->Release();
  return hr;
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  LONGLONG media, mediaEnd;
  // media is set only when known is true; a null current skips the lookup.
  bool known = current && SUCCEEDED(GetMediaTime(&media, &mediaEnd));
  IMediaSeeking* peer = nullptr;
  HRESULT hr = GetPeerSeeking(&peer);
  if (FAILED(hr)) return hr;
  hr = peer->GetPositions(current, stop);
  // The peer has filled in both values by now. Only current is replaced by the position known
  // here; stop remains the peer's.
  if (SUCCEEDED(hr) && known) hr = MediaTimeToCurrentFormat(peer, media, current);
  peer->Release();
  return hr;
}

#undef FORWARD_SEEKING

namespace {
LONGLONG ToUnits(REFTIME seconds) {
  return LONGLONG(seconds * double(UNITS) + (seconds < 0 ? -0.5 : 0.5));
}
REFTIME ToSeconds(LONGLONG units) {
  return double(units) / double(UNITS);
}
}  // namespace

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* length) {
  CheckPointer(length, E_POINTER);
  LONGLONG units = 0;
  HRESULT hr = GetDuration(&units);
  // The caller's variable is written on success alone; the other getters in seconds do the same.
  if (SUCCEEDED(hr)) *length = ToSeconds(units);
  return hr;
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME time) {
  LONGLONG units = ToUnits(time);
  // Moves the current position and not the stop: AM_SEEKING_NoPositioning tells the peer to leave
  // the stop alone, which is why its pointer may be null. put_StopTime does the reverse.
  return SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* time) {
  CheckPointer(time, E_POINTER);
  LONGLONG units = 0;
  HRESULT hr = GetCurrentPosition(&units);
  if (SUCCEEDED(hr)) *time = ToSeconds(units);
  return hr;
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* time) {
  CheckPointer(time, E_POINTER);
  LONGLONG units = 0;
  HRESULT hr = GetStopPosition(&units);
  if (SUCCEEDED(hr)) *time = ToSeconds(units);
  return hr;
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME time) {
  LONGLONG units = ToUnits(time);
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &units, AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* time) {
  CheckPointer(time, E_POINTER);
  LONGLONG units = 0;
  HRESULT hr = GetPreroll(&units);
  if (SUCCEEDED(hr)) *time = ToSeconds(units);
  return hr;
}

STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME) {
  return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::put_Rate(double rate) {
  return SetRate(rate);
}

STDMETHODIMP CPosPassThru::get_Rate(double* rate) {
  return GetRate(rate);
}

STDMETHODIMP CPosPassThru::CanSeekForward(LONG* can) {
  CheckPointer(can, E_POINTER);
  // With a single capability asked for, S_OK from the peer means yes. S_FALSE and errors, such as
  // having no connection, read as OAFALSE, while this method itself still returns S_OK.
  DWORD caps = AM_SEEKING_CanSeekForwards;
  *can = CheckCapabilities(&caps) == S_OK ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* can) {
  CheckPointer(can, E_POINTER);
  DWORD caps = AM_SEEKING_CanSeekBackwards;
  *can = CheckCapabilities(&caps) == S_OK ? OATRUE : OAFALSE;
  return S_OK;
}

CRendererPosPassThru::CRendererPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* pin)
    : CPosPassThru(name, outer, phr, pin) {}

// A new sample time ends both the reset and the end-of-stream state, so the position follows the
// samples again.
HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG start, LONGLONG end) {
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = start;
  m_EndMedia = end;
  m_bReset = FALSE;
  m_bAtEnd = FALSE;
  return S_OK;
}

// Has three outcomes: E_FAIL after a reset, the last registered span while samples flow, and the
// peer's stop position once the stream has ended. start is required, end may be null.
HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  CheckPointer(start, E_POINTER);
  {
    CAutoLock lock(&m_PositionLock);
    if (m_bReset) return E_FAIL;
    if (!m_bAtEnd) {
      *start = m_StartMedia;
      if (end) *end = m_EndMedia;
      return S_OK;
    }
  }
  // Asked on the caller's thread, outside our lock; the stop position comes in the current format.
  IMediaSeeking* peer = nullptr;
  // m_PositionLock is free by now, so a peer that takes long does not hold up RegisterMediaTime on
  // another thread.
  HRESULT hr = GetPeerSeeking(&peer);
  if (FAILED(hr)) return hr;
  LONGLONG stop = 0;
  hr = peer->GetStopPosition(&stop);
  // A null source format means the one in use. The source value is passed by value, so stop can
  // also receive the result.
  if (SUCCEEDED(hr) && peer->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) != S_OK)
    hr = peer->ConvertTimeFormat(&stop, &TIME_FORMAT_MEDIA_TIME, stop, nullptr);
  peer->Release();
  if (FAILED(hr)) return hr;
  *start = stop;
  // At the end the span has no length: start and end are both the stop position.
  if (end) *end = stop;
  return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = m_EndMedia = 0;
  // This flag, not the zeroed times, makes GetMediaTime fail, which sends GetCurrentPosition to
  // the peer until a new time is registered.
  m_bReset = TRUE;
  m_bAtEnd = FALSE;
  return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
  CAutoLock lock(&m_PositionLock);
  m_bAtEnd = TRUE;
  // Matters when a stream ends with no sample since the last reset: GetMediaTime tests m_bReset
  // first and would return E_FAIL instead of the stop position.
  m_bReset = FALSE;
  return S_OK;
}

HRESULT CreatePosPassThru(LPUNKNOWN outer, BOOL renderer, IPin* pin, IUnknown** passThru) {
  CheckPointer(passThru, E_POINTER);
  *passThru = nullptr;
  HRESULT hr = S_OK;
  CPosPassThru* object = renderer ? new (std::nothrow) CRendererPosPassThru(L"Renderer seeking", outer, &hr, pin)
                                  : new (std::nothrow) CPosPassThru(L"Seeking pass-through", outer, &hr, pin);
  if (!object) return E_OUTOFMEMORY;
  // Constructors report failure through hr. The object has not been handed out yet, so it is
  // deleted directly instead of released.
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  *passThru = reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(object));
  // This reference belongs to the caller, who receives the non-delegating unknown. With an outer
  // object the ordinary AddRef would count on that object instead of this one.
  object->NonDelegatingAddRef();
  return S_OK;
}
