// The Matroska splitter over bytes in memory, in the kit's graph with a
// recording sink on each output pin, for the delivery and seeking tests.
#pragma once

#include <gtest/gtest.h>

#include <splitters/mkv/matroska_splitter.h>
#include "matroska_writer.h"

#include <splitters/testing/splitter_graph.h>

namespace mkvtest {

using splitters::testing::MemoryReader;
using splitters::testing::RecordedSample;
using splitters::testing::RecordingSink;
using TestMatroskaSplitter = splitters::testing::MemoryOpened<CMatroskaSplitterFilter>;

class MatroskaGraph : public ::testing::Test {
 protected:
  // Opens the bytes; connects every pin with its type at `typeIndex` (or its first).
  HRESULT Open(const Bytes& file, size_t typeIndex = 0) {
    HRESULT hr = S_OK;
    splitter = new TestMatroskaSplitter(&hr);
    hr = splitter->Open(file);
    if (FAILED(hr)) return hr;
    EXPECT_EQ(S_OK, graph.Add(splitter));
    EXPECT_EQ(S_OK, graph.ConnectSinks(typeIndex));
    for (auto& sink : graph.Sinks()) sinks.push_back(sink);
    return S_OK;
  }
  void RunToEnd() { ASSERT_TRUE(graph.RunToEnd()); }
  void Seek(REFERENCE_TIME target) { ASSERT_TRUE(graph.SeekToEnd(target)); }

  splitters::testing::SplitterGraph graph;
  CComPtr<TestMatroskaSplitter> splitter;
  std::vector<RecordingSink*> sinks;  // the graph's
};

}  // namespace mkvtest
