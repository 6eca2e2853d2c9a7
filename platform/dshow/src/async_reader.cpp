/*
 * Serves byte ranges of a stream to a peer that pulls them through IAsyncReader. Sample times
 * carry byte positions multiplied by UNITS, and queued and direct reads both end in ReadAt, which
 * holds the stream's lock while reading. Request reads at once and puts the result in m_done, from
 * which WaitForNext hands it out. m_hDone stays signalled while results are queued or a flush is
 * on, and m_csRequests guards the queue and the flush flag.
 */
#include <dshow_base/async_reader.h>

#include <dshow_base/allocator.h>
#include <dshow_base/ref_time.h>

CAsyncOutputPin::CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CCritSec* lock)
    : CBasePin(L"Async output pin", reader, lock, phr, L"Output", PINDIR_OUTPUT),
      m_pReader(reader),
      m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!m_hDone && phr) *phr = E_OUTOFMEMORY;
}

CAsyncOutputPin::~CAsyncOutputPin() {
  // Results nobody collected still hold the reference taken in Request.
  for (Done& done : m_done) done.sample->Release();
  if (m_hDone) CloseHandle(m_hDone);
}

STDMETHODIMP CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IAsyncReader) {
    // Remembered for CompleteConnect; CheckConnect clears it so that a query from an earlier
    // attempt does not count.
    m_bQueriedForAsyncReader = true;
    return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = *m_pReader->LoadType();
  return S_OK;
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* type) {
  const CMediaType* mine = m_pReader->LoadType();
  // Only major type and subtype are compared, so a different format block still matches. S_FALSE
  // is a success code, so callers must test for S_OK.
  if (*type->Type() == *mine->Type() && *type->Subtype() == *mine->Subtype()) return S_OK;
  return S_FALSE;
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pin) {
  m_bQueriedForAsyncReader = false;
  return CBasePin::CheckConnect(pin);
}

HRESULT CAsyncOutputPin::CompleteConnect(IPin* receivePin) {
  // A peer that never asked for the reader cannot pull from us.
  if (!m_bQueriedForAsyncReader) return VFW_E_NO_TRANSPORT;
  return CBasePin::CompleteConnect(receivePin);
}

HRESULT CAsyncOutputPin::BreakConnect() {
  m_bQueriedForAsyncReader = false;
  return CBasePin::BreakConnect();
}

STDMETHODIMP CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                               IMemAllocator** actual) {
  CheckPointer(props, E_POINTER);
  CheckPointer(actual, E_POINTER);
  *actual = nullptr;
  ALLOCATOR_PROPERTIES wanted = *props;
  LONG align = LONG(m_pReader->Stream()->Alignment());
  if (align < 1) align = 1;
  // With a stream alignment of 512, a request for 0 or 16 becomes 512, while 1024 stays.
  if (wanted.cbAlign == 0 || wanted.cbAlign % align != 0) wanted.cbAlign = align;
  ALLOCATOR_PROPERTIES got;
  if (preferred) {
    HRESULT hr = preferred->SetProperties(&wanted, &got);
    if (SUCCEEDED(hr) && got.cbAlign % align == 0) {
      // Either way the caller gets a reference of its own: the one added here, or the one that
      // came with the new allocator.
      preferred->AddRef();
      *actual = preferred;
      return S_OK;
    }
  }
  IMemAllocator* own = nullptr;
  HRESULT hr = CreateMemAllocator(&own);
  if (FAILED(hr)) return hr;
  hr = own->SetProperties(&wanted, &got);
  if (SUCCEEDED(hr) && got.cbAlign % align != 0) hr = VFW_E_BADALIGN;
  if (FAILED(hr)) {
    own->Release();
    return hr;
  }
  *actual = own;
  return S_OK;
}

HRESULT CAsyncOutputPin::ReadAt(LONGLONG position, LONG length, BYTE* buffer, LONG* got) {
  *got = 0;
  if (position < 0 || length < 0) return E_INVALIDARG;
  LONGLONG available = 0;
  LONGLONG total = m_pReader->Stream()->Size(&available);
  (void)total;
  if (position >= available) return length == 0 ? S_OK : S_FALSE;
  LONG wanted = length;
  // With 1000 bytes available, 200 asked at position 900 become 100 and the result is S_FALSE. At
  // position 1000 nothing is read.
  if (position + wanted > available) wanted = LONG(available - position);
  CAsyncStream* stream = m_pReader->Stream();
  // One lock spans the seek and the read, so another read through this pin cannot move the pointer
  // in between.
  stream->Lock();
  HRESULT hr = stream->SetPointer(position);
  DWORD read = 0;
  if (hr == S_OK) hr = stream->Read(buffer, DWORD(wanted), FALSE, &read);
  stream->Unlock();
  if (FAILED(hr)) return hr;
  *got = LONG(read);
  return *got == length ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::ReadIntoSample(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  LONGLONG position = start / UNITS;
  LONGLONG length = (stop - start) / UNITS;
  if (length < 0 || length > sample->GetSize()) return E_INVALIDARG;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  LONG got = 0;
  hr = ReadAt(position, LONG(length), buffer, &got);
  if (FAILED(hr)) return hr;
  sample->SetActualDataLength(got);
  // After 100 of 200 bytes from position 900, the stop time becomes 1000 * UNITS.
  if (got != length) {
    // The sample's times describe what it holds.
    REFERENCE_TIME end = start + REFERENCE_TIME(got) * UNITS;
    sample->SetTime(&start, &end);
  }
  return hr;
}

STDMETHODIMP CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
  CheckPointer(sample, E_POINTER);
  {
    // The lock is dropped again before the read, so BeginFlush need not wait for the stream.
    CAutoLock lock(&m_csRequests);
    if (m_bFlushing) return VFW_E_WRONG_STATE;
  }
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  LONG align = LONG(m_pReader->Stream()->Alignment());
  LONGLONG position = start / UNITS;
  LONGLONG length = (stop - start) / UNITS;
  // With alignment 512, 1024 bytes at position 512 pass, but 100 bytes there do not.
  if (align > 1 && (position % align || length % align)) return VFW_E_BADALIGN;
  // Served at once; WaitForNext hands the result back.
  hr = ReadIntoSample(sample);
  // A failed read is reported here and not queued. A short one is queued with S_FALSE, while
  // Request itself returns S_OK.
  if (FAILED(hr)) return hr;
  CAutoLock lock(&m_csRequests);
  sample->AddRef();
  m_done.push_back(Done{sample, user, hr});
  SetEvent(m_hDone);
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
  CheckPointer(sample, E_POINTER);
  CheckPointer(user, E_POINTER);
  *sample = nullptr;
  *user = 0;
  if (WaitForSingleObject(m_hDone, timeout) != WAIT_OBJECT_0) {
    return VFW_E_TIMEOUT;
  }
  CAutoLock lock(&m_csRequests);
  // The event can be seen set with nothing queued: a flush sets it, and another waiter may have
  // taken the last result since.
  if (m_done.empty()) {
    if (!m_bFlushing) ResetEvent(m_hDone);
    return m_bFlushing ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
  }
  Done done = m_done.front();
  m_done.pop_front();
  if (m_done.empty() && !m_bFlushing) ResetEvent(m_hDone);
  // Ownership of our reference passes to the caller.
  *sample = done.sample;
  *user = done.user;
  done.sample->Release();
  // During a flush, queued results still come out with their user value, but under
  // VFW_E_WRONG_STATE.
  return m_bFlushing ? VFW_E_WRONG_STATE : done.hr;
}

// Reads on the caller's thread without touching the queue or looking at the flush flag.
STDMETHODIMP CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  CheckPointer(sample, E_POINTER);
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  LONG align = LONG(m_pReader->Stream()->Alignment());
  if (align > 1 && ((start / UNITS) % align || ((stop - start) / UNITS) % align)) return VFW_E_BADALIGN;
  return ReadIntoSample(sample);
}

STDMETHODIMP CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  CheckPointer(buffer, E_POINTER);
  LONG got = 0;
  // The byte count is dropped, so a short read shows only as S_FALSE, not how much arrived.
  return ReadAt(position, length, buffer, &got);
}

STDMETHODIMP CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  LONGLONG now = 0;
  LONGLONG size = m_pReader->Stream()->Size(&now);
  if (total) *total = size;
  if (available) *available = now;
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::BeginFlush() {
  CAutoLock lock(&m_csRequests);
  m_bFlushing = true;
  SetEvent(m_hDone);  // waiters return at once
  return S_OK;
}

STDMETHODIMP CAsyncOutputPin::EndFlush() {
  CAutoLock lock(&m_csRequests);
  m_bFlushing = false;
  // Results queued before the flush ended keep the event set, so a later WaitForNext can still
  // collect them.
  if (m_done.empty()) ResetEvent(m_hDone);
  return S_OK;
}

CAsyncReader::CAsyncReader(LPCTSTR name, LPUNKNOWN outer, CAsyncStream* stream, HRESULT* phr, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid, phr), m_pStream(stream), m_OutputPin(phr, this, &m_csFilter) {}

CAsyncReader::~CAsyncReader() = default;

STDMETHODIMP CAsyncReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CAsyncReader::GetPinCount() {
  // The pin stays hidden until m_mt is valid; once connected it counts whatever m_mt holds. GetPin
  // follows the same test.
  return (m_OutputPin.IsConnected() || m_mt.IsValid()) ? 1 : 0;
}

CBasePin* CAsyncReader::GetPin(int n) {
  return (n == 0 && GetPinCount() > 0) ? &m_OutputPin : nullptr;
}
