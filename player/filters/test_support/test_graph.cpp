/*
 * Wraps a filter graph for tests: the constructor starts COM and creates the graph, filters are
 * then added and joined, and the state calls go through the graph's IMediaControl. Connections
 * name pins by position, which PinAt resolves. The destructor undoes this in reverse.
 */
#include <filters/test_support/test_graph.h>

namespace filtertest {

IPin* PinAt(IBaseFilter* filter, PIN_DIRECTION direction, int index) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION dir;
    // The index counts down only on pins of the wanted direction. The pointer returned carries no
    // reference, so callers must not release it.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction && index-- == 0) return pin;  // the filter keeps it
  }
  return nullptr;
}

TestGraph::TestGraph() {
  m_comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&m_graph))))
    return;
  CComQIPtr<IMediaFilter> media(m_graph);
  if (media) media->SetSyncSource(nullptr);
}

TestGraph::~TestGraph() {
  if (m_graph) {
    Stop();
    // Released by hand because the member's own destructor would run only after CoUninitialize.
    m_graph.Release();
  }
  if (m_comStarted) CoUninitialize();
}

HRESULT TestGraph::Add(IBaseFilter* filter, LPCWSTR name) { return m_graph->AddFilter(filter, name); }

HRESULT TestGraph::ConnectPins(IPin* out, IPin* in) {
  if (!out || !in) return E_POINTER;
  return m_graph->ConnectDirect(out, in, nullptr);
}

HRESULT TestGraph::Connect(IBaseFilter* from, IBaseFilter* to, int toInput) {
  return ConnectPins(PinAt(from, PINDIR_OUTPUT, 0), PinAt(to, PINDIR_INPUT, toInput));
}

HRESULT TestGraph::Run() {
  CComQIPtr<IMediaControl> control(m_graph);
  HRESULT hr = control->Run();
  // Wait for the state change to finish (sources start their threads).
  OAFilterState state;
  // Waits at most 5 seconds. The outcome is not looked at; the caller gets the result of Run.
  control->GetState(5000, &state);
  return hr;
}

HRESULT TestGraph::Pause() {
  CComQIPtr<IMediaControl> control(m_graph);
  return control->Pause();
}

HRESULT TestGraph::Stop() {
  CComQIPtr<IMediaControl> control(m_graph);
  return control ? control->Stop() : E_FAIL;
}

}  // namespace filtertest
