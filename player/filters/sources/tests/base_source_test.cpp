// The frame source base: loading, stamping, seeking and rate, on a stream of numbered frames.
#include <filters/sources/base_source.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "source_graph.h"

namespace {

// Tests the shared source base through a tiny stream whose frames hold their own number, so a
// recorded byte tells which frame was delivered. NumberedStream supplies the type, buffer size,
// duration and frame content; stamping, seeking, rate and flags are left to the base class under
// test. Most tests open the source in a graph with a recording sink, run it to the end, then
// compare samples and events. Times are in 100 ns units.
const REFERENCE_TIME kFrame = 400000;  // 40 ms
const int kFrames = 10;

// Frame n is one byte n; the name "bad" fails like an unreadable file.
class NumberedStream : public CBaseStream {
 public:
  NumberedStream(const WCHAR* name, CSource* filter, HRESULT* phr) : CBaseStream(L"numbered", filter, phr) {
    if (wcscmp(name, L"bad") == 0) {
      *phr = E_FAIL;
      return;
    }
    m_AvgTimePerFrame = kFrame;
    // Ten frames of 400000 make 4000000, or 400 ms. With the stop equal to the duration, the whole
    // stream plays by default.
    m_rtDuration = m_rtStop = kFrames * kFrame;
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Video ? S_OK : E_INVALIDARG;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position != 0) return VFW_S_NO_MORE_ITEMS;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    request->cbBuffer = 16;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }

 protected:
  // Writes just the content and its length; the sample parameter is unnamed because times and
  // flags are not set here.
  HRESULT FillFrame(IMediaSample*, int frame, BYTE* out, long& length) override {
    out[0] = BYTE(frame);
    length = 1;
    return S_OK;
  }
};

const CLSID kNumberedClsid = {0x1b0e5a6c, 0x2d41, 0x4f0a, {0x9e, 0x3b, 0x51, 0x7a, 0x60, 0x8c, 0x21, 0x44}};

class NumberedSource : public CBaseSource<NumberedStream> {
 public:
  NumberedSource() : CBaseSource(nullptr, nullptr, kNumberedClsid) {}
};

class BaseSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override {
    // The graph's COM objects must be released before CoUninitialize.
    g.reset();
    CoUninitialize();
  }
  // A failed ASSERT leaves only this helper, so the calling test would carry on.
  void Open() {
    g.reset(new SourceGraph(new NumberedSource));
    ASSERT_EQ(S_OK, g->Load(L"numbers"));
    ASSERT_EQ(S_OK, g->ConnectSink(g->OfferedType(0)));
  }
  std::unique_ptr<SourceGraph> g;
};

TEST_F(BaseSourceTest, PlaysEveryFrameStampedFromZero) {
  Open();
  ASSERT_TRUE(g->RunToEnd());
  auto samples = g->sink->Samples();
  ASSERT_EQ(size_t(kFrames), samples.size());
  for (int n = 0; n < kFrames; ++n) {
    EXPECT_EQ(BYTE(n), samples[n].bytes.at(0));
    // Frame 3, for example, runs from 1200000 to 1600000.
    EXPECT_EQ(n * kFrame, samples[n].start);
    EXPECT_EQ((n + 1) * kFrame, samples[n].stop);
    EXPECT_TRUE(samples[n].sync);
    EXPECT_EQ(n == 0, samples[n].discontinuity);
  }
}

TEST_F(BaseSourceTest, SeekInsideAFrameDeliversThatWholeFrameFirstStampedFromZero) {
  Open();
  // 1000000, the middle of frame 2, which spans 800000 to 1200000.
  LONGLONG at = 5 * kFrame / 2, none = 0;
  ASSERT_EQ(S_OK, g->Seeking()->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(g->RunToEnd());
  auto samples = g->sink->Samples();
  // Frames 0 and 1 are skipped, leaving 2 to 9.
  ASSERT_EQ(size_t(kFrames - 2), samples.size());
  EXPECT_EQ(2, samples[0].bytes.at(0));
  // Stamps count from the first delivered frame, so it starts at 0 and not at a negative time for
  // the part before the seek point.
  EXPECT_EQ(0, samples[0].start);
  EXPECT_EQ(kFrame, samples[1].start);
  auto events = g->sink->Events();
  // The segment names the position asked for, 100 ms, and not the frame's own start at 80 ms.
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "segment 100"));
}

TEST_F(BaseSourceTest, RateScalesStampsAndRefusesNonPositiveRates) {
  Open();
  EXPECT_EQ(E_INVALIDARG, g->Seeking()->SetRate(0));
  EXPECT_EQ(E_INVALIDARG, g->Seeking()->SetRate(-1));
  double rate = 0;
  g->Seeking()->GetRate(&rate);
  // The refused calls must leave the rate as it was.
  EXPECT_EQ(1.0, rate);
  ASSERT_EQ(S_OK, g->Seeking()->SetRate(2.0));
  ASSERT_TRUE(g->RunToEnd());
  auto samples = g->sink->Samples();
  ASSERT_EQ(size_t(kFrames), samples.size());
  // At double rate each frame lasts half as long: frame 3 starts at 1200000 / 2 = 600000 and stops
  // at 800000. No frame is left out to reach the speed.
  EXPECT_EQ(3 * kFrame / 2, samples[3].start);
  EXPECT_EQ(2 * kFrame, samples[3].stop);
  EXPECT_EQ(3, samples[3].bytes.at(0));
}

TEST_F(BaseSourceTest, StopBeforeThePositionFlushesAndEndsAtOnce) {
  Open();
  ASSERT_TRUE(g->RunToEnd());
  // The stream has already played to its end at frame 10, so a stop at frame 5 lies behind the
  // current position.
  LONGLONG stop = 5 * kFrame, none = 0;
  ASSERT_EQ(S_OK, g->Seeking()->SetPositions(&none, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning));
  // Waits for a second end of stream; the first came from the full run. The sample count below
  // stays at ten because no frame is sent in between.
  ASSERT_TRUE(g->sink->WaitForEndOfStream(2));
  EXPECT_EQ(size_t(kFrames), g->sink->Samples().size());
  auto events = g->sink->Events();
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "begin-flush"));
}

TEST_F(BaseSourceTest, SeekWhileRunningRestartsAtTheNewStart) {
  Open();
  ASSERT_TRUE(g->RunToEnd());
  // Drops the first run's samples and events, so the wait below counts from one again.
  g->sink->Clear();
  LONGLONG at = 7 * kFrame, none = 0;
  ASSERT_EQ(S_OK, g->Seeking()->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(g->sink->WaitForEndOfStream(1));
  auto samples = g->sink->Samples();
  // Frames 7, 8 and 9 remain. The first is stamped 0 and flagged as a discontinuity, like the
  // start of a fresh run.
  ASSERT_EQ(size_t(3), samples.size());
  EXPECT_EQ(7, samples[0].bytes.at(0));
  EXPECT_EQ(0, samples[0].start);
  EXPECT_TRUE(samples[0].discontinuity);
}

TEST_F(BaseSourceTest, LoadOnceNamesTheFileAndIsASource) {
  // Used without a graph, so the test holds the reference itself.
  auto* source = new NumberedSource;
  source->AddRef();
  IFileSourceFilter* file = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)));
  LPOLESTR name = nullptr;
  ASSERT_EQ(S_OK, file->GetCurFile(&name, nullptr));
  // Before a load the name is an empty string, not null, and the caller still has to free it.
  EXPECT_STREQ(L"", name);
  CoTaskMemFree(name);
  EXPECT_EQ(E_FAIL, file->Load(L"bad", nullptr));
  // Even a failed load uses up the filter's single chance, so a good name is refused afterwards.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, file->Load(L"numbers", nullptr));
  IAMFilterMiscFlags* flags = nullptr;
  ASSERT_EQ(S_OK, source->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)));
  EXPECT_EQ(ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE), flags->GetMiscFlags());
  flags->Release();
  file->Release();
  source->Release();

  // A fresh filter shows the same rule after a successful load, and that the refused second load
  // leaves the file name in place.
  SourceGraph good(new NumberedSource);
  ASSERT_EQ(S_OK, good.Load(L"numbers"));
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, good.Load(L"numbers"));
  IFileSourceFilter* loaded = nullptr;
  ASSERT_EQ(S_OK, good.source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&loaded)));
  ASSERT_EQ(S_OK, loaded->GetCurFile(&name, nullptr));
  EXPECT_STREQ(L"numbers", name);
  CoTaskMemFree(name);
  loaded->Release();
}

}  // namespace
