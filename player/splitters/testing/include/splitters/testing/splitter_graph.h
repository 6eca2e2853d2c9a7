// One splitter in Wine's filter graph with a recording sink on each output pin:
// the graph every splitter test plays its files through.
#pragma once

#include <atl_com.h>
#include <splitters/base/splitter_filter.h>
#include <splitters/testing/memory_reader.h>
#include <splitters/testing/recording_sink.h>

#include <functional>
#include <string>
#include <vector>

namespace splitters::testing {

using Bytes = std::vector<BYTE>;

// How long a test waits for every stream to end; a reader that needs longer is taken as hung.
constexpr DWORD kEndOfStreamWaitMs = 5000;

// A splitter that opens from a reader directly, without an upstream filter.
template <class Filter>
class MemoryOpened : public Filter {
 public:
  explicit MemoryOpened(HRESULT* phr) : Filter(nullptr, phr) {}
  HRESULT Open(IAsyncReader* reader) { return this->LoadFromReader(reader); }
  HRESULT Open(const Bytes& file) {
    MemoryReader* reader = new MemoryReader(file);
    HRESULT hr = Open(reader);
    reader->Release();
    return hr;
  }
};

// A filter put between a splitter's pin and its sink (a decoder under test). `make` gives the filter
// for a pin's type, or null to connect the pin straight to its sink, as it does when the filter
// refuses the pin; `sinkTakes` picks which of the filter's output types the sink gets (empty: the first).
struct MiddleFilter {
  std::function<CComPtr<IBaseFilter>(const CMediaType& pinType)> make;
  std::function<bool(const AM_MEDIA_TYPE& type)> sinkTakes;
};

class SplitterGraph {
 public:
  SplitterGraph();  // initialises COM on the calling thread for the graph's life
  ~SplitterGraph();
  SplitterGraph(const SplitterGraph&) = delete;
  SplitterGraph& operator=(const SplitterGraph&) = delete;

  // Adds the splitter (holding its pins already, or about to build them from an upstream filter).
  HRESULT Add(CBaseSplitterFilter* splitter, const wchar_t* name = L"splitter");
  // Wine's File Source (Async) on the file, connected to the splitter's input pin, which builds the pins.
  HRESULT ConnectFileSource(const std::wstring& path);
  // A recording sink on each of the first `pinCount` output pins, connected with the pin's type at
  // `typeIndex` (or its first). Returns the first failure; every pin's result is in ConnectResults().
  HRESULT ConnectSinks(size_t typeIndex = 0, const CLSID* sinkClass = nullptr, size_t pinCount = SIZE_MAX);
  // Before ConnectSinks: the filter each pin goes through on its way to its sink.
  void SetMiddleFilter(MiddleFilter middle) { middle_ = std::move(middle); }
  // The middle filters that took their pins, by sink index (null where the pin went straight).
  const std::vector<CComPtr<IBaseFilter>>& Middles() const { return middles_; }

  HRESULT Run();
  // True when every sink has seen end of stream within the wait.
  bool WaitForEnd(DWORD timeoutMs = kEndOfStreamWaitMs);
  bool RunToEnd(DWORD timeoutMs = kEndOfStreamWaitMs) { return SUCCEEDED(Run()) && WaitForEnd(timeoutMs); }
  // Seeks the splitter (clearing what the sinks hold) and waits for every stream to end again.
  bool SeekToEnd(REFERENCE_TIME target, DWORD timeoutMs = kEndOfStreamWaitMs);
  // Indices of the sinks still waiting for end of stream.
  std::vector<size_t> UnendedSinks();

  IGraphBuilder* Graph() const { return graph_; }
  IMediaControl* Control() const { return control_; }
  const std::vector<CComPtr<RecordingSink>>& Sinks() const { return sinks_; }
  RecordingSink* Sink(size_t i) const { return sinks_.at(i); }
  const std::vector<HRESULT>& ConnectResults() const { return connectResults_; }

 private:
  HRESULT comResult_;
  CComPtr<CBaseSplitterFilter> splitter_;
  CComPtr<IBaseFilter> upstream_;
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  std::vector<CComPtr<RecordingSink>> sinks_;
  std::vector<HRESULT> connectResults_;
  MiddleFilter middle_;
  std::vector<CComPtr<IBaseFilter>> middles_;

  // The middle filter's output to the sink; false when it could not be put between them.
  bool ConnectThroughMiddle(IPin* out, const CMediaType& type, RecordingSink* sink, size_t index);
};

}  // namespace splitters::testing
