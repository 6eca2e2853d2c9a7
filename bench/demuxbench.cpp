// Demultiplexes one file through our source filter for its container, or
// through one of Wine's own demultiplexers behind the platform's file source
// (--peer NAME), into sinks that take every sample at once, with no reference
// clock, so the graph runs as fast as the demultiplexer delivers. Prints one
// line per output pin (major type, subtype, sample count, payload bytes, first
// and last start time in 100 ns units), then the elapsed time from opening the
// file to the last end of stream, its phases (making the graph, opening the
// file, connecting the pins, streaming) and the peak working set. A peer that cannot
// open the file prints "cannot open: REASON" and ends with code 3.
// bench/demuxbench.sh sets these figures against ffmpeg's on large files.

#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "demux_counting_sink.h"
#include "demux_peer_source.h"
#include "demux_source.h"
#include "demux_type_names.h"

namespace {

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (m_p) m_p->Release();
  }
  T** Out() { return &m_p; }
  void** OutVoid() { return reinterpret_cast<void**>(&m_p); }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }

 private:
  T* m_p = nullptr;
};

int Fail(const char* what, HRESULT hr) {
  fprintf(stderr, "demuxbench: %s (0x%08lX)\n", what, static_cast<unsigned long>(hr));
  return 2;
}

// Waits until every sink has seen the end of its stream, or the graph reports an error.
HRESULT WaitForEndOfStreams(const std::vector<CountingSink*>& sinks, IMediaEvent* events) {
  std::vector<HANDLE> ends;
  for (CountingSink* sink : sinks) ends.push_back(sink->EndOfStreamEvent());
  for (;;) {
    DWORD waited = WaitForMultipleObjects(DWORD(ends.size()), ends.data(), TRUE, 100);
    if (waited < WAIT_OBJECT_0 + ends.size()) return S_OK;
    if (waited == WAIT_FAILED) return HRESULT_FROM_WIN32(GetLastError());
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
      events->FreeEventParams(code, param1, param2);
      if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT)
        return FAILED(HRESULT(param1)) ? HRESULT(param1) : E_FAIL;
    }
  }
}

constexpr int kCannotOpen = 3;

// The output pins of a filter, each with one reference.
std::vector<IPin*> OutputPins(IBaseFilter* filter) {
  std::vector<IPin*> outputs;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return outputs;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
      outputs.push_back(pin);
    else
      pin->Release();
  }
  pins->Release();
  return outputs;
}

// Connects with the first type the pin offers, as our splitter's pins expect.
HRESULT ConnectWithFirstType(IGraphBuilder* graph, IPin* out, IPin* in) {
  IEnumMediaTypes* types = nullptr;
  AM_MEDIA_TYPE* first = nullptr;
  if (SUCCEEDED(out->EnumMediaTypes(&types)) && types) {
    if (types->Next(1, &first, nullptr) != S_OK) first = nullptr;
    types->Release();
  }
  HRESULT hr = graph->ConnectDirect(out, in, first);
  if (first) DeleteMediaType(first);
  return hr;
}

int Run(const std::wstring& argument, const DemuxPeer* peer) {
  wchar_t full[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(argument.c_str(), DWORD(std::size(full)), full, nullptr);
  std::wstring path = length && length < std::size(full) ? std::wstring(full, length) : argument;

  const double started = Seconds();
  ComRef<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
  if (FAILED(hr)) return Fail("cannot create the filter graph", hr);
  const double graphMade = Seconds();

  ComRef<IBaseFilter> filter;
  std::string error;
  if (peer) {
    hr = OpenDemuxPeer(*peer, path, graph.Get(), filter.Out(), &error);
    if (FAILED(hr)) {
      printf("cannot open: %s\n", error.c_str());
      return kCannotOpen;
    }
  } else {
    DemuxSource source;
    hr = OpenDemuxSource(path, &source, &error);
    if (FAILED(hr)) return Fail(error.c_str(), hr);
    *filter.Out() = source.filter;
    graph->AddFilter(filter.Get(), L"source");
  }

  const double opened = Seconds();
  std::vector<IPin*> outputs = OutputPins(filter.Get());
  std::vector<CountingSink*> sinks(outputs.size(), nullptr);
  auto releaseAll = [&] {
    for (CountingSink* sink : sinks)
      if (sink) sink->Release();
    for (IPin* pin : outputs) pin->Release();
  };
  if (outputs.empty()) {
    releaseAll();
    return Fail("the file has no streams", E_FAIL);
  }
  if (outputs.size() > MAXIMUM_WAIT_OBJECTS) {
    releaseAll();
    return Fail("the file has more streams than this program can watch", E_FAIL);
  }
  std::vector<CountingSink*> connected;
  for (size_t i = 0; i < outputs.size(); ++i) {
    CountingSink* sink = new CountingSink;
    sink->AddRef();
    sinks[i] = sink;
    graph->AddFilter(sink, (L"sink " + std::to_wstring(i)).c_str());
    hr = ConnectWithFirstType(graph.Get(), outputs[i], sink->InputPin());
    if (SUCCEEDED(hr)) {
      connected.push_back(sink);
    } else if (!peer) {
      releaseAll();
      return Fail(("cannot connect output pin " + std::to_string(i)).c_str(), hr);
    }
  }
  if (connected.empty()) {
    releaseAll();
    printf("cannot open: none of its %u output pins connects\n", unsigned(outputs.size()));
    return kCannotOpen;
  }

  ComRef<IMediaFilter> timing;
  ComRef<IMediaControl> control;
  ComRef<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaFilter, timing.OutVoid());
  graph->QueryInterface(IID_IMediaControl, control.OutVoid());
  graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
  if (!timing.Get() || !control.Get() || !events.Get()) {
    releaseAll();
    return Fail("the filter graph lacks a control interface", E_NOINTERFACE);
  }
  const double pinsConnected = Seconds();
  // No clock: samples go to the sinks as soon as they are read.
  hr = timing->SetSyncSource(nullptr);
  if (SUCCEEDED(hr)) hr = control->Run();
  if (SUCCEEDED(hr)) hr = WaitForEndOfStreams(connected, events.Get());
  const double elapsed = Seconds() - started;
  control->Stop();
  if (FAILED(hr)) {
    releaseAll();
    return Fail("demultiplexing failed", hr);
  }

  for (size_t i = 0; i < outputs.size(); ++i) {
    AM_MEDIA_TYPE type = {};
    if (outputs[i]->ConnectionMediaType(&type) != S_OK) {
      printf("pin %u: not connected\n", unsigned(i));
      continue;
    }
    const DemuxPinCounts& counts = sinks[i]->Counts();
    printf("pin %u: major=%s subtype=%s samples=%" PRIu64 " bytes=%" PRIu64, unsigned(i),
           MediaGuidName(type.majortype).c_str(), MediaGuidName(type.subtype).c_str(), counts.samples, counts.bytes);
    FreeMediaType(type);
    if (counts.timedSamples)
      printf(" first=%" PRId64 " last=%" PRId64 "\n", int64_t(counts.firstStart), int64_t(counts.lastStart));
    else
      printf(" first=none last=none\n");
  }
  printf("elapsed: %.3f s\n", elapsed);
  printf("phases: graph %.3f s, open %.3f s, connect %.3f s, stream %.3f s\n", graphMade - started, opened - graphMade,
         pinsConnected - opened, started + elapsed - pinsConnected);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    printf("peak working set: %lu KB\n", static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
  fflush(stdout);
  releaseAll();
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const DemuxPeer* peer = nullptr;
  bool usable = argv && (argc == 2 || (argc == 4 && wcscmp(argv[1], L"--peer") == 0));
  if (usable && argc == 4) {
    std::string name;
    for (const wchar_t* c = argv[2]; *c; ++c) name += char(*c);
    peer = FindDemuxPeer(name);
    usable = peer != nullptr;
  }
  if (!usable) {
    fprintf(stderr, "usage: demuxbench [--peer wine-avi|wine-mpeg1|wine-gstreamer] FILE\n");
    if (argv) LocalFree(argv);
    return 1;
  }
  std::wstring path = argv[argc - 1];
  LocalFree(argv);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = Run(path, peer);
  CoUninitialize();
  return result;
}
