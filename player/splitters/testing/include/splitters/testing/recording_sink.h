// A sink filter that stores what reaches its one input pin: each sample's
// bytes, times and flags, and the stream calls in the order they came.
#pragma once

#include <dshow_base.h>

#include <string>
#include <vector>

namespace splitters::testing {

struct RecordedSample {
  std::vector<BYTE> bytes;
  bool timed;
  REFERENCE_TIME start, stop;
  bool sync, discontinuity, preroll;
  bool newType;
};

// A property an upstream filter set on the pin through IKsPropertySet.
struct RecordedProperty {
  GUID set;
  DWORD id;
  std::vector<BYTE> data;
};

class RecordingSink;

class RecordingSinkPin : public CBaseInputPin, public IKsPropertySet {
 public:
  RecordingSinkPin(RecordingSink* sink, CCritSec* lock, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // IKsPropertySet: every Set is recorded and taken; nothing is there to Get.
  STDMETHODIMP Set(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD bytes) override;
  STDMETHODIMP Get(REFGUID, DWORD, void*, DWORD, void*, DWORD, DWORD*) override { return E_PROP_ID_UNSUPPORTED; }
  STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD* support) override;
  HRESULT CheckMediaType(const CMediaType* type) override { return S_OK; }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

 private:
  RecordingSink* m_sink;
};

class RecordingSink : public CBaseFilter {
 public:
  explicit RecordingSink(const wchar_t* name = L"RecordingSink", const CLSID* clsid = nullptr);
  ~RecordingSink() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
  IPin* InputPin() { return m_pin; }

  // Thread-safe copies of what was recorded.
  std::vector<RecordedSample> Samples();
  std::vector<std::string> Events();
  std::vector<RecordedProperty> Properties();
  int EndOfStreamCount();
  // Waits until the sink has seen n end-of-stream calls.
  bool WaitForEndOfStream(int n, DWORD timeoutMs = 10000);
  bool WaitForSamples(size_t n, DWORD timeoutMs = 10000);
  void Clear();
  // While closed, Receive blocks (to let the splitter's queues fill up).
  void SetGate(bool open);
  // Keeps the last `count` samples referenced until end of stream or a flush, as a decoder does that
  // holds a frame until the ones after it have come; `announce` asks the allocator for count + 1 buffers.
  void HoldSamples(size_t count, bool announce = false);
  void Hold(IMediaSample* sample);
  void ReleaseHeld();

  void Record(RecordedSample s);
  void RecordEvent(const std::string& e);

  CCritSec m_lock;
  CCritSec m_recordLock;
  CAMEvent m_changed{FALSE};
  CAMEvent m_gate{TRUE};
  std::vector<RecordedSample> m_samples;
  std::vector<std::string> m_events;
  std::vector<RecordedProperty> m_properties;
  std::vector<IMediaSample*> m_held;
  size_t m_holdCount = 0;
  bool m_announceHeld = false;
  int m_eos = 0;
  RecordingSinkPin* m_pin;
};

}  // namespace splitters::testing
