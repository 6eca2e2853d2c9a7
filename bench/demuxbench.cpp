// Demultiplexes one file through our source filter for its container into
// sinks that take every sample at once, with no reference clock, so the graph
// runs as fast as the splitter delivers. Prints one line per output pin (major
// type, subtype, sample count, payload bytes, first and last start time in
// 100 ns units), then the elapsed time from opening the file to the last end
// of stream and the peak working set. bench/demuxbench.sh sets these figures
// against ffmpeg's on large files.

#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "demux_counting_sink.h"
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

int Run(const std::wstring& argument) {
  wchar_t full[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(argument.c_str(), DWORD(std::size(full)), full, nullptr);
  std::wstring path = length && length < std::size(full) ? std::wstring(full, length) : argument;

  const double started = Seconds();
  DemuxSource source;
  std::string error;
  HRESULT hr = OpenDemuxSource(path, &source, &error);
  if (FAILED(hr)) return Fail(error.c_str(), hr);
  CBaseSplitterFilter* filter = source.filter;

  ComRef<IGraphBuilder> graph;
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
  if (FAILED(hr)) {
    filter->Release();
    return Fail("cannot create the filter graph", hr);
  }
  graph->AddFilter(filter, L"source");

  std::vector<CountingSink*> sinks;
  auto releaseFilters = [&] {
    for (CountingSink* sink : sinks) sink->Release();
    filter->Release();
  };
  if (filter->OutputPinCount() == 0) {
    releaseFilters();
    return Fail("the file has no streams", E_FAIL);
  }
  if (filter->OutputPinCount() > MAXIMUM_WAIT_OBJECTS) {
    releaseFilters();
    return Fail("the file has more streams than this program can watch", E_FAIL);
  }
  for (size_t i = 0; i < filter->OutputPinCount(); ++i) {
    CountingSink* sink = new CountingSink;
    sink->AddRef();
    sinks.push_back(sink);
    graph->AddFilter(sink, (L"sink " + std::to_wstring(i)).c_str());
    CBaseSplitterOutputPin* pin = filter->OutputPin(i);
    CMediaType type = pin->OfferedTypes().empty() ? CMediaType() : pin->OfferedTypes()[0];
    hr = graph->ConnectDirect(pin, sink->InputPin(), &type);
    if (FAILED(hr)) {
      releaseFilters();
      return Fail(("cannot connect output pin " + std::to_string(i)).c_str(), hr);
    }
  }

  ComRef<IMediaFilter> timing;
  ComRef<IMediaControl> control;
  ComRef<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaFilter, timing.OutVoid());
  graph->QueryInterface(IID_IMediaControl, control.OutVoid());
  graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
  if (!timing.Get() || !control.Get() || !events.Get()) {
    releaseFilters();
    return Fail("the filter graph lacks a control interface", E_NOINTERFACE);
  }
  // No clock: samples go to the sinks as soon as they are read.
  hr = timing->SetSyncSource(nullptr);
  if (SUCCEEDED(hr)) hr = control->Run();
  if (SUCCEEDED(hr)) hr = WaitForEndOfStreams(sinks, events.Get());
  const double elapsed = Seconds() - started;
  control->Stop();
  if (FAILED(hr)) {
    releaseFilters();
    return Fail("demultiplexing failed", hr);
  }

  for (size_t i = 0; i < sinks.size(); ++i) {
    const AM_MEDIA_TYPE& type = filter->OutputPin(i)->CurrentMediaType();
    const DemuxPinCounts& counts = sinks[i]->Counts();
    printf("pin %u: major=%s subtype=%s samples=%" PRIu64 " bytes=%" PRIu64, unsigned(i),
           MediaGuidName(type.majortype).c_str(), MediaGuidName(type.subtype).c_str(), counts.samples, counts.bytes);
    if (counts.timedSamples)
      printf(" first=%" PRId64 " last=%" PRId64 "\n", int64_t(counts.firstStart), int64_t(counts.lastStart));
    else
      printf(" first=none last=none\n");
  }
  printf("elapsed: %.3f s\n", elapsed);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    printf("peak working set: %lu KB\n", static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
  fflush(stdout);
  releaseFilters();
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 2) {
    fprintf(stderr, "usage: demuxbench FILE\n");
    if (argv) LocalFree(argv);
    return 1;
  }
  std::wstring path = argv[1];
  LocalFree(argv);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = Run(path);
  CoUninitialize();
  return result;
}
