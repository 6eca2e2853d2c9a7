/*
 * Supplies what the playback engine graphs have in common: answers to interface queries, an event
 * queue, and fixed replies about seeking formats and capabilities. An event goes from
 * PostGraphEvent into m_events, a posted window message announces it, and GetEvent takes it out
 * again. Whoever takes an event off the queue becomes responsible for its parameters, so a
 * GetEvent caller has to follow with FreeEventParams. SetNotifyWindow must have succeeded
 * beforehand, because without a window an event is freed instead of queued.
 */
#include <graph/engines/base_graph.h>

namespace {
constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
}

CBaseGraph::CBaseGraph() : CUnknown(nullptr, nullptr) {}

CBaseGraph::~CBaseGraph() {
  // The derived graph has gone by now, so the texts are freed by the base's own rule.
  while (!m_events.IsEmpty()) {
    GMSG event = m_events.RemoveHead();
    CBaseGraph::FreeEventParams(event.code, event.p1, event.p2);
  }
}

STDMETHODIMP CBaseGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
  CheckPointer(object, E_POINTER);
  // One pointer serves all four ids, because IGraphBuilder2 extends the other three in a single
  // chain.
  if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2 ||
      iid == __uuidof(IGraphBuilder2))
    return GetInterface(static_cast<IGraphBuilder2*>(this), object);
  if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (iid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), object);
  if (iid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), object);
  if (iid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), object);
  if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), object);
  if (iid == IID_IAMOpenProgress) return GetInterface(static_cast<IAMOpenProgress*>(this), object);
  if (iid == __uuidof(IGraphEngine)) return GetInterface(static_cast<IGraphEngine*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CBaseGraph::AddSourceFilter(LPCWSTR file, LPCWSTR, IBaseFilter** filter) {
  // The engine opens the file itself, so even a successful call leaves the caller with a null
  // filter.
  if (filter) *filter = nullptr;
  return RenderFile(file, nullptr);
}

STDMETHODIMP CBaseGraph::LookupGraphInterface(REFIID iid, void** object, BOOL) {
  return QueryInterface(iid, object);
}

STDMETHODIMP CBaseGraph::StopWhenReady() { return Stop(); }

void CBaseGraph::PostGraphEvent(long code, LONG_PTR p1, LONG_PTR p2) {
  if (!m_notifyWindow) {
    // Nobody will take the event, so nobody else would free what it carries.
    FreeEventParams(code, p1, p2);
    return;
  }
  // Queued before the message is posted, so the event is already there when the window reacts.
  m_events.AddTail(GMSG{code, p1, p2});
  ::PostMessageW(m_notifyWindow, m_notifyMessage, 0, m_notifyInstance);
}

void CBaseGraph::FlushGraphEvents() {
  while (!m_events.IsEmpty()) {
    GMSG event = m_events.RemoveHead();
    // This call is virtual, so a derived graph's own freeing rule applies here, unlike in the
    // destructor.
    FreeEventParams(event.code, event.p1, event.p2);
  }
}

STDMETHODIMP CBaseGraph::GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long) {
  // The timeout is ignored: an empty queue fails at once instead of waiting.
  if (m_events.IsEmpty()) return E_FAIL;
  GMSG event = m_events.RemoveHead();
  if (code) *code = event.code;
  if (p1) *p1 = event.p1;
  if (p2) *p2 = event.p2;
  return S_OK;
}

STDMETHODIMP CBaseGraph::FreeEventParams(long code, LONG_PTR p1, LONG_PTR) {
  if (code == EC_ALT_ENGINE_ERROR && p1) ::CoTaskMemFree(reinterpret_cast<void*>(p1));
  return S_OK;
}

STDMETHODIMP CBaseGraph::SetNotifyWindow(OAHWND hwnd, long message, LONG_PTR instance) {
  m_notifyWindow = reinterpret_cast<HWND>(hwnd);
  m_notifyMessage = static_cast<UINT>(message);
  m_notifyInstance = instance;
  if (!::IsWindow(m_notifyWindow)) {
    // A null or dead handle switches notification off, and the call still answers E_FAIL.
    m_notifyWindow = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

STDMETHODIMP CBaseGraph::GetCapabilities(DWORD* caps) {
  CheckPointer(caps, E_POINTER);
  *caps = kSeekingCaps;
  return S_OK;
}

STDMETHODIMP CBaseGraph::CheckCapabilities(DWORD* caps) {
  CheckPointer(caps, E_POINTER);
  if (*caps == 0) return S_OK;
  DWORD offered = 0;
  GetCapabilities(&offered);
  // The base offers 0x29. Asking for 0x21 gives S_OK, 0x3 keeps just bit 0x1 and gives S_FALSE,
  // and 0x2 gives E_FAIL.
  DWORD granted = *caps & offered;
  if (granted == 0) return E_FAIL;
  return granted < *caps ? S_FALSE : S_OK;
}

STDMETHODIMP CBaseGraph::IsFormatSupported(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseGraph::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

STDMETHODIMP CBaseGraph::GetTimeFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CBaseGraph::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

STDMETHODIMP CBaseGraph::SetTimeFormat(const GUID* format) {
  // S_FALSE counts as success for SUCCEEDED, so the test is against S_OK itself; a null format
  // also ends up as E_INVALIDARG.
  return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}
