// A renderer-like sink that keeps every sample it receives (bytes, times,
// flags, type changes) and signals the end of stream.
#pragma once

#include <dshow_base.h>

#include <functional>
#include <vector>

namespace filtertest {

struct Received {
  std::vector<BYTE> data;
  bool timed = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool discontinuity = false;
  bool typeChanged = false;
  CMediaType type;  // the pin's type when the sample came
};

class CaptureSink : public CBaseFilter {
 public:
  using Accept = std::function<bool(const CMediaType&)>;
  CaptureSink(Accept accept, HRESULT* phr, REFCLSID clsid = GUID_NULL);
  ~CaptureSink() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  std::vector<Received> Samples();
  // All sample bytes, in order.
  std::vector<BYTE> Bytes();
  bool WaitForEndOfStream(DWORD milliseconds = 10000);
  int EndOfStreamCount();
  int FlushCount();
  CMediaType ConnectionType();

 private:
  class Pin;
  CCritSec m_lock;
  CCritSec m_recordLock;
  Pin* m_pin;
  std::vector<Received> m_samples;
  int m_endOfStreams = 0;
  int m_flushes = 0;
  CAMEvent m_eos;
  friend class Pin;
};

}  // namespace filtertest
