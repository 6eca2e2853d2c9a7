/*
 * Gives a DirectShow filter its run state, its clock, its place in the graph and the lookup of its
 * pins. Stop, Pause and Run walk the pins that a derived class supplies through GetPinCount and
 * GetPin, tell the connected ones, and then store the new m_State. The lock passed to the
 * constructor covers state and graph changes, while m_csClock covers the clock and the start time.
 * Where both are needed the filter lock is taken first; the opposite order could deadlock.
 */
#include <dshow_base/base_filter.h>

#include <cstring>
#include <cwchar>
#include <new>

#include <dshow_base/base_pin.h>
#include <dshow_base/enumerators.h>

namespace {
// The caller frees the copy with delete[]. n counts the terminator, so a two-letter name gives n =
// 3.
WCHAR* CopyName(LPCWSTR name) {
  if (!name) return nullptr;
  size_t n = wcslen(name) + 1;
  auto* copy = new WCHAR[n];
  memcpy(copy, name, n * sizeof(WCHAR));
  return copy;
}
}  // namespace

// The lock is kept by address and not owned. CBaseRenderer passes one of its own members before
// that member is constructed, so it must not be locked in here.
CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(name, outer, phr), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* clsid) {
  CheckPointer(clsid, E_POINTER);
  *clsid = m_clsid;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  CheckPointer(state, E_POINTER);
  *state = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(m_pLock);
  CAutoLock clockLock(&m_csClock);
  // AddRef comes before Release so that setting the clock already in use can't drop its last
  // reference.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  CheckPointer(clock, E_POINTER);
  // The pointer is read and counted under one lock, so SetSyncSource can't release the clock in
  // between.
  CAutoLock lock(&m_csClock);
  *clock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        // A failing pin doesn't end the loop: the others are still told, and the first error is
        // what the caller gets.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  m_State = State_Stopped;
  return result;
}

STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Coming from running, the pins are already active and only the state changes.
  if (m_State == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  {
    CAutoLock clockLock(&m_csClock);
    m_tStart = start;
  }
  if (m_State == State_Stopped) {
    // This call is virtual, so a derived Pause runs as well, and the pins see Active before Run.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::StreamTime(CRefTime& streamTime) {
  // Also called on streaming threads: no filter lock.
  CAutoLock lock(&m_csClock);
  if (!m_pClock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  HRESULT hr = m_pClock->GetTime(&now);
  if (FAILED(hr)) return hr;
  // With the clock at 50,000,000 and a start of 30,000,000 the stream time is 20,000,000, two
  // seconds in units of 100 ns.
  streamTime = now - m_tStart.m_time;
  return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** pins) {
  CheckPointer(pins, E_POINTER);
  *pins = new (std::nothrow) CEnumPins(this, nullptr);
  return *pins ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  CheckPointer(pin, E_POINTER);
  CheckPointer(id, E_POINTER);
  CAutoLock lock(m_pLock);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* p = GetPin(i);
    if (p && p->Name() && wcscmp(p->Name(), id) == 0) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  CheckPointer(info, E_POINTER);
  info->achName[0] = 0;
  if (m_pName) {
    wcsncpy(info->achName, m_pName, MAX_FILTER_NAME - 1);
    // wcsncpy writes no terminator when the name fills the space it was given.
    info->achName[MAX_FILTER_NAME - 1] = 0;
  }
  info->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(m_pLock);
  // Not counted: the graph holds references to its filters, so counting it here would keep both
  // alive. A null graph means the filter is leaving.
  m_pGraph = graph;
  m_pSink = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      // Held without a reference, like the graph itself.
      m_pSink = sink;
      sink->Release();
    }
  }
  delete[] m_pName;
  m_pName = CopyName(name);
  return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) {
  return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // Callers pass 0 as param2; the graph needs this filter's interface to know which renderer has
  // finished.
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type) {
  if (!m_pGraph) return E_NOINTERFACE;
  IFilterGraph2* graph2 = nullptr;
  if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2)))) {
    HRESULT hr = graph2->ReconnectEx(pin, type);
    graph2->Release();
    return hr;
  }
  // Reconnect takes no media type, so on this path the requested one isn't passed on.
  return m_pGraph->Reconnect(pin);
}
