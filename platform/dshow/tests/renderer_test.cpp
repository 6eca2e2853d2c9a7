// The renderer base: end of stream, types carried on samples, late samples,
// its identity as a renderer and its clock advises.
#include <set>

#include "graph_fixture.h"

using namespace testfilters;

namespace {

// Runs a call on a thread of its own, so that a call that blocks fails a check instead of hanging the test.
class Call {
 public:
  template <class F>
  explicit Call(F f) : m_done(std::make_shared<CAMEvent>(TRUE)) {
    auto done = m_done;
    auto result = m_result;
    m_thread = std::thread([f, done, result] {
      *result = f();
      done->Set();
    });
  }
  ~Call() { m_thread.join(); }
  bool FinishesWithin(DWORD ms) { return m_done->Wait(ms); }
  HRESULT Result() const { return *m_result; }

 private:
  std::shared_ptr<CAMEvent> m_done;
  std::shared_ptr<HRESULT> m_result = std::make_shared<HRESULT>(E_PENDING);
  std::thread m_thread;
};

constexpr REFERENCE_TIME kMs = UNITS / 1000;

struct RendererTest : GraphTest {
  void SetUp() override {
    GraphTest::SetUp();
    source = Add<ManualSource>(L"source");
    sink = Add<TestSink>(L"sink");
    ASSERT_TRUE(source && sink);
    Connect(source, sink);
    DrainEvents();
  }
  // A sample delivered while running; the first one also completes the graph's start.
  void DeliverRendered(REFERENCE_TIME start, REFERENCE_TIME stop, const CMediaType* type = nullptr) {
    Call deliver([=] { return source->Deliver(start, stop, type); });
    EXPECT_TRUE(deliver.FinishesWithin(5000));
    EXPECT_EQ(S_OK, deliver.Result());
  }
  REFERENCE_TIME Now() {
    CRefTime now;
    EXPECT_EQ(S_OK, sink->StreamTime(now));
    return now;
  }
  bool CompletionWithin(DWORD ms) {
    long code;
    LONG_PTR p1, p2;
    DWORD deadline = GetTickCount() + ms;
    while (LONG(deadline - GetTickCount()) > 0) {
      if (events_->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
      events_->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) return true;
    }
    return false;
  }

  ManualSource* source = nullptr;
  TestSink* sink = nullptr;
};

TEST_F(RendererTest, EndOfStreamLeavesTheStreamingThreadAndCompletesWhenItsTimeComes) {
  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  DeliverRendered(0, 300 * kMs);
  control_->Pause();

  // Paused at the end: the call returns, the pause completes, nothing is complete yet.
  Call eos([this] { return source->DeliverEndOfStream(); });
  EXPECT_TRUE(eos.FinishesWithin(1000));
  OAFilterState state;
  EXPECT_EQ(S_OK, control_->GetState(1000, &state));
  EXPECT_EQ(State_Paused, state);
  EXPECT_FALSE(CompletionWithin(300));

  // Running again, the end comes when the last sample's time is over.
  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_TRUE(CompletionWithin(5000));
  EXPECT_GE(Now(), 300 * kMs - 10 * kMs);
}

TEST_F(RendererTest, TypeCarriedOnASampleReachesTheRenderer) {
  EXPECT_EQ(1, sink->TypeChanges());  // at connection
  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  CMediaType wider = VideoType(2 * kWidth, kHeight);
  DeliverRendered(0, 20 * kMs, &wider);
  EXPECT_EQ(2, sink->TypeChanges());
  EXPECT_EQ(2 * kWidth, sink->TypeWidth());
  AM_MEDIA_TYPE mt;
  ASSERT_EQ(S_OK, sink->InputPin()->ConnectionMediaType(&mt));
  EXPECT_TRUE(CMediaType(mt) == wider);
  FreeMediaType(mt);
  EXPECT_EQ(1u, sink->Samples().size());
}

TEST_F(RendererTest, LateSampleIsDroppedWithAQualityMessageUpstream) {
  sink->DropLateSamples(true);
  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  DeliverRendered(0, 20 * kMs);
  Sleep(300);
  DeliverRendered(20 * kMs, 40 * kMs);
  EXPECT_EQ(1u, sink->Samples().size());
  std::vector<Quality> quality = source->QualityMessages();
  ASSERT_EQ(1u, quality.size());
  EXPECT_EQ(Famine, quality[0].Type);
  EXPECT_GE(quality[0].Late, 200 * kMs);
  EXPECT_EQ(20 * kMs, quality[0].TimeStamp);

  // A sample in time is rendered, and waits for its time.
  REFERENCE_TIME due = Now() + 500 * kMs;
  DeliverRendered(due, due + 20 * kMs);
  EXPECT_EQ(2u, sink->Samples().size());
  EXPECT_GE(Now(), due - 10 * kMs);
  EXPECT_EQ(1u, source->QualityMessages().size());
}

TEST(Renderer, AnswersAsARendererToTheGraph) {
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, CreateComObject<TestSink>(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  IAMFilterMiscFlags* flags = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)));
  EXPECT_EQ(ULONG(AM_FILTER_MISC_FLAGS_IS_RENDERER), flags->GetMiscFlags());
  flags->Release();
  // Its input leads to no output pin: the stream ends here.
  IPin* in = FirstPin(filter, PINDIR_INPUT);
  ASSERT_TRUE(in);
  IPin* pins[4] = {};
  ULONG count = 4;
  EXPECT_EQ(S_OK, in->QueryInternalConnections(pins, &count));
  EXPECT_EQ(0u, count);
  in->Release();
  EXPECT_EQ(0u, filter->Release());
}

// A clock that knows which of its advises are still pending.
class CountingClock : public IReferenceClock {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
      *ppv = static_cast<IReferenceClock*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
    *time = REFERENCE_TIME(timeGetTime()) * kMs;
    return S_OK;
  }
  STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HEVENT event, DWORD_PTR* cookie) override {
    REFERENCE_TIME now;
    GetTime(&now);
    {
      CAutoLock lock(&m_lock);
      *cookie = ++m_next;
      if (base + offset <= now) {
        SetEvent(reinterpret_cast<HANDLE>(event));
        return S_OK;
      }
      m_live.insert(*cookie);
    }
    if (m_whileAdvising) m_whileAdvising();
    return S_OK;
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override {
    CAutoLock lock(&m_lock);
    return m_live.erase(cookie) ? S_OK : S_FALSE;
  }
  size_t Live() {
    CAutoLock lock(&m_lock);
    return m_live.size();
  }
  std::function<void()> m_whileAdvising;

 private:
  CCritSec m_lock;
  DWORD_PTR m_next = 0;
  std::set<DWORD_PTR> m_live;
};

TEST(Renderer, NoClockAdviseOutlivesAStopThatComesWhileAdvising) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  HRESULT hr = S_OK;
  auto* source = new ManualSource(nullptr, &hr);
  auto* sink = new TestSink(nullptr, &hr);
  source->NonDelegatingAddRef();
  sink->NonDelegatingAddRef();
  IPin* out = source->GetPin(0);
  IPin* in = sink->GetPin(0);
  ASSERT_EQ(S_OK, out->Connect(in, nullptr));
  CountingClock clock;
  ASSERT_EQ(S_OK, sink->SetSyncSource(&clock));
  REFERENCE_TIME start;
  clock.GetTime(&start);
  sink->Pause();
  source->Pause();
  ASSERT_EQ(S_OK, sink->Run(start));
  ASSERT_EQ(S_OK, source->Run(start));
  {
    Call deliver([=] { return source->Deliver(0, 10 * UNITS); });
    ASSERT_TRUE(deliver.FinishesWithin(5000));
  }

  // The stop comes between the renderer's advise for the end and its keeping the cookie.
  std::unique_ptr<Call> stop;
  clock.m_whileAdvising = [&] {
    stop.reset(new Call([sink] { return sink->Stop(); }));
    stop->FinishesWithin(300);
  };
  {
    Call eos([=] { return source->DeliverEndOfStream(); });
    EXPECT_TRUE(eos.FinishesWithin(5000));
  }
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->FinishesWithin(5000));
  EXPECT_EQ(0u, clock.Live());

  stop.reset();
  source->Stop();
  out->Disconnect();
  in->Disconnect();
  sink->SetSyncSource(nullptr);
  sink->NonDelegatingRelease();
  source->NonDelegatingRelease();
  CoUninitialize();
}

}  // namespace
