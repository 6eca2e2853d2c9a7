// The push source's worker, driven without a graph so that each filter's
// state is set on its own.
#include <gtest/gtest.h>

#include <vector>

#include "test_filters.h"

using namespace testfilters;

namespace {

// Keeps every sample it receives until it is destroyed.
class HoldingSink : public CBaseFilter {
 public:
  explicit HoldingSink(HRESULT* phr) : CBaseFilter(L"holding sink", nullptr, &m_lock, GUID_NULL, phr), m_pin(this, phr) {}
  ~HoldingSink() override {
    for (IMediaSample* sample : m_held) sample->Release();
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  size_t Held() {
    CAutoLock lock(&m_heldLock);
    return m_held.size();
  }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(HoldingSink* sink, HRESULT* phr) : CBaseInputPin(L"holding pin", sink, &sink->m_lock, phr, L"In"), m_sink(sink) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      CAutoLock lock(&m_sink->m_heldLock);
      sample->AddRef();
      m_sink->m_held.push_back(sample);
      return S_OK;
    }

   private:
    HoldingSink* m_sink;
  };

  CCritSec m_lock;
  CCritSec m_heldLock;
  std::vector<IMediaSample*> m_held;
  Pin m_pin;
};

struct SourceStreamTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    objectsBefore = CUnknown::ObjectsActive();
    HRESULT hr = S_OK;
    source = new TestSource(nullptr, &hr, 1000);
    source->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, hr);
  }
  void TearDown() override {
    if (source) source->NonDelegatingRelease();
    EXPECT_EQ(objectsBefore, CUnknown::ObjectsActive());
    CoUninitialize();
  }

  LONG objectsBefore = 0;
  TestSource* source = nullptr;
};

TEST_F(SourceStreamTest, ReleasingARunningSourceEndsItsWorkerWhileTheStreamIsWhole) {
  HRESULT hr = S_OK;
  auto* sink = new TestSink(nullptr, &hr);
  sink->NonDelegatingAddRef();
  IPin* in = sink->GetPin(0);
  ASSERT_EQ(S_OK, source->GetPin(0)->Connect(in, nullptr));
  volatile LONG threadEnds = 0;
  source->Stream()->CountThreadEnds(&threadEnds);
  ASSERT_EQ(S_OK, source->Run(0));

  // The stopped sink lets go of the connection; the running source then loses its last reference.
  ASSERT_EQ(S_OK, in->Disconnect());
  source->NonDelegatingRelease();
  source = nullptr;
  EXPECT_EQ(1, threadEnds);
  sink->NonDelegatingRelease();
}

TEST_F(SourceStreamTest, WorkerWaitsForACommandWhileItsAllocatorIsDecommitted) {
  HRESULT hr = S_OK;
  auto* sink = new HoldingSink(&hr);
  sink->NonDelegatingAddRef();
  IPin* out = source->GetPin(0);
  IPin* in = sink->GetPin(0);
  ASSERT_EQ(S_OK, out->Connect(in, nullptr));
  ASSERT_EQ(S_OK, sink->Pause());
  ASSERT_EQ(S_OK, source->Pause());
  // Three buffers: the worker then waits for one to come back.
  for (int i = 0; i < 200 && sink->Held() < 3; ++i) Sleep(10);
  ASSERT_EQ(3u, sink->Held());

  // Stopping the sink decommits the shared allocator under the waiting worker.
  ASSERT_EQ(S_OK, sink->Stop());
  Sleep(200);
  EXPECT_LE(source->Stream()->DeliveryRequests(), 5);

  EXPECT_EQ(S_OK, source->Stop());
  EXPECT_EQ(S_OK, out->Disconnect());
  EXPECT_EQ(S_OK, in->Disconnect());
  sink->NonDelegatingRelease();
}

}  // namespace
