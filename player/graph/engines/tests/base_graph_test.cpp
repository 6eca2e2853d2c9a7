/*
 * Tests the shared behaviour of CBaseGraph through a tiny engine that records its calls. The
 * fixture gives each test a fresh graph and a message-only window, so event notifications can be
 * counted without showing anything. The tests cover the event queue and its notifications, seeking
 * capabilities and time formats, the set of interfaces the graph answers, and which calls reach
 * the engine or are refused.
 */
#include <graph/engines/base_graph.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The smallest engine: it answers RenderFile and Stop and records them.
class TestGraph : public CBaseGraph {
 public:
  // Holds the calls in order, so a test can check their sequence as well as their arguments.
  std::vector<std::wstring> calls;
  STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR) override {
    calls.push_back(L"RenderFile " + std::wstring(file ? file : L""));
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    calls.push_back(L"Stop");
    return S_OK;
  }
  GraphEngineType STDMETHODCALLTYPE QueryEngineType() override { return GraphEngineQuickTime; }
  using CBaseGraph::FlushGraphEvents;
  using CBaseGraph::PostGraphEvent;
};

constexpr UINT kNotify = WM_APP + 1;

class BaseGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A message-only window is never shown but still receives posted messages, which is all the
    // notifications need.
    window_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
    graph_ = new TestGraph;
    // The fixture owns this reference. TearDown gives it back before destroying the window, so the
    // graph never outlives its notify target.
    graph_->AddRef();
  }
  void TearDown() override {
    graph_->Release();
    ::DestroyWindow(window_);
  }
  // Removes the messages as it counts them, so a second call sees only new ones. It expects the 77
  // that the tests register with SetNotifyWindow.
  int PendingNotifications() {
    int count = 0;
    MSG msg;
    while (::PeekMessageW(&msg, window_, kNotify, kNotify, PM_REMOVE)) {
      EXPECT_EQ(msg.lParam, 77);
      ++count;
    }
    return count;
  }
  HWND window_ = nullptr;
  TestGraph* graph_ = nullptr;
};

// Posting two events must send two messages, and reading must return them in the order they were
// posted.
TEST_F(BaseGraphTest, EventsComeOutOldestFirstWithOneMessageEach) {
  ASSERT_EQ(graph_->SetNotifyWindow(reinterpret_cast<OAHWND>(window_), kNotify, 77), S_OK);
  graph_->PostGraphEvent(EC_COMPLETE, 1, 2);
  graph_->PostGraphEvent(EC_STEP_COMPLETE, 3, 4);
  EXPECT_EQ(PendingNotifications(), 2);

  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(graph_->GetEvent(&code, &p1, &p2, INFINITE), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(p1, 1);
  EXPECT_EQ(p2, 2);
  // All three outs null still takes the event.
  EXPECT_EQ(graph_->GetEvent(nullptr, nullptr, nullptr, 0), S_OK);
  // With an empty queue even an INFINITE timeout must fail at once; a graph that waited would hang
  // the test here.
  EXPECT_EQ(graph_->GetEvent(&code, &p1, &p2, INFINITE), E_FAIL);
}

// Covers both ways of having no target: none was ever set, or the handle given is already
// destroyed.
TEST_F(BaseGraphTest, WithoutANotifyWindowNothingIsQueued) {
  graph_->PostGraphEvent(EC_COMPLETE, 0, 0);
  EXPECT_EQ(graph_->GetEvent(nullptr, nullptr, nullptr, 0), E_FAIL);

  // A handle that names no window is not kept: later events are still dropped.
  HWND gone = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ::DestroyWindow(gone);
  EXPECT_EQ(graph_->SetNotifyWindow(reinterpret_cast<OAHWND>(gone), kNotify, 0), E_FAIL);
  // The block passes to the graph with the event, even when the event is dropped, so the test does
  // not free it. The text and its terminator take 7 of the 8 bytes.
  char* text = static_cast<char*>(::CoTaskMemAlloc(8));
  lstrcpyA(text, "failed");
  graph_->PostGraphEvent(EC_ALT_ENGINE_ERROR, reinterpret_cast<LONG_PTR>(text), 0);
  EXPECT_EQ(graph_->GetEvent(nullptr, nullptr, nullptr, 0), E_FAIL);
}

TEST_F(BaseGraphTest, FlushDropsEveryQueuedEvent) {
  ASSERT_EQ(graph_->SetNotifyWindow(reinterpret_cast<OAHWND>(window_), kNotify, 77), S_OK);
  char* text = static_cast<char*>(::CoTaskMemAlloc(8));
  lstrcpyA(text, "failed");
  // One event that carries memory and one that does not, so the flush has to deal with both kinds.
  graph_->PostGraphEvent(EC_ALT_ENGINE_ERROR, reinterpret_cast<LONG_PTR>(text), 0);
  graph_->PostGraphEvent(EC_COMPLETE, 0, 0);
  graph_->FlushGraphEvents();
  EXPECT_EQ(graph_->GetEvent(nullptr, nullptr, nullptr, 0), E_FAIL);
  // A null text pointer must be accepted when parameters are freed.
  EXPECT_EQ(graph_->FreeEventParams(EC_ALT_ENGINE_ERROR, 0, 0), S_OK);
}

TEST_F(BaseGraphTest, CheckCapabilitiesMasksWithWhatTheGraphOffers) {
  // The cases cover each kind of overlap: nothing asked and everything offered give S_OK, a partly
  // offered set gives S_FALSE, and a set with nothing offered gives E_FAIL.
  struct Case {
    DWORD request;
    HRESULT expected;
  } cases[] = {
      {0, S_OK},
      {AM_SEEKING_CanSeekForwards, E_FAIL},
      {0x29, S_OK},
      {AM_SEEKING_CanSeekAbsolute, S_OK},
      {0x29 | AM_SEEKING_CanSeekForwards, S_FALSE},
  };
  for (const Case& c : cases) {
    DWORD caps = c.request;
    EXPECT_EQ(graph_->CheckCapabilities(&caps), c.expected) << std::hex << c.request;
    // The request must come back unchanged, even when only part of it is offered.
    EXPECT_EQ(caps, c.request);
  }
  EXPECT_EQ(graph_->CheckCapabilities(nullptr), E_POINTER);
  DWORD caps = 0;
  EXPECT_EQ(graph_->GetCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, 0x29u);
}

// The base accepts media time alone. An engine that counts otherwise has to override these
// methods, which TestGraph does not.
TEST_F(BaseGraphTest, TimeIsAlwaysMediaTime) {
  EXPECT_EQ(graph_->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
  EXPECT_EQ(graph_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(graph_->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_EQ(graph_->IsFormatSupported(nullptr), E_POINTER);
  GUID format = GUID_NULL;
  EXPECT_EQ(graph_->QueryPreferredFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
}

TEST_F(BaseGraphTest, AnswersTheGraphInterfacesAndNothingElse) {
  CComPtr<IGraphBuilder2> builder;
  ASSERT_EQ(graph_->QueryInterface(__uuidof(IGraphBuilder2), reinterpret_cast<void**>(&builder)), S_OK);
  // The three older graph interfaces must share one pointer with IGraphBuilder2, so a caller can
  // move between them freely.
  for (const IID* iid : {&IID_IFilterGraph, &IID_IGraphBuilder, &IID_IFilterGraph2}) {
    void* same = nullptr;
    ASSERT_EQ(graph_->QueryInterface(*iid, &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(builder.p));
    // Each successful query added a reference that no smart pointer holds here.
    static_cast<IUnknown*>(same)->Release();
  }
  for (const IID* iid : {&IID_IMediaControl, &IID_IMediaSeeking, &IID_IMediaEventEx, &IID_IVideoWindow,
                         &IID_IBasicVideo, &IID_IBasicAudio, &IID_IAMOpenProgress, &__uuidof(IGraphEngine)}) {
    CComPtr<IUnknown> part;
    EXPECT_EQ(graph_->QueryInterface(*iid, reinterpret_cast<void**>(&part)), S_OK);
  }
  // IMediaEvent is refused even though IMediaEventEx, which derives from it, is answered: the
  // graph matches exact ids.
  for (const IID* iid : {&IID_IMediaEvent, &IID_IDispatch, &IID_IVideoFrameStep}) {
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(graph_->QueryInterface(*iid, &none), E_NOINTERFACE);
  }
  EXPECT_EQ(graph_->QueryInterface(IID_IMediaControl, nullptr), E_POINTER);

  CComPtr<IGraphEngine> engine;
  // The engine interface must also be reachable through the builder, and it has to lead to the
  // same engine.
  ASSERT_EQ(builder->LookupGraphInterface(__uuidof(IGraphEngine), reinterpret_cast<void**>(&engine), TRUE), S_OK);
  EXPECT_EQ(engine->QueryEngineType(), GraphEngineQuickTime);
}

TEST_F(BaseGraphTest, ForwardsToTheEngineAndRefusesTheRest) {
  // A made-up pointer that is never followed; it only proves that AddSourceFilter sets the output
  // to null.
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
  EXPECT_EQ(graph_->AddSourceFilter(L"movie.mov", L"name", &filter), S_OK);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(graph_->StopWhenReady(), S_OK);
  // AddSourceFilter must arrive as RenderFile with the file name, and StopWhenReady as a plain
  // Stop.
  EXPECT_EQ(graph_->calls, (std::vector<std::wstring>{L"RenderFile movie.mov", L"Stop"}));

  LONGLONG t = 0;
  // A sample of calls from different interfaces that neither the base nor this engine supports;
  // each must say so instead of pretending to succeed.
  EXPECT_EQ(graph_->GetStopPosition(&t), E_NOTIMPL);
  EXPECT_EQ(graph_->put_Balance(0), E_NOTIMPL);
  EXPECT_EQ(graph_->Abort(), E_NOTIMPL);
  EXPECT_EQ(graph_->WaitForCompletion(0, nullptr), E_NOTIMPL);
  EXPECT_EQ(graph_->GetTypeInfoCount(nullptr), E_NOTIMPL);
}

}  // namespace
