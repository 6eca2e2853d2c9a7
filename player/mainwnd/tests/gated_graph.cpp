/*
 * Puts an object with its own reference count around an aggregated system filter graph and
 * forwards most graph and media-control calls to it, noting those that come too late or during a
 * close. The string RenderFile is not forwarded: it reports that it has begun, can wait at the
 * gate and returns the chosen result. Abort opens that gate, and a Stop on the rendering thread
 * marks the start of the close. The last Release only signals an event; the memory stays until
 * Free, so the counts can be read in between.
 */
#include "gated_graph.h"

// All three events are manual-reset and nothing resets them: a waiter that comes after the signal
// still passes, and a gate opened before the render does not hold it. One object therefore serves
// one gated render.
GatedGraph::GatedGraph(const Options& options)
    : options_(options),
      gate_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      rendering_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      released_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

GatedGraph::~GatedGraph() {
  // Only `inner_` holds a reference; `builder_` and `control_` have given theirs back. It is null
  // when the system graph could not be made.
  if (inner_) inner_->Release();
  ::CloseHandle(gate_);
  ::CloseHandle(rendering_);
  ::CloseHandle(released_);
}

GatedGraph* GatedGraph::Create(const Options& options) {
  auto* graph = new GatedGraph(options);
  // Aggregation requires asking for IID_IUnknown: that returns the inner graph's own unknown,
  // which controls its lifetime. The interfaces queried from it next count their references on
  // this object.
  if (FAILED(::CoCreateInstance(CLSID_FilterGraph, static_cast<IGraphBuilder*>(graph), CLSCTX_INPROC_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&graph->inner_))) ||
      FAILED(graph->inner_->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph->builder_))) ||
      FAILED(graph->inner_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&graph->control_)))) {
    // A direct delete, since Release never frees the object.
    delete graph;
    return nullptr;
  }
  // The inner interfaces counted on this object: taken back, or it could never reach its last release.
  graph->refs_ -= 2;
  // The count is 1 again, the caller's: it began at 1 and each of the two queries above added one,
  // so 3 - 2 = 1.
  return graph;
}

// The count says nothing about calls still running in the graph, so the threads that used it must
// be finished before this is called.
bool GatedGraph::Free(GatedGraph* graph) {
  if (!graph || !graph->Released()) return false;
  delete graph;
  return true;
}

void GatedGraph::Note(bool control) {
  if (refs_ <= 0) ++late_calls_;
  // The rendering thread is left out, as its own calls are part of the close. Only media-control
  // methods pass true, so graph-building calls are not counted here.
  if (control && stopping_ && ::GetCurrentThreadId() != render_thread_) ++calls_during_close_;
}

STDMETHODIMP GatedGraph::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  // Both bases have an IUnknown, and COM wants the same pointer for every IUnknown query: it is
  // always the one of the IGraphBuilder side.
  if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder) {
    *out = static_cast<IGraphBuilder*>(this);
  } else if (riid == IID_IMediaControl || riid == IID_IDispatch) {
    *out = static_cast<IMediaControl*>(this);
  } else {
    // The inner graph's other interfaces count on this object, so no AddRef follows here. `inner_`
    // is still null while CoCreateInstance runs.
    return inner_ ? inner_->QueryInterface(riid, out) : E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) GatedGraph::AddRef() {
  // Must come before the increment: a count of 0 would already be 1 and the late call would go
  // unseen.
  Note(false);
  return static_cast<ULONG>(++refs_);
}

STDMETHODIMP_(ULONG) GatedGraph::Release() {
  // The result of the atomic decrement is kept, not read again: of two threads releasing together,
  // only one sees 0.
  const LONG left = --refs_;
  if (left == 0) ::SetEvent(released_);
  if (left < 0) ++late_calls_;
  // Without the clamp, -1 would be returned as 4294967295.
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

STDMETHODIMP GatedGraph::AddFilter(IBaseFilter* f, LPCWSTR n) { Note(false); return builder_->AddFilter(f, n); }
STDMETHODIMP GatedGraph::RemoveFilter(IBaseFilter* f) { Note(false); return builder_->RemoveFilter(f); }
STDMETHODIMP GatedGraph::EnumFilters(IEnumFilters** e) { Note(false); return builder_->EnumFilters(e); }
STDMETHODIMP GatedGraph::FindFilterByName(LPCWSTR n, IBaseFilter** f) {
  Note(false);
  return builder_->FindFilterByName(n, f);
}
STDMETHODIMP GatedGraph::ConnectDirect(IPin* o, IPin* i, const AM_MEDIA_TYPE* t) {
  Note(false);
  return builder_->ConnectDirect(o, i, t);
}
STDMETHODIMP GatedGraph::Reconnect(IPin* p) { Note(false); return builder_->Reconnect(p); }
STDMETHODIMP GatedGraph::Disconnect(IPin* p) { Note(false); return builder_->Disconnect(p); }
STDMETHODIMP GatedGraph::SetDefaultSyncSource() { Note(false); return builder_->SetDefaultSyncSource(); }
STDMETHODIMP GatedGraph::Connect(IPin* o, IPin* i) { Note(false); return builder_->Connect(o, i); }
STDMETHODIMP GatedGraph::Render(IPin* o) { Note(false); return builder_->Render(o); }

STDMETHODIMP GatedGraph::RenderFile(LPCWSTR, LPCWSTR) {
  Note(false);
  // Stored before the event is set, so that a test woken by WaitRendering can rely on the thread
  // being known to Note and Stop.
  render_thread_ = ::GetCurrentThreadId();
  ::SetEvent(rendering_);
  // Bounded to 30 seconds, so a gate that nobody opens cannot hold the thread forever. The result
  // is the same whichever way the wait ends.
  if (options_.render_waits) ::WaitForSingleObject(gate_, 30000);
  return options_.render_result;
}

STDMETHODIMP GatedGraph::AddSourceFilter(LPCWSTR f, LPCWSTR n, IBaseFilter** out) {
  Note(false);
  return builder_->AddSourceFilter(f, n, out);
}
STDMETHODIMP GatedGraph::SetLogFile(DWORD_PTR f) { Note(false); return builder_->SetLogFile(f); }

STDMETHODIMP GatedGraph::Abort() {
  Note(false);
  OpenGate();
  // A caller that holds no reference of its own may find the graph gone under it meanwhile.
  if (options_.abort_waits_for_release) ::WaitForSingleObject(released_, 300);
  // Checked again after the wait: if the last reference went meanwhile, this call was still
  // running in a released graph and counts as late.
  Note(false);
  return builder_->Abort();
}

STDMETHODIMP GatedGraph::ShouldOperationContinue() { Note(false); return builder_->ShouldOperationContinue(); }

STDMETHODIMP GatedGraph::GetTypeInfoCount(UINT* c) { Note(true); return control_->GetTypeInfoCount(c); }
STDMETHODIMP GatedGraph::GetTypeInfo(UINT i, LCID l, ITypeInfo** t) { Note(true); return control_->GetTypeInfo(i, l, t); }
STDMETHODIMP GatedGraph::GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) {
  Note(true);
  return control_->GetIDsOfNames(r, n, c, l, d);
}
STDMETHODIMP GatedGraph::Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                                UINT* a) {
  Note(true);
  return control_->Invoke(d, r, l, f, p, v, e, a);
}
STDMETHODIMP GatedGraph::Run() { Note(true); return control_->Run(); }
STDMETHODIMP GatedGraph::Pause() { Note(true); return control_->Pause(); }

STDMETHODIMP GatedGraph::Stop() {
  Note(true);
  // False before any render: `render_thread_` is 0 then, which is no thread's id.
  if (::GetCurrentThreadId() == render_thread_) {
    // The rendering thread's close has begun: a real graph takes a while to stop.
    stopping_ = true;
    ::Sleep(options_.stop_delay);
  }
  const HRESULT hr = control_->Stop();
  // Catches a last release that came while the graph was stopping. A Stop from another thread made
  // wholly during the close is noted twice and adds 2.
  Note(true);
  return hr;
}

STDMETHODIMP GatedGraph::GetState(LONG t, OAFilterState* s) { Note(true); return control_->GetState(t, s); }
// The media-control overload is not gated: it really renders the file through the system graph.
STDMETHODIMP GatedGraph::RenderFile(BSTR f) { Note(true); return control_->RenderFile(f); }
STDMETHODIMP GatedGraph::AddSourceFilter(BSTR f, IDispatch** d) { Note(true); return control_->AddSourceFilter(f, d); }
STDMETHODIMP GatedGraph::get_FilterCollection(IDispatch** d) { Note(true); return control_->get_FilterCollection(d); }
STDMETHODIMP GatedGraph::get_RegFilterCollection(IDispatch** d) {
  Note(true);
  return control_->get_RegFilterCollection(d);
}
STDMETHODIMP GatedGraph::StopWhenReady() { Note(true); return control_->StopWhenReady(); }
