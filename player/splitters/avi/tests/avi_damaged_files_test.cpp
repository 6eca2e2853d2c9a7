// The AVI made by ffmpeg (fixtures/make_tiny_avi.sh) plays to the end in Wine's
// graph with the packets ffprobe reads from it, and however it is cut or
// corrupted, every stream ends or the open fails.
#include <gtest/gtest.h>

#include <splitters/avi/avi_splitter.h>

#include <splitters/testing/damaged_files.h>
#include <splitters/testing/packet_dump.h>

namespace {

using namespace splitters::testing;

const std::wstring kTinyAvi = std::wstring(AVI_FIXTURE_DIR) + L"\\tiny.avi";

TEST(AviRealFile, PlaysToTheEndThroughTheSourceInWinesGraph) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CAviSourceFilter> source = new CAviSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, graph.Add(source, L"AVI source"));
  ASSERT_EQ(S_OK, source->Load(kTinyAvi.c_str(), nullptr));
  ASSERT_EQ(2u, source->OutputPinCount());
  LONGLONG duration = 0;
  source->GetDuration(&duration);
  EXPECT_EQ(5000000, duration);
  for (size_t i = 0; i < source->OutputPinCount(); ++i) {
    if (SUCCEEDED(graph.Graph()->Render(source->OutputPin(i)))) continue;
    // No sound device: a null renderer takes the stream.
    CComPtr<IBaseFilter> null;
    ASSERT_EQ(S_OK, null.CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER));
    graph.Graph()->AddFilter(null, L"null");
    CComPtr<IEnumPins> pins;
    CComPtr<IPin> in;
    null->EnumPins(&pins);
    pins->Next(1, &in, nullptr);
    EXPECT_EQ(S_OK, graph.Graph()->Connect(source->OutputPin(i), in));
  }
  CComPtr<IMediaEvent> events;
  ASSERT_EQ(S_OK, graph.Graph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)));
  ASSERT_TRUE(SUCCEEDED(graph.Run()));
  long code = 0;
  EXPECT_EQ(S_OK, events->WaitForCompletion(10000, &code));
  EXPECT_EQ(EC_COMPLETE, code);
}

TEST(AviRealFile, PacketsAreTheOnesFfprobeReads) {
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CAviSourceFilter> source = new CAviSourceFilter(nullptr, &hr);
  ASSERT_EQ(S_OK, source->Load(kTinyAvi.c_str(), nullptr));
  ASSERT_EQ(S_OK, graph.Add(source));
  ASSERT_EQ(S_OK, graph.ConnectSinks());
  ASSERT_TRUE(graph.RunToEnd());
  EXPECT_TRUE(MatchesReference(DumpPackets(graph), kTinyAvi + L".packets"));
}

TEST(AviDamagedFiles, EveryCutOfTheRealFileEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(kTinyAvi);
  ASSERT_FALSE(bytes.empty());
  // A cut file has lost its index: each play waits for the index scan, so fewer cuts than elsewhere.
  EXPECT_TRUE(EveryTruncationEnds(bytes, OpenerFor<CAviSplitterFilter>(), 30));
}

TEST(AviDamagedFiles, EveryMutationOfTheRealFileEndsEveryStreamOrFailsTheOpen) {
  Bytes bytes = ReadWholeFile(kTinyAvi);
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(EveryMutationEnds(bytes, OpenerFor<CAviSplitterFilter>(), 200));
}

}  // namespace
