// The raw video filter in Wine's graph: what downstream takes passes as it is,
// top-down RGB reaches a filter that takes only bottom-up pictures with its rows
// turned over, other layouts are converted, and compressed video is left to the
// decoder (which in turn leaves uncompressed video to this filter).
#include <gtest/gtest.h>

#include <codecs/video/raw_video_filter.h>
#include <codecs/video/video_decoder_filter.h>
#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>

#include "video_media_types.h"

#include <dsutil/media_guids.h>

#include <cstdlib>

namespace {

using namespace filtertest;
using Bytes = std::vector<BYTE>;

CMediaType RawType(const GUID& subtype, int width, int height) {
  CMediaType type;
  BuildVideoType(type, *FindLayoutRow(subtype), width, height, 0, 0, 400000, 0, false);
  return type;
}

int HeightOf(const CMediaType& type) {
  int pitch = 0, height = 0;
  VideoTypeGeometry(type, pitch, height);
  return height;
}

struct RawCase {
  const char* what;
  CMediaType input;
  Bytes picture;
  CaptureSink::Accept sinkTakes;
  GUID outputSubtype;
  Bytes expected;
};

// source -> the raw video filter -> sink, added and connected: S_OK, or the first failure.
HRESULT AddAndConnect(TestGraph& graph, IBaseFilter* source, IBaseFilter* filter, IBaseFilter* sink) {
  HRESULT hr = S_OK;
  if ((hr = graph.Add(source, L"source")) != S_OK || (hr = graph.Add(filter, L"raw")) != S_OK ||
      (hr = graph.Add(sink, L"sink")) != S_OK || (hr = graph.Connect(source, filter)) != S_OK)
    return hr;
  return graph.Connect(filter, sink);
}

TEST(RawVideoFilter, PassesConvertsOrTurnsOverWhatDownstreamTakes) {
  // 2x2 RGB32, top row first: red, green / blue, white.
  const Bytes topDown = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  const Bytes bottomUp = {255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  // 4x2 I420 of one colour: Y 0x50, U 0x60, V 0x70.
  const Bytes flat = {0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x60, 0x60, 0x70, 0x70};
  const Bytes flatYuy2 = {0x50, 0x60, 0x50, 0x70, 0x50, 0x60, 0x50, 0x70, 0x50, 0x60, 0x50, 0x70, 0x50, 0x60, 0x50, 0x70};
  auto bottomUpOnly = [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_RGB32 && HeightOf(t) > 0; };
  auto yuy2Only = [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_YUY2; };
  auto i420Only = [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_I420; };
  auto yv12Only = [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_YV12; };
  auto nv12Only = [](const CMediaType& t) { return t.subtype == dsguid::FourccSubtype(MAKEFOURCC('N', 'V', '1', '2')); };
  // The same picture as YV12 (V before U) and NV12 (U and V interleaved).
  const Bytes flatYv12 = {0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x70, 0x70, 0x60, 0x60};
  const Bytes flatNv12 = {0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x60, 0x70, 0x60, 0x70};
  const RawCase cases[] = {
      {"top-down RGB to a filter that takes only bottom-up", RawType(MEDIASUBTYPE_RGB32, 2, -2), topDown, bottomUpOnly,
       MEDIASUBTYPE_RGB32, bottomUp},
      {"I420 to a filter that takes I420", RawType(MEDIASUBTYPE_I420, 4, 2), flat, i420Only, MEDIASUBTYPE_I420, flat},
      {"I420 to a filter that takes only YUY2", RawType(MEDIASUBTYPE_I420, 4, 2), flat, yuy2Only, MEDIASUBTYPE_YUY2,
       flatYuy2},
      {"I420 to a filter that takes only YV12", RawType(MEDIASUBTYPE_I420, 4, 2), flat, yv12Only, MEDIASUBTYPE_YV12,
       flatYv12},
      {"I420 to a filter that takes only NV12", RawType(MEDIASUBTYPE_I420, 4, 2), flat, nv12Only,
       dsguid::FourccSubtype(MAKEFOURCC('N', 'V', '1', '2')), flatNv12},
      {"YV12 to a filter that takes only I420", RawType(MEDIASUBTYPE_YV12, 4, 2), flatYv12, i420Only,
       MEDIASUBTYPE_I420, flat},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestGraph graph;
    HRESULT hr = S_OK;
    Packet packet;
    packet.data = c.picture;
    packet.timed = true;
    packet.stop = 400000;
    CComPtr<PacketSource> source = new PacketSource(c.input, {packet}, &hr);
    CComPtr<CRawVideoFilter> filter = new CRawVideoFilter(nullptr, &hr);
    CComPtr<CaptureSink> sink = new CaptureSink(c.sinkTakes, &hr);
    ASSERT_EQ(S_OK, AddAndConnect(graph, source, filter, sink));
    EXPECT_EQ(c.outputSubtype, sink->ConnectionType().subtype);
    ASSERT_EQ(S_OK, graph.Run());
    ASSERT_TRUE(sink->WaitForEndOfStream());
    EXPECT_EQ(c.expected, sink->Bytes());
  }
}

TEST(RawVideoFilter, ASizeChangedWhileRunningReachesASinkThatCannotReconnect) {
  // The sink, like a running renderer, refuses a reconnection but takes the new type on a sample.
  std::vector<Packet> packets;
  for (int i = 0; i < 4; ++i) {
    const int width = i < 2 ? 4 : 8, height = i < 2 ? 2 : 4;
    Packet p;
    p.data.assign(size_t(width * height * 3 / 2), BYTE(0x40 + i));
    p.timed = true;
    p.start = i * 400000;
    p.stop = p.start + 400000;
    if (i == 2) p.type = RawType(MEDIASUBTYPE_I420, width, height);
    packets.push_back(std::move(p));
  }
  TestGraph graph;
  HRESULT hr = S_OK;
  CComPtr<PacketSource> source = new PacketSource(RawType(MEDIASUBTYPE_I420, 4, 2), packets, &hr);
  CComPtr<CRawVideoFilter> filter = new CRawVideoFilter(nullptr, &hr);
  CComPtr<CaptureSink> sink = new CaptureSink([](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_I420; }, &hr);
  ASSERT_EQ(S_OK, AddAndConnect(graph, source, filter, sink));
  ASSERT_EQ(S_OK, graph.Run());
  ASSERT_TRUE(sink->WaitForEndOfStream());
  const std::vector<Received> frames = sink->Samples();
  ASSERT_EQ(4u, frames.size());
  EXPECT_FALSE(frames[1].typeChanged);
  EXPECT_TRUE(frames[2].typeChanged);
  for (size_t i = 2; i < frames.size(); ++i) {
    int pitch = 0, height = 0;
    ASSERT_TRUE(VideoTypeGeometry(frames[i].type, pitch, height)) << i;
    EXPECT_EQ(8, pitch) << i;
    EXPECT_EQ(4, std::abs(height)) << i;
    EXPECT_EQ(Bytes(48, BYTE(0x40 + i)), frames[i].data) << i;
  }
}

// An 854 wide picture has chroma rows of 427 samples: the system's YV12 surfaces show those in green,
// so it goes out in a packed layout; 852 wide (rows of 426) stays planar.
TEST(RawVideoFilter, OffersSeparateChromaPlanesOnlyForEvenChromaRows) {
  const GUID nv12 = dsguid::FourccSubtype(MAKEFOURCC('N', 'V', '1', '2'));
  auto planarOrPacked = [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_YV12 || t.subtype == MEDIASUBTYPE_YUY2; };
  const struct {
    int width;
    GUID expected;
  } cases[] = {{854, MEDIASUBTYPE_YUY2}, {426, MEDIASUBTYPE_YUY2}, {852, MEDIASUBTYPE_YV12}, {640, MEDIASUBTYPE_YV12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    TestGraph graph;
    HRESULT hr = S_OK;
    CComPtr<PacketSource> source = new PacketSource(RawType(nv12, c.width, 2), {}, &hr);
    CComPtr<CRawVideoFilter> filter = new CRawVideoFilter(nullptr, &hr);
    CComPtr<CaptureSink> sink = new CaptureSink(planarOrPacked, &hr);
    ASSERT_EQ(S_OK, AddAndConnect(graph, source, filter, sink));
    EXPECT_EQ(c.expected, sink->ConnectionType().subtype);
  }
}

TEST(RawVideoFilter, CompressedVideoGoesToTheDecoderAndRawVideoToThisFilter) {
  HRESULT hr = S_OK;
  CComPtr<CRawVideoFilter> raw = new CRawVideoFilter(nullptr, &hr);
  CComPtr<CVideoDecoderFilter> decoder = new CVideoDecoderFilter(nullptr, &hr);
  CMediaType h264 = RawType(MEDIASUBTYPE_I420, 320, 240);
  h264.subtype = dsguid::FourccSubtype(MAKEFOURCC('H', '2', '6', '4'));
  reinterpret_cast<VIDEOINFOHEADER*>(h264.pbFormat)->bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  EXPECT_NE(S_OK, raw->CheckInputType(&h264));
  EXPECT_EQ(S_OK, decoder->CheckInputType(&h264));
  for (const GUID& subtype : {MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}) {
    const CMediaType type = RawType(subtype, 320, 240);
    EXPECT_EQ(S_OK, raw->CheckInputType(&type));
    EXPECT_NE(S_OK, decoder->CheckInputType(&type));
  }
  // Pictures beyond the bounds are refused by both.
  CMediaType huge = RawType(MEDIASUBTYPE_YV12, 16384, 8192);
  EXPECT_NE(S_OK, raw->CheckInputType(&huge));
  reinterpret_cast<VIDEOINFOHEADER*>(huge.pbFormat)->bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  huge.subtype = h264.subtype;
  EXPECT_NE(S_OK, decoder->CheckInputType(&huge));
}

}  // namespace
