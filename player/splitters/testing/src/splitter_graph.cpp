/*
 * Builds a filter graph around one splitter, runs it and waits for its streams to end. Add comes
 * first, then ConnectFileSource if the splitter reads from an upstream filter, then ConnectSinks,
 * which needs the output pins to exist, and then Run or SeekToEnd. A pin reaches its sink through
 * a middle filter where one is given and accepts it, otherwise directly. The waits rely on the
 * end-of-stream counts kept by the sinks.
 */
#include <splitters/testing/splitter_graph.h>

namespace splitters::testing {

// The result is kept because CoUninitialize may only balance a call that succeeded.
SplitterGraph::SplitterGraph() : comResult_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {
  if (SUCCEEDED(graph_.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER)))
    graph_.QueryInterface(&control_);
}

SplitterGraph::~SplitterGraph() {
  // A sink held shut would keep a delivery thread from seeing the stop.
  for (auto& sink : sinks_) sink->SetGate(true);
  if (control_) control_->Stop();
  // The pointers are released by hand since COM must still be initialised when they go; as members
  // they would be released after this body, too late for CoUninitialize.
  control_.Release();
  graph_.Release();
  middles_.clear();
  sinks_.clear();
  upstream_.Release();
  splitter_.Release();
  if (SUCCEEDED(comResult_)) CoUninitialize();
}

HRESULT SplitterGraph::Add(CBaseSplitterFilter* splitter, const wchar_t* name) {
  if (!graph_ || !splitter) return E_UNEXPECTED;
  splitter_ = splitter;
  return graph_->AddFilter(splitter, name);
}

HRESULT SplitterGraph::ConnectFileSource(const std::wstring& path) {
  if (!graph_ || !splitter_ || !splitter_->InputPin()) return E_UNEXPECTED;
  HRESULT hr = upstream_.CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph_->AddFilter(upstream_, L"file"))) return hr;
  CComPtr<IFileSourceFilter> source;
  if (FAILED(hr = upstream_.QueryInterface(&source))) return hr;
  // The source has no output pin until a file is loaded, so this comes before the pins are
  // enumerated.
  if (FAILED(hr = source->Load(path.c_str(), nullptr))) return hr;
  CComPtr<IEnumPins> pins;
  CComPtr<IPin> out;
  if (FAILED(hr = upstream_->EnumPins(&pins))) return hr;
  if (pins->Next(1, &out, nullptr) != S_OK) return E_FAIL;
  return graph_->ConnectDirect(out, splitter_->InputPin(), nullptr);
}

// A pin that fails does not stop the loop: its result is stored at the sink's index and the first
// failure is returned at the end.
HRESULT SplitterGraph::ConnectSinks(size_t typeIndex, const CLSID* sinkClass, size_t pinCount) {
  if (!graph_ || !splitter_) return E_UNEXPECTED;
  HRESULT first = S_OK;
  for (size_t i = 0; i < splitter_->OutputPinCount() && i < pinCount; ++i) {
    CComPtr<RecordingSink> sink = new RecordingSink(L"sink", sinkClass);
    sinks_.push_back(sink);
    HRESULT hr = graph_->AddFilter(sink, (L"sink" + std::to_wstring(i)).c_str());
    if (SUCCEEDED(hr)) {
      const std::vector<CMediaType>& types = splitter_->OutputPin(i)->OfferedTypes();
      // An index past the end falls back to the first type: with 2 types, index 5 gives type 0. A
      // pin that offers none gets an empty type.
      CMediaType mt = types.empty() ? CMediaType() : types[typeIndex < types.size() ? typeIndex : 0];
      if (!ConnectThroughMiddle(splitter_->OutputPin(i), mt, sink, i)) {
        middles_.push_back(nullptr);
        hr = graph_->ConnectDirect(splitter_->OutputPin(i), sink->InputPin(), &mt);
      }
    }
    connectResults_.push_back(hr);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

namespace {

// The pointer returned carries no reference of its own, so the caller must keep the filter alive
// while using it.
IPin* PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  CComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;  // the filter holds it
    pin.Release();
  }
  return nullptr;
}

}  // namespace

// Each failure undoes what was done so far, so that ConnectSinks can still join the same pin
// straight to the sink.
bool SplitterGraph::ConnectThroughMiddle(IPin* out, const CMediaType& type, RecordingSink* sink, size_t index) {
  if (!middle_.make) return false;
  CComPtr<IBaseFilter> filter = middle_.make(type);
  if (!filter || FAILED(graph_->AddFilter(filter, (L"middle" + std::to_wstring(index)).c_str()))) return false;
  IPin* in = PinOf(filter, PINDIR_INPUT);
  IPin* filterOut = PinOf(filter, PINDIR_OUTPUT);
  if (!in || !filterOut || FAILED(graph_->ConnectDirect(out, in, &type))) {
    graph_->RemoveFilter(filter);
    return false;
  }
  HRESULT hr = E_FAIL;
  CComPtr<IEnumMediaTypes> types;
  if (middle_.sinkTakes && SUCCEEDED(filterOut->EnumMediaTypes(&types))) {
    AM_MEDIA_TYPE* offered = nullptr;
    // Tries the offered types in order until one connects; a type that sinkTakes picks but the
    // connection refuses leads on to the next.
    while (FAILED(hr) && types->Next(1, &offered, nullptr) == S_OK) {
      if (middle_.sinkTakes(*offered)) hr = graph_->ConnectDirect(filterOut, sink->InputPin(), offered);
      DeleteMediaType(offered);
    }
  } else {
    hr = graph_->ConnectDirect(filterOut, sink->InputPin(), nullptr);
  }
  if (FAILED(hr)) {
    // Both ends must let go, or the splitter's pin would count as connected and refuse the direct
    // connection.
    graph_->Disconnect(out);
    graph_->Disconnect(in);
    graph_->RemoveFilter(filter);
    return false;
  }
  middles_.push_back(filter);
  return true;
}

HRESULT SplitterGraph::Run() {
  return control_ ? control_->Run() : E_UNEXPECTED;
}

bool SplitterGraph::WaitForEnd(DWORD timeoutMs) {
  // One deadline serves all the sinks: of 5000 ms, a first sink that takes 3000 leaves 2000 for
  // the next.
  DWORD until = GetTickCount() + timeoutMs;
  for (auto& sink : sinks_) {
    int left = int(until - GetTickCount());
    // With no time left a wait of 0 still passes a sink that has ended, since the count is read
    // before the clock.
    if (!sink->WaitForEndOfStream(1, left > 0 ? DWORD(left) : 0)) return false;
  }
  return true;
}

bool SplitterGraph::SeekToEnd(REFERENCE_TIME target, DWORD timeoutMs) {
  if (!splitter_) return false;
  // Cleared before the seek, or the end of stream from the earlier run would satisfy the wait at
  // once.
  for (auto& sink : sinks_) sink->Clear();
  REFERENCE_TIME stop = 0, current = 0, segmentStop = 0;
  splitter_->GetDuration(&stop);
  IMediaSeeking* seeking = static_cast<IMediaSeeking*>(splitter_.p);
  // A seek to where the splitter stands is no seek: it restarts nothing and ends nothing again.
  seeking->GetPositions(&current, &segmentStop);
  // One unit is 100 ns, enough to make the target differ from the current position.
  if (target == current) ++target;
  HRESULT hr =
      seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
  return SUCCEEDED(hr) && WaitForEnd(timeoutMs);
}

std::vector<size_t> SplitterGraph::UnendedSinks() {
  std::vector<size_t> open;
  for (size_t i = 0; i < sinks_.size(); ++i)
    if (sinks_[i]->EndOfStreamCount() == 0) open.push_back(i);
  return open;
}

}  // namespace splitters::testing
