// Which allocator an output pin settles on when it connects: the input pin's own, else its own, else none.
#include <gtest/gtest.h>

#include "test_filters.h"

using namespace testfilters;

namespace {

// An input pin whose answers in the allocator negotiation depend on the mode, with a record of
// what was offered, accepted and asked. The type is not restricted, so the outcome of a connection
// hangs on the allocator alone.
class ChoosySink : public CBaseFilter {
 public:
  enum Mode { kOffersItsOwn, kHasNone, kRefusesEvery };
  ChoosySink(Mode mode, HRESULT* phr)
      : CBaseFilter(L"choosy sink", nullptr, &m_lock, GUID_NULL, phr), m_pin(this, mode, phr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  IMemAllocator* offered() const { return m_pin.offered; }
  IMemAllocator* taken() const { return m_pin.taken; }
  int notified() const { return m_pin.notified; }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(ChoosySink* sink, Mode mode, HRESULT* phr)
        : CBaseInputPin(L"choosy pin", sink, &sink->m_lock, phr, L"In"), m_mode(mode) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
      if (m_mode == kHasNone) {
        *allocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
      }
      // The base class supplies the allocator. The pointer is noted without a reference of its
      // own, as it is just compared later.
      const HRESULT hr = CBaseInputPin::GetAllocator(allocator);
      if (SUCCEEDED(hr)) offered = *allocator;
      return hr;
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
      // Counted before the refusal, so that rejected proposals show up in the total as well.
      ++notified;
      if (m_mode == kRefusesEvery) return E_FAIL;
      taken = allocator;
      return CBaseInputPin::NotifyAllocator(allocator, readOnly);
    }
    IMemAllocator* offered = nullptr;
    IMemAllocator* taken = nullptr;
    int notified = 0;

   private:
    Mode m_mode;
  };

  // Declared before the pin, which is given its address on construction, so the lock outlives the
  // pin.
  CCritSec m_lock;
  Pin m_pin;
};

// With an allocator on offer one proposal is enough. With none, the one proposal is the output
// pin's own. A sink that refuses gets both in turn, hence two notifications and a failed
// connection.
TEST(OutputPin, SettlesOnTheInputPinsAllocatorElseItsOwnElseFails) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  const struct {
    ChoosySink::Mode mode;
    bool connects;
    bool takesTheOffered;
    int notified;
  } cases[] = {
      {ChoosySink::kOffersItsOwn, true, true, 1},
      {ChoosySink::kHasNone, true, false, 1},
      {ChoosySink::kRefusesEvery, false, false, 2},
  };
  for (const auto& c : cases) {
    HRESULT hr = S_OK;
    auto* source = new ManualSource(nullptr, &hr);
    // Base-class objects start with a count of zero, so the test takes the first reference itself.
    source->NonDelegatingAddRef();
    auto* sink = new ChoosySink(c.mode, &hr);
    sink->NonDelegatingAddRef();
    ASSERT_EQ(S_OK, hr);
    // Without a type the pins negotiate one, and the sink takes the first that the source
    // proposes.
    const HRESULT connected = source->GetPin(0)->Connect(sink->GetPin(0), nullptr);
    EXPECT_EQ(SUCCEEDED(connected), c.connects) << c.mode;
    EXPECT_EQ(sink->notified(), c.notified) << c.mode;
    if (c.connects) {
      ASSERT_NE(sink->taken(), nullptr) << c.mode;
      EXPECT_EQ(sink->taken() == sink->offered(), c.takesTheOffered) << c.mode;
      // Each pin keeps its own side of the connection, so both have to be told.
      source->GetPin(0)->Disconnect();
      sink->GetPin(0)->Disconnect();
    }
    sink->NonDelegatingRelease();
    source->NonDelegatingRelease();
  }
  CoUninitialize();
}

}  // namespace
