// The Matroska splitter in Wine's filter graph, each output pin connected to a
// recording sink, for the delivery and seeking tests.
#pragma once

#include <gtest/gtest.h>

#include <splitters/mkv/matroska_splitter.h>
#include "matroska_writer.h"
#include "memory_reader.h"
#include "recording_sink.h"

namespace mkvtest {

class TestMatroskaSplitter : public CMatroskaSplitterFilter {
 public:
  explicit TestMatroskaSplitter(HRESULT* phr) : CMatroskaSplitterFilter(nullptr, phr) {}
  HRESULT Build(IAsyncReader* reader) { return LoadFromReader(reader); }
};

class MatroskaGraph : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override {
    if (control) {
      control->Stop();
      control->Release();
    }
    if (graph) graph->Release();
    for (auto* s : sinks) s->Release();
    if (splitter) splitter->Release();
    CoUninitialize();
  }

  // Opens the bytes; connects every pin with its type at `typeIndex` (or its first).
  HRESULT Open(const Bytes& file, size_t typeIndex = 0) {
    HRESULT hr = S_OK;
    splitter = new TestMatroskaSplitter(&hr);
    splitter->AddRef();
    MemoryReader* reader = new MemoryReader(file);
    hr = splitter->Build(reader);
    reader->Release();
    if (FAILED(hr)) return hr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph)));
    EXPECT_EQ(S_OK, graph->AddFilter(splitter, L"splitter"));
    for (size_t i = 0; i < splitter->OutputPinCount(); ++i) {
      RecordingSink* sink = new RecordingSink;
      sink->AddRef();
      sinks.push_back(sink);
      graph->AddFilter(sink, (L"sink" + std::to_wstring(i)).c_str());
      const std::vector<CMediaType>& types = splitter->OutputPin(i)->OfferedTypes();
      CMediaType mt = types[typeIndex < types.size() ? typeIndex : 0];
      EXPECT_EQ(S_OK, graph->ConnectDirect(splitter->OutputPin(i), sink->InputPin(), &mt));
    }
    EXPECT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
    return S_OK;
  }
  void RunToEnd() {
    HRESULT hr = control->Run();
    ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    for (auto* s : sinks) ASSERT_TRUE(s->WaitForEndOfStream(1));
  }
  void Seek(REFERENCE_TIME target) {
    for (auto* s : sinks) s->Clear();
    REFERENCE_TIME stop = 0;
    splitter->GetDuration(&stop);
    IMediaSeeking* seeking = static_cast<IMediaSeeking*>(splitter);
    ASSERT_EQ(S_OK,
              seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
    for (auto* s : sinks) ASSERT_TRUE(s->WaitForEndOfStream(1));
  }

  TestMatroskaSplitter* splitter = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  std::vector<RecordingSink*> sinks;
};

}  // namespace mkvtest
