// A decoder between a packet source and a capture sink in Wine's graph: the
// chain the RealVideo and RealAudio decoder tests run their samples through.
#pragma once

#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>

#include <functional>
#include <vector>

namespace rm_test {

struct Decoding {
  HRESULT connect = E_FAIL;
  std::vector<filtertest::Received> samples;
};

// `ready`, once all is connected, may stop the run by returning false.
inline Decoding DecodeThrough(IBaseFilter* decoder, const CMediaType& input, std::vector<filtertest::Packet> packets,
                              filtertest::CaptureSink::Accept accept, const std::function<bool()>& ready = {}) {
  Decoding r;
  filtertest::TestGraph graph;
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> source = new filtertest::PacketSource(input, std::move(packets), &hr);
  auto* sink = new filtertest::CaptureSink(std::move(accept), &hr);
  CComPtr<IBaseFilter> sinkFilter = sink;
  graph.Add(source, L"source");
  graph.Add(decoder, L"decoder");
  graph.Add(sinkFilter, L"sink");
  if ((r.connect = graph.Connect(source, decoder)) != S_OK || (r.connect = graph.Connect(decoder, sinkFilter)) != S_OK)
    return r;
  if ((ready && !ready()) || FAILED(graph.Run()) || !sink->WaitForEndOfStream()) return r;
  graph.Stop();
  r.samples = sink->Samples();
  return r;
}

}  // namespace rm_test
