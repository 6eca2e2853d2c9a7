/*
 * Records what arrives at a single input pin so that a test can inspect it during or after a run.
 * The streaming thread comes in through the pin, which copies an accepted sample into a Received,
 * appends it to the sink's list and counts flushes and ends of stream. The test's thread reads
 * copies through the sink's methods. m_recordLock guards the list and both counters between the
 * two, separately from the m_lock given to the base classes.
 */
#include <filters/test_support/capture_sink.h>

namespace filtertest {

class CaptureSink::Pin : public CBaseInputPin {
 public:
  Pin(CaptureSink* sink, Accept accept, HRESULT* phr)
      : CBaseInputPin(L"CaptureSink pin", sink, &sink->m_lock, phr, L"In"), m_sink(sink), m_accept(std::move(accept)) {}

  HRESULT CheckMediaType(const CMediaType* type) override { return m_accept(*type) ? S_OK : S_FALSE; }

  STDMETHODIMP Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class answers other than S_OK when it refuses the sample, for instance during a
    // flush; such samples are not recorded.
    if (hr != S_OK) return hr;
    Received r;
    AM_MEDIA_TYPE* pmt = nullptr;
    if (sample->GetMediaType(&pmt) == S_OK && pmt) {
      CMediaType mt(*pmt);
      DeleteMediaType(pmt);
      // The new type becomes the pin's own, so this sample and the ones after it are recorded with
      // it, though only this one is marked typeChanged.
      SetMediaType(&mt);
      r.typeChanged = true;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    long n = sample->GetActualDataLength();
    if (data && n > 0) r.data.assign(data, data + n);
    r.timed = SUCCEEDED(sample->GetTime(&r.start, &r.stop));
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.type = m_mt;
    CAutoLock lock(&m_sink->m_recordLock);
    m_sink->m_samples.push_back(std::move(r));
    return S_OK;
  }
  STDMETHODIMP EndOfStream() override {
    {
      CAutoLock lock(&m_sink->m_recordLock);
      ++m_sink->m_endOfStreams;
    }
    // Set after the count has gone up, so a test woken by the event already sees this end of
    // stream counted.
    m_sink->m_eos.Set();
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override {
    CAutoLock lock(&m_sink->m_recordLock);
    ++m_sink->m_flushes;
    return CBaseInputPin::BeginFlush();
  }
  STDMETHODIMP EndFlush() override { return CBaseInputPin::EndFlush(); }

 private:
  CaptureSink* m_sink;
  Accept m_accept;
};

CaptureSink::CaptureSink(Accept accept, HRESULT* phr, REFCLSID clsid)
    : CBaseFilter(L"CaptureSink", nullptr, &m_lock, clsid, phr), m_pin(new Pin(this, std::move(accept), phr)),
      m_eos(TRUE) {}

CaptureSink::~CaptureSink() { delete m_pin; }

CBasePin* CaptureSink::GetPin(int n) { return n == 0 ? m_pin : nullptr; }

std::vector<Received> CaptureSink::Samples() {
  CAutoLock lock(&m_recordLock);
  return m_samples;
}

std::vector<BYTE> CaptureSink::Bytes() {
  CAutoLock lock(&m_recordLock);
  std::vector<BYTE> all;
  for (const Received& r : m_samples) all.insert(all.end(), r.data.begin(), r.data.end());
  return all;
}

// The event is manual-reset and nothing in this class resets it: after the first end of stream,
// later waits return at once.
bool CaptureSink::WaitForEndOfStream(DWORD milliseconds) { return m_eos.Wait(milliseconds) != FALSE; }

int CaptureSink::EndOfStreamCount() {
  CAutoLock lock(&m_recordLock);
  return m_endOfStreams;
}

int CaptureSink::FlushCount() {
  CAutoLock lock(&m_recordLock);
  return m_flushes;
}

CMediaType CaptureSink::ConnectionType() { return m_pin->CurrentMediaType(); }

}  // namespace filtertest
