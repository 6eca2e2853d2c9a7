// Small filters built on the base classes, used by the graph tests.
#pragma once

#include <vector>

#include <dshow_base.h>

namespace testfilters {

constexpr int kWidth = 8;
constexpr int kHeight = 8;
constexpr LONG kFrameBytes = kWidth * kHeight * 4;
constexpr REFERENCE_TIME kFrameTime = 200000;  // 20 ms

// RGB32 video of width x height.
CMediaType VideoType(int width = kWidth, int height = kHeight);

extern const CLSID CLSID_TestSource;
extern const CLSID CLSID_TestSink;
extern const CLSID CLSID_TestInvert;
extern const CLSID CLSID_TestInPlace;
extern const CLSID CLSID_ManualSource;

// Frame n is filled with the byte n (mod 256), stamped n*kFrameTime ..
// (n+1)*kFrameTime relative to the segment, which starts at the seek position
// (divided by the rate). Positions can also be read in frames.
class TestStream : public CSourceStream, public CSourceSeeking {
 public:
  TestStream(HRESULT* phr, CSource* filter, int frames);

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;

  LONG DeliveryRequests() const { return m_deliveryRequests; }
  // Counted when the worker ends through this stream's own OnThreadDestroy.
  void CountThreadEnds(volatile LONG* counter) { m_threadEnds = counter; }

 protected:
  HRESULT GetMediaType(CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadStartPlay() override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }

 private:
  CCritSec m_seekLock;
  int m_frames;
  int m_next = 0;  // next frame to fill
  int m_segmentFirst = 0;
  bool m_discontinuity = true;
  volatile LONG m_deliveryRequests = 0;
  bool m_framesFormat = false;
  volatile LONG* m_threadEnds = nullptr;
};

class TestSource : public CSource {
 public:
  TestSource(LPUNKNOWN outer, HRESULT* phr, int frames = 10);
  TestStream* Stream() { return static_cast<TestStream*>(m_paStreams[0]); }
};

// A source the test drives: each call delivers one thing downstream on the
// caller's thread. Keeps the quality messages that come back.
class ManualSource : public CBaseFilter {
 public:
  ManualSource(LPUNKNOWN outer, HRESULT* phr);

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  // A sample stamped start..stop, carrying type when one is given.
  HRESULT Deliver(REFERENCE_TIME start, REFERENCE_TIME stop, const CMediaType* type = nullptr);
  HRESULT DeliverEndOfStream() { return m_pin.DeliverEndOfStream(); }
  std::vector<Quality> QualityMessages();

 private:
  class Pin : public CBaseOutputPin {
   public:
    Pin(ManualSource* source, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;

   private:
    ManualSource* m_source;
  };

  CCritSec m_lock;
  CCritSec m_qualityLock;
  std::vector<Quality> m_quality;
  Pin m_pin;
};

struct ReceivedSample {
  BYTE firstByte;
  REFERENCE_TIME start;
  REFERENCE_TIME stop;
  bool discontinuity;
};

class TestSink : public CBaseRenderer {
 public:
  TestSink(LPUNKNOWN outer, HRESULT* phr);

  std::vector<ReceivedSample> Samples();
  int FlushCount();
  REFERENCE_TIME SegmentStart() { return InputPin()->CurrentStartTime(); }
  // Off by default, so that tests that count frames get every one however loaded the machine is.
  void DropLateSamples(bool drop) { m_dropLate = drop; }
  // Width of the type last given to SetMediaType, and how often it was given.
  LONG TypeWidth();
  int TypeChanges();
  // End of stream sets entered, then waits for ms on the streaming thread before going on.
  void DelayEndOfStream(DWORD ms, HANDLE entered) {
    m_eosDelay = ms;
    m_eosEntered = entered;
  }

 protected:
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT BeginFlush() override;
  HRESULT EndOfStream() override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override;

 private:
  CCritSec m_recordLock;
  std::vector<ReceivedSample> m_samples;
  int m_flushes = 0;
  bool m_dropLate = false;
  LONG m_typeWidth = 0;
  int m_typeChanges = 0;
  DWORD m_eosDelay = 0;
  HANDLE m_eosEntered = nullptr;
};

// Inverts every byte.
class TestInvert : public CTransformFilter {
 public:
  TestInvert(LPUNKNOWN outer, HRESULT* phr);

 protected:
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
};

// Adds 1 to the first byte, in place.
class TestInPlace : public CTransInPlaceFilter {
 public:
  TestInPlace(LPUNKNOWN outer, HRESULT* phr);
  bool SharesAllocator() const { return !UsingDifferentAllocators(); }

 protected:
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT Transform(IMediaSample* sample) override;
};

}  // namespace testfilters
