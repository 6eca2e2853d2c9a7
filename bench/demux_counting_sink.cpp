/*
 * Tallies each sample the base class accepts and raises an event when the stream ends. The pin
 * writes straight into the filter's counts, which a waiting thread reads after that event.
 */
#include "demux_counting_sink.h"

// {6F1B9C3E-2D47-4E8A-9B15-0C7A3E5D8F21}
static const CLSID kCountingSinkClsid = {0x6f1b9c3e, 0x2d47, 0x4e8a, {0x9b, 0x15, 0x0c, 0x7a, 0x3e, 0x5d, 0x8f, 0x21}};

CountingSinkPin::CountingSinkPin(CountingSink* sink, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"CountingSinkPin", sink, lock, phr, L"In"), m_sink(sink) {}

STDMETHODIMP CountingSinkPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE, which the base class returns while flushing, leaves here too, so a dropped sample is
  // not counted.
  if (hr != S_OK) return hr;
  // One delivery thread per pin calls Receive, so the counts need no lock.
  DemuxPinCounts& counts = m_sink->m_counts;
  ++counts.samples;
  counts.bytes += uint64_t(sample->GetActualDataLength());
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) {
    // The old value is tested, so only the first timed sample sets firstStart.
    if (counts.timedSamples++ == 0) counts.firstStart = start;
    counts.lastStart = start;
  }
  return S_OK;
}

STDMETHODIMP CountingSinkPin::EndOfStream() {
  m_sink->m_endOfStream.Set();
  return S_OK;
}

CountingSink::CountingSink() : CountingSink(kCountingSinkClsid) {}

CountingSink::CountingSink(REFCLSID clsid) : CBaseFilter(L"CountingSink", nullptr, &m_lock, clsid) {
  HRESULT hr = S_OK;
  m_pin = new CountingSinkPin(this, &m_lock, &hr);
}

CountingSink::~CountingSink() {
  delete m_pin;
}
