/*
 * Records what a splitter delivers, for a test thread to read while streaming goes on. The pin
 * runs on the delivering thread: Receive passes the gate, copies the sample, records it and may
 * keep a reference to it. The records sit in the filter under m_recordLock, and the readers return
 * copies. Each sample or stream call recorded also signals m_changed, which wakes the two wait
 * methods.
 */
#include <splitters/testing/recording_sink.h>

namespace splitters::testing {

// {5C3E0B7A-7F0E-4B2A-9A8F-2E5D0C8B7A11}
static const CLSID kRecordingSinkClsid = {0x5c3e0b7a, 0x7f0e, 0x4b2a, {0x9a, 0x8f, 0x2e, 0x5d, 0x0c, 0x8b, 0x7a, 0x11}};

RecordingSinkPin::RecordingSinkPin(RecordingSink* sink, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"RecordingSinkPin", sink, lock, phr, L"In"), m_sink(sink) {}

STDMETHODIMP RecordingSinkPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP RecordingSinkPin::Set(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD bytes) {
  // Null data with a size of zero is accepted and recorded as an empty property.
  if (!data && bytes) return E_POINTER;
  const BYTE* p = static_cast<const BYTE*>(data);
  CAutoLock lock(&m_sink->m_recordLock);
  m_sink->m_properties.push_back({set, id, std::vector<BYTE>(p, p + bytes)});
  return S_OK;
}

STDMETHODIMP RecordingSinkPin::QuerySupported(REFGUID, DWORD, DWORD* support) {
  CheckPointer(support, E_POINTER);
  *support = KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

STDMETHODIMP RecordingSinkPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // The base class answers S_FALSE during a flush and an error when the pin cannot take samples;
  // neither is recorded.
  if (hr != S_OK) return hr;
  m_sink->m_gate.Wait();
  // A flush may have begun while this thread stood at the gate, and its sample must then not
  // appear after the flush.
  if (IsFlushing()) return S_FALSE;
  RecordedSample s{};
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  s.bytes.assign(data, data + sample->GetActualDataLength());
  s.timed = SUCCEEDED(sample->GetTime(&s.start, &s.stop));
  s.sync = sample->IsSyncPoint() == S_OK;
  s.discontinuity = sample->IsDiscontinuity() == S_OK;
  s.preroll = sample->IsPreroll() == S_OK;
  AM_MEDIA_TYPE* type = nullptr;
  // S_OK with a type marks a format change on this sample. The type is a copy the caller owns,
  // hence the delete below.
  s.newType = sample->GetMediaType(&type) == S_OK && type;
  if (type) DeleteMediaType(type);
  m_sink->Record(std::move(s));
  m_sink->Hold(sample);
  return S_OK;
}

STDMETHODIMP RecordingSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  CheckPointer(props, E_POINTER);
  CAutoLock lock(&m_sink->m_recordLock);
  if (!m_sink->m_announceHeld) return E_NOTIMPL;
  *props = {};
  // One buffer more than the sink keeps: holding 2 asks for 3, so the upstream filter still has
  // one to fill.
  props->cBuffers = LONG(m_sink->m_holdCount + 1);
  return S_OK;
}

STDMETHODIMP RecordingSinkPin::EndOfStream() {
  // Released before the event is recorded, so a test woken by the end of stream finds no sample
  // still held.
  m_sink->ReleaseHeld();
  m_sink->RecordEvent("eos");
  return S_OK;
}

STDMETHODIMP RecordingSinkPin::BeginFlush() {
  // The base class goes first: it makes Receive refuse new samples before the held ones are given
  // back.
  CBaseInputPin::BeginFlush();
  m_sink->ReleaseHeld();
  m_sink->RecordEvent("begin-flush");
  return S_OK;
}

STDMETHODIMP RecordingSinkPin::EndFlush() {
  CBaseInputPin::EndFlush();
  m_sink->RecordEvent("end-flush");
  return S_OK;
}

STDMETHODIMP RecordingSinkPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  m_sink->RecordEvent("segment " + std::to_string(start / 10000));
  return S_OK;
}

RecordingSink::RecordingSink(const wchar_t* name, const CLSID* clsid)
    : CBaseFilter(name, nullptr, &m_lock, clsid ? *clsid : kRecordingSinkClsid) {
  HRESULT hr = S_OK;
  m_pin = new RecordingSinkPin(this, &m_lock, &hr);
  // The gate is a manual-reset event: once set it lets each Receive through until SetGate closes
  // it.
  m_gate.Set();
}

RecordingSink::~RecordingSink() {
  // The held references go back while the pin still exists.
  ReleaseHeld();
  delete m_pin;
}

void RecordingSink::HoldSamples(size_t count, bool announce) {
  CAutoLock lock(&m_recordLock);
  m_holdCount = count;
  m_announceHeld = announce;
}

void RecordingSink::Hold(IMediaSample* sample) {
  CAutoLock lock(&m_recordLock);
  if (m_holdCount == 0) return;
  sample->AddRef();
  m_held.push_back(sample);
  // The new sample goes in before the oldest leaves: with a count of 2, the third arrival makes
  // three and the first is released.
  if (m_held.size() > m_holdCount) {
    m_held.front()->Release();
    m_held.erase(m_held.begin());
  }
}

void RecordingSink::ReleaseHeld() {
  CAutoLock lock(&m_recordLock);
  for (IMediaSample* sample : m_held) sample->Release();
  m_held.clear();
}

void RecordingSink::Record(RecordedSample s) {
  CAutoLock lock(&m_recordLock);
  m_samples.push_back(std::move(s));
  // Sample and event are added under one lock, so neither list is seen without the other's entry.
  m_events.push_back("sample");
  m_changed.Set();
}

void RecordingSink::RecordEvent(const std::string& e) {
  CAutoLock lock(&m_recordLock);
  m_events.push_back(e);
  if (e == "eos") ++m_eos;
  m_changed.Set();
}

std::vector<RecordedSample> RecordingSink::Samples() {
  CAutoLock lock(&m_recordLock);
  return m_samples;
}

std::vector<std::string> RecordingSink::Events() {
  CAutoLock lock(&m_recordLock);
  return m_events;
}

int RecordingSink::EndOfStreamCount() {
  CAutoLock lock(&m_recordLock);
  return m_eos;
}

bool RecordingSink::WaitForEndOfStream(int n, DWORD timeoutMs) {
  DWORD until = GetTickCount() + timeoutMs;
  while (EndOfStreamCount() < n) {
    // The signed difference stays right when the tick count wraps: until 0x10 and now 0xFFFFFFF0
    // leave 0x20, or 32 ms.
    if (int(until - GetTickCount()) <= 0) return false;
    // The event resets itself on waking one thread, so another waiter could miss it; the 50 ms
    // limit makes the loop look at the count again regardless.
    m_changed.Wait(50);
  }
  return true;
}

bool RecordingSink::WaitForSamples(size_t n, DWORD timeoutMs) {
  DWORD until = GetTickCount() + timeoutMs;
  while (Samples().size() < n) {
    if (int(until - GetTickCount()) <= 0) return false;
    m_changed.Wait(50);
  }
  return true;
}

std::vector<RecordedProperty> RecordingSink::Properties() {
  CAutoLock lock(&m_recordLock);
  return m_properties;
}

// Empties the records but leaves the gate, the hold settings and the samples held as they are.
void RecordingSink::Clear() {
  CAutoLock lock(&m_recordLock);
  m_samples.clear();
  m_events.clear();
  m_properties.clear();
  m_eos = 0;
}

void RecordingSink::SetGate(bool open) {
  if (open)
    m_gate.Set();
  else
    m_gate.Reset();
}

}  // namespace splitters::testing
