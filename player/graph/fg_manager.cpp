// The graph manager's object: interfaces, lock, the forwarded system-graph calls, AddFilter and
// ConnectDirect, dead-end queries, helper objects and the Running Object Table entry.
#include <graph/fg_manager.h>

#include <dsutil/ds_util.h>

#include <cstdio>

CFGManager::CFGManager(LPCTSTR name, LPUNKNOWN owner, COrvalonPlayerAppSettings* settings)
    : CUnknown(name, owner), m_settings(settings) {
  // The system graph is aggregated into this object, which is why COM requires IID_IUnknown here.
  // A failure is not reported from the constructor: m_inner stays null and the graph calls return
  // E_UNEXPECTED.
  CoCreateInstance(CLSID_FilterGraph, GetOwner(), CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&m_inner));
  CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2, reinterpret_cast<void**>(&m_mapper));
}

CFGManager::~CFGManager() {
  CAutoLock lock(&m_lock);
  m_sources.clear();
  m_transforms.clear();
  m_overrides.clear();
  // Helpers are let go while the system graph still exists.
  m_helpers.RemoveAll();
  m_inner.Release();
  m_mapper.Release();
  m_deadEnds.clear();
  m_branch.clear();
}

// The graph-building interfaces are answered by this object, so callers reach its overrides. Other
// interfaces, such as media control, come from the aggregated system graph. IUnknown is never
// passed on, because a COM object must show a single identity.
STDMETHODIMP CFGManager::NonDelegatingQueryInterface(REFIID iid, void** object) {
  CheckPointer(object, E_POINTER);
  if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2 ||
      iid == __uuidof(IGraphBuilder2)) {
    return GetInterface(static_cast<IGraphBuilder2*>(this), object);
  }
  if (iid == __uuidof(IGraphBuilderDeadEnd)) return GetInterface(static_cast<IGraphBuilderDeadEnd*>(this), object);
  if (iid != IID_IUnknown && m_inner && SUCCEEDED(m_inner->QueryInterface(iid, object))) return S_OK;
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// The query goes to m_inner directly. Asked through this object, the same interface would give
// back the manager itself and the forwarded calls would recurse.
CComQIPtr<IFilterGraph2> CFGManager::Inner() { return CComQIPtr<IFilterGraph2>(m_inner.p); }

// The forwarded calls test for the system graph before they take the lock.
#define FORWARD_TO_INNER(call)     \
  if (!m_inner) return E_UNEXPECTED; \
  CAutoLock lock(&m_lock);           \
  CComQIPtr<IFilterGraph2> inner = Inner(); \
  return inner ? inner->call : E_UNEXPECTED

// The macro pastes its argument after "inner->", so this reaches the system graph's RemoveFilter
// and not this method again. It also contains the return statements, so nothing may follow it in a
// body.
STDMETHODIMP CFGManager::RemoveFilter(IBaseFilter* filter) { FORWARD_TO_INNER(RemoveFilter(filter)); }
STDMETHODIMP CFGManager::EnumFilters(IEnumFilters** filters) { FORWARD_TO_INNER(EnumFilters(filters)); }
STDMETHODIMP CFGManager::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  FORWARD_TO_INNER(FindFilterByName(name, filter));
}
STDMETHODIMP CFGManager::Reconnect(IPin* pin) { FORWARD_TO_INNER(Reconnect(pin)); }
STDMETHODIMP CFGManager::Disconnect(IPin* pin) { FORWARD_TO_INNER(Disconnect(pin)); }
STDMETHODIMP CFGManager::SetDefaultSyncSource() { FORWARD_TO_INNER(SetDefaultSyncSource()); }
STDMETHODIMP CFGManager::SetLogFile(DWORD_PTR file) { FORWARD_TO_INNER(SetLogFile(file)); }
STDMETHODIMP CFGManager::AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR filterName,
                                                   IBaseFilter** filter) {
  FORWARD_TO_INNER(AddSourceFilterForMoniker(moniker, context, filterName, filter));
}
STDMETHODIMP CFGManager::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) { FORWARD_TO_INNER(ReconnectEx(pin, type)); }

// Works without the lock, so another thread can request a stop while a long operation holds it.
STDMETHODIMP CFGManager::Abort() {
  if (!m_inner) return E_UNEXPECTED;
  m_abort = true;
  return S_OK;
}

STDMETHODIMP CFGManager::ShouldOperationContinue() {
  if (!m_inner) return E_UNEXPECTED;
  // S_FALSE is a success code, so callers must compare with S_OK and not use SUCCEEDED.
  return m_abort ? S_FALSE : S_OK;
}

STDMETHODIMP CFGManager::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!m_inner) return E_UNEXPECTED;
  CAutoLock lock(&m_lock);
  CComQIPtr<IFilterGraph2> inner = Inner();
  if (!inner) return E_UNEXPECTED;
  HRESULT hr = inner->AddFilter(filter, name);
  if (FAILED(hr)) return hr;
  // The filter sees this manager as its graph, under the caller's name, so its own requests come back here.
  filter->JoinFilterGraph(nullptr, nullptr);
  // Joining again replaces the graph pointer that the system graph gave the filter. The system
  // graph still lists the filter, so removal and enumeration go on working through it.
  return filter->JoinFilterGraph(Self(), name);
}

// Refuses connections that would close a loop or put two filters of one class in a chain, then
// leaves the rest to the system graph. With A feeding B and B feeding C, connecting C's output to
// B's input walks from C up to B and reports a circular graph.
STDMETHODIMP CFGManager::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  if (!m_inner) return E_UNEXPECTED;
  CAutoLock lock(&m_lock);
  CheckPointer(output, E_POINTER);
  CheckPointer(input, E_POINTER);
  IBaseFilter* inputFilter = GetPinFilter(input);
  const CLSID inputClass = inputFilter ? GetFilterClsid(inputFilter) : GUID_NULL;
  // The walk ends after as many steps as there are filters, so a graph that already holds a loop cannot trap it.
  int steps = 0;
  for (IBaseFilter* up = GetPinFilter(output); up && steps < 1024; up = GetUpstreamFilter(up), ++steps) {
    // This test must precede the class test, since the same filter also has the same class and a
    // loop would be reported with the wrong code.
    if (up == inputFilter) return VFW_E_CIRCULAR_GRAPH;
    if (GetFilterClsid(up) == inputClass) return VFW_E_CANNOT_CONNECT;
  }
  CComQIPtr<IFilterGraph2> inner = Inner();
  return inner ? inner->ConnectDirect(output, input, type) : E_UNEXPECTED;
}

// A pin of the other direction gives S_FALSE, which SUCCEEDED also accepts. Only a pin that cannot
// tell its direction gives a failure code.
STDMETHODIMP CFGManager::CheckPinDirection(IPin* pin, PIN_DIRECTION direction) {
  CAutoLock lock(&m_lock);
  CheckPointer(pin, E_POINTER);
  PIN_DIRECTION actual;
  if (FAILED(pin->QueryDirection(&actual))) return E_FAIL;
  return actual == direction ? S_OK : S_FALSE;
}

STDMETHODIMP CFGManager::CheckPinConnected(IPin* pin) {
  CAutoLock lock(&m_lock);
  CheckPointer(pin, E_POINTER);
  CComPtr<IPin> peer;
  // A failed query counts as unconnected rather than as an error, and the peer reference is
  // released on return.
  return SUCCEEDED(pin->ConnectedTo(&peer)) && peer ? S_OK : S_FALSE;
}

// Searches the helper objects left by the filters' Create calls, and the first in list order that
// supports the interface wins. With remove set the list drops its entry, and the caller's new
// reference keeps the object alive.
STDMETHODIMP CFGManager::LookupGraphInterface(REFIID iid, void** object, BOOL remove) {
  CAutoLock lock(&m_lock);
  CheckPointer(object, E_POINTER);
  for (POSITION pos = m_helpers.GetHeadPosition(); pos;) {
    // GetNext moves pos on to the following entry, so the current position must be saved for
    // RemoveAt.
    POSITION here = pos;
    CComPtr<IUnknown>& helper = m_helpers.GetNext(pos);
    if (SUCCEEDED(helper->QueryInterface(iid, object))) {
      if (remove) m_helpers.RemoveAt(here);
      return S_OK;
    }
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CFGManager::RegisterInRot() {
  CAutoLock lock(&m_lock);
  // One registration at a time: a nonzero cookie means that the manager is already in the table.
  if (m_rotCookie) return S_FALSE;
  wchar_t item[64];
  swprintf(item, 64, L"FilterGraph %08p pid %08x (KRV)", static_cast<void*>(this),
           static_cast<unsigned>(GetCurrentProcessId()));
  CComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, &rot);
  if (FAILED(hr)) return hr;
  CComPtr<IMoniker> moniker;
  hr = CreateItemMoniker(L"!", item, &moniker);
  if (FAILED(hr)) return hr;
  // With this flag the table holds a strong reference, so the manager stays alive until
  // RevokeFromRot is called, even when every other reference is gone.
  return rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, Self(), moniker, &m_rotCookie);
}

STDMETHODIMP CFGManager::RevokeFromRot() {
  CAutoLock lock(&m_lock);
  if (!m_rotCookie) return S_FALSE;
  CComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, &rot);
  if (FAILED(hr)) return hr;
  hr = rot->Revoke(m_rotCookie);
  // The cookie is cleared only after a successful revoke, so a failed one can be tried again.
  if (SUCCEEDED(hr)) m_rotCookie = 0;
  return hr;
}

STDMETHODIMP_(int) CFGManager::GetDeadEndCount() {
  CAutoLock lock(&m_lock);
  return static_cast<int>(m_deadEnds.size());
}

// Each step becomes one text of the form "filter::pin", in path order. The caller's lists are
// emptied first, but a bad index returns before they are touched.
STDMETHODIMP CFGManager::GetDeadEndPath(int index, CAtlList<CStringW>& path, CAtlList<CMediaType>& types) {
  CAutoLock lock(&m_lock);
  if (index < 0 || index >= static_cast<int>(m_deadEnds.size())) return E_FAIL;
  path.RemoveAll();
  types.RemoveAll();
  const DeadEnd& end = *m_deadEnds[index];
  for (const BranchStep& step : end.path) path.AddTail(step.filter + L"::" + step.pin);
  for (const CMediaType& type : end.types) types.AddTail(type);
  return S_OK;
}
