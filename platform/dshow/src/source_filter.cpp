/*
 * Runs a push source: a filter with an array of output pins, each of which produces its samples on
 * a worker thread. A stream adds itself to the filter's array when it is constructed and takes
 * itself out when it is destroyed. Activating a connected pin starts the worker and sends it init,
 * then pause; deactivating sends stop, then exit, and waits for the thread. Between those requests
 * the worker gets a buffer, fills it and delivers it. The array is guarded by the filter's state
 * lock, which the pins share.
 */
#include <dshow_base/source_filter.h>

#include <cstring>
#include <cwchar>
#include <new>

CSource::CSource(LPCTSTR name, LPUNKNOWN outer, CLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr) {}

void CSource::OnFinalRelease() {
  // Released while running (its peers gone): end the workers now.
  Stop();
}

// Deleting a stream runs RemovePin, which lowers m_iPins, so the loop ends. Working from the last
// pin means no pointers have to be shifted.
CSource::~CSource() {
  // Each pin removes itself from the array.
  while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
  delete[] m_paStreams;
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

// The index counts from 0 and the returned pointer carries no added reference.
CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= m_iPins) return nullptr;
  return m_paStreams[n];
}

STDMETHODIMP CSource::FindPin(LPCWSTR id, IPin** pin) {
  CheckPointer(id, E_POINTER);
  CheckPointer(pin, E_POINTER);
  // Pins are also found by the id QueryId gives them: their number from 1.
  if (*id >= L'0' && *id <= L'9') {
    // Id "1" gives GetPin(0). "0" gives GetPin(-1), which is null, so the id falls through to the
    // base class lookup.
    int n = _wtoi(id);
    CBasePin* found = GetPin(n - 1);
    if (found) {
      *pin = found;
      found->AddRef();
      return S_OK;
    }
  }
  return CBaseFilter::FindPin(id, pin);
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  CAutoLock lock(&m_cStateLock);
  // The old array stays in place until the new one exists, so running out of memory leaves the pin
  // list intact.
  auto* streams = new (std::nothrow) CSourceStream*[m_iPins + 1];
  if (!streams) return E_OUTOFMEMORY;
  if (m_paStreams) {
    memcpy(streams, m_paStreams, sizeof(CSourceStream*) * m_iPins);
    delete[] m_paStreams;
  }
  m_paStreams = streams;
  m_paStreams[m_iPins++] = pin;
  // The new version lets pin enumerators notice that the set of pins has changed.
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (m_paStreams[i] == pin) {
      // With three pins, removing index 0 moves 3 - 0 - 1 = 2 pointers down; removing the last
      // moves none. The pin itself is not deleted here.
      memmove(m_paStreams + i, m_paStreams + i + 1, sizeof(CSourceStream*) * (m_iPins - i - 1));
      --m_iPins;
      if (m_iPins == 0) {
        delete[] m_paStreams;
        m_paStreams = nullptr;
      }
      IncrementPinVersion();
      return S_OK;
    }
  }
  return S_FALSE;
}

int CSource::FindPinNumber(IPin* pin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    // The cast comes first because the IPin part of a stream can lie at a different address from
    // the stream itself.
    if (static_cast<IPin*>(m_paStreams[i]) == pin) return i;
  }
  return -1;
}

CSourceStream::CSourceStream(LPCTSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR name)
    : CAMThread(phr), CBaseOutputPin(objectName, filter, filter->pStateLock(), phr, name), m_pFilter(filter) {
  HRESULT hr = m_pFilter->AddPin(this);
  if (FAILED(hr) && phr) *phr = hr;
}

CSourceStream::~CSourceStream() {
  // Last resort only: the filter ends the workers on its final release, while
  // the derived stream is still whole (see the header).
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  m_pFilter->RemovePin(this);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* id) {
  CheckPointer(id, E_POINTER);
  int n = m_pFilter->FindPinNumber(this);
  if (n < 0) return VFW_E_NOT_FOUND;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(12 * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  // FindPinNumber counts from 0 and ids from 1, so the first pin becomes "1". Twelve characters
  // hold the ten digits of the largest int and the terminator. The caller frees the string with
  // CoTaskMemFree.
  _snwprintf(*id, 12, L"%d", n + 1);
  (*id)[11] = 0;
  return S_OK;
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) return E_UNEXPECTED;
  if (!Create()) return E_FAIL;
  // Init waits for the worker's answer, which is the result of OnThreadCreate. On failure
  // ThreadProc is already returning, so only Close is needed.
  hr = Init();
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  // Pausing already starts the buffer loop, so samples flow downstream before the graph runs.
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first: a worker waiting for a buffer gets VFW_E_NOT_COMMITTED.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) {
    // Stop has to precede Exit: the buffer loop answers an exit request with E_UNEXPECTED, and
    // only the outer loop in ThreadProc obeys it. Close then waits for the thread to end.
    hr = Stop();
    if (FAILED(hr)) return hr;
    hr = Exit();
    if (FAILED(hr)) return hr;
    Close();
  }
  return S_OK;
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mine;
  if (FAILED(GetMediaType(&mine))) return E_FAIL;
  return mine == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  if (position < 0) return E_INVALIDARG;
  // Just one type is offered, at position 0. This is a success code, so a FAILED test does not
  // catch the end of the list.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(type);
}

DWORD CSourceStream::ThreadProc() {
  Command command;
  do {
    command = GetRequest();
    if (command != CMD_INIT) Reply(DWORD(E_UNEXPECTED));
  } while (command != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(DWORD(hr));
    return 1;
  }
  Reply(S_OK);

  for (;;) {
    command = GetRequest();
    switch (command) {
      case CMD_EXIT:
        // The reply goes out before the cleanup, so the caller's Exit can return while
        // OnThreadDestroy still runs; Close is what waits for it.
        Reply(S_OK);
        OnThreadDestroy();
        return 0;
      case CMD_RUN:
      case CMD_PAUSE:
        // Replying before the loop frees the caller, which would otherwise wait for as long as the
        // stream plays.
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      case CMD_STOP:
        Reply(S_OK);
        break;
      default:
        Reply(DWORD(E_NOTIMPL));
        break;
    }
  }
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted (downstream stopped first): nothing comes before the next command.
        WaitForSingleObject(GetRequestHandle(), INFINITE);
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        if (hr != S_OK) return S_OK;  // flushing or stopped downstream: wait for the next command
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        // A fill error also ends the stream downstream, so that renderers do not wait for more
        // data, and then tells the graph why. The thread itself lives on and waits for a command.
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // A stop request is left unanswered on purpose: it stays pending, the loop ends, and
    // ThreadProc reads it again and replies. Replying here as well would answer it twice.
    if (command == CMD_RUN || command == CMD_PAUSE)
      Reply(S_OK);
    else if (command != CMD_STOP)
      Reply(DWORD(E_UNEXPECTED));
  } while (command != CMD_STOP);
  return S_FALSE;
}
