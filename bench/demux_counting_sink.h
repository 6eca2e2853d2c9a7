// A sink that takes every sample the moment it arrives and keeps only what the
// per-pin summary needs, so the splitter runs as fast as it can deliver.
#pragma once

#include <dshow_base.h>

#include <cstdint>

struct DemuxPinCounts {
  uint64_t samples = 0;
  uint64_t bytes = 0;
  uint64_t timedSamples = 0;
  REFERENCE_TIME firstStart = 0;
  REFERENCE_TIME lastStart = 0;
};

class CountingSink;

class CountingSinkPin : public CBaseInputPin {
 public:
  CountingSinkPin(CountingSink* sink, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

 private:
  CountingSink* m_sink;
};

class CountingSink : public CBaseFilter {
 public:
  CountingSink();
  // A sink that passes for another filter (the audio switcher joins only audio renderers).
  explicit CountingSink(REFCLSID clsid);
  ~CountingSink() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
  IPin* InputPin() { return m_pin; }

  // Set once the stream has ended; the counts are final from then on.
  HANDLE EndOfStreamEvent() { return m_endOfStream; }
  // Read only after the end-of-stream event is set.
  const DemuxPinCounts& Counts() const { return m_counts; }

 private:
  friend class CountingSinkPin;
  CCritSec m_lock;
  CAMEvent m_endOfStream{TRUE};
  DemuxPinCounts m_counts;
  CountingSinkPin* m_pin;
};
