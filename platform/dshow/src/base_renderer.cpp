/*
 * Receives a stream through one input pin, holds each sample until the clock reaches its start
 * time, and has a derived class draw it. Receive blocks the upstream thread during the wait; state
 * changes and flushes arrive on other threads, set m_bAbort or the new state, and then wake it.
 * m_InterfaceLock orders the state changes, and m_RendererLock, taken inside it, guards the held
 * sample, the abort and end-of-stream flags and the advise cookies. The streaming path does not
 * take m_InterfaceLock itself, because Stop and EndFlush hold it while they wait for
 * m_hReceiveIdle. The end of the stream is reported when the last sample's time is over.
 */
#include <dshow_base/base_renderer.h>

#include <cstring>
#include <cwchar>
#include <new>

// ---- input pin

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(L"Renderer input pin", renderer, &renderer->m_InterfaceLock, phr, name), m_pRenderer(renderer) {}

// Returns the fixed id that CBaseRenderer::FindPin compares with. The size is two letters and a
// terminator.
STDMETHODIMP CRendererInputPin::QueryId(LPWSTR* id) {
  CheckPointer(id, E_POINTER);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(3 * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  memcpy(*id, L"In", 3 * sizeof(WCHAR));
  return S_OK;
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE from the base also stops here, so the renderer sees only samples the base fully
  // accepted.
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* carried = nullptr;
  if (sample->GetMediaType(&carried) == S_OK && carried) {
    // Checked by the base already; the samples from here on are of this type.
    CMediaType changed(*carried);
    DeleteMediaType(carried);
    if (FAILED(SetMediaType(&changed))) {
      // The stream can't go on in a type the renderer failed to take, so the pin is marked as
      // failed and the graph is told to abort.
      m_bRunTimeError = true;
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return m_pRenderer->Receive(sample);
}

STDMETHODIMP CRendererInputPin::QueryInternalConnections(IPin**, ULONG* count) {
  CheckPointer(count, E_POINTER);
  *count = 0;
  return S_OK;
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pRenderer->EndOfStream();
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  // The pin starts flushing first, so that new samples are turned away before the renderer lets go
  // of the one it holds.
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  // The reverse order of BeginFlush: the renderer waits until its old sample is gone, and only
  // then does the pin open again. If the renderer fails, the pin stays closed.
  HRESULT hr = m_pRenderer->EndFlush();
  if (SUCCEEDED(hr)) hr = CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CRendererInputPin::BreakConnect() {
  // The renderer is asked first, so its failure leaves the base's part of the connection
  // untouched.
  HRESULT hr = m_pRenderer->BreakConnect();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = m_pRenderer->CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBaseInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(type);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type) {
  return m_pRenderer->CheckMediaType(type);
}

HRESULT CRendererInputPin::Active() {
  // A flush that was begun but not ended before the stop must not block the new run.
  m_bFlushing = FALSE;
  return CBaseInputPin::Active();
}

HRESULT CRendererInputPin::Inactive() {
  return CBaseInputPin::Inactive();
}

// ---- renderer

CBaseRenderer::CBaseRenderer(REFCLSID clsid, LPCTSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid, phr),
      m_hRenderEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hThreadSignal(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hReceiveIdle(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_hEndEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  // One wait for the object's life: it reports the end of the stream off the streaming thread.
  if (m_hEndEvent &&
      !RegisterWaitForSingleObject(&m_hEndWait, m_hEndEvent, OnEndOfStreamTime, this, INFINITE, WT_EXECUTEDEFAULT))
    m_hEndWait = nullptr;
  // m_hEndEvent needs no test of its own, since without it there is no m_hEndWait. m_hReceiveIdle
  // is a manual-reset event that starts signalled because no sample is held, so a wait for idle
  // returns at once.
  if ((!m_hRenderEvent || !m_hThreadSignal || !m_hReceiveIdle || !m_hEndWait) && phr) *phr = E_OUTOFMEMORY;
  m_bAbort = TRUE;  // nothing may be received while stopped
  // A stopped filter has no state change pending, so GetState must not have to wait.
  Ready();
}

CBaseRenderer::~CBaseRenderer() {
  // No callback runs once this returns.
  if (m_hEndWait) UnregisterWaitEx(m_hEndWait, INVALID_HANDLE_VALUE);
  {
    // Taken only after the wait is unregistered. That call blocks until a running callback is
    // done, and the callback needs this lock.
    CAutoLock rendererLock(&m_RendererLock);
    CancelEndOfStreamLocked();
  }
  // Closed after the advise is cancelled, so that the clock has no request left for this handle.
  if (m_hEndEvent) CloseHandle(m_hEndEvent);
  delete m_pInputPin;
  if (m_pPositionUnknown) m_pPositionUnknown->Release();
  if (m_hRenderEvent) CloseHandle(m_hRenderEvent);
  if (m_hThreadSignal) CloseHandle(m_hThreadSignal);
  if (m_hReceiveIdle) CloseHandle(m_hReceiveIdle);
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) return GetMediaPositionInterface(riid, ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv) {
  // Makes two threads asking at once share one position object. GetPin takes the same lock again,
  // which a critical section allows on the same thread.
  CAutoLock lock(&m_ObjectCreationLock);
  if (!m_pPositionUnknown) {
    CBasePin* pin = GetPin(0);
    if (!pin) return E_OUTOFMEMORY;
    HRESULT hr = CreatePosPassThru(GetOwner(), TRUE, pin, &m_pPositionUnknown);
    if (FAILED(hr)) return hr;
    // The pointer is the object's non-delegating unknown carried as a plain IUnknown. It has to be
    // cast back through that type to reach the object itself.
    m_pPosition = static_cast<CRendererPosPassThru*>(reinterpret_cast<INonDelegatingUnknown*>(m_pPositionUnknown));
  }
  return m_pPositionUnknown->QueryInterface(riid, ppv);
}

// Asking for the count creates the pin, so 0 means that creating it failed.
int CBaseRenderer::GetPinCount() {
  return GetPin(0) ? 1 : 0;
}

CBasePin* CBaseRenderer::GetPin(int n) {
  CAutoLock lock(&m_ObjectCreationLock);
  if (n != 0) return nullptr;
  // The pin is made on first use. After a failure m_pInputPin stays null and the next call tries
  // again.
  if (!m_pInputPin) {
    HRESULT hr = S_OK;
    m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
    if (m_pInputPin && FAILED(hr)) {
      delete m_pInputPin;
      m_pInputPin = nullptr;
    }
  }
  return m_pInputPin;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR id, IPin** pin) {
  CheckPointer(id, E_POINTER);
  CheckPointer(pin, E_POINTER);
  if (wcscmp(id, L"In") == 0 && GetPin(0)) {
    *pin = m_pInputPin;
    m_pInputPin->AddRef();
    return S_OK;
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

// Withdraws the wake-up requested for the held sample. A cookie of 0 means none is pending, so
// this may be called at any point of a state change.
void CBaseRenderer::CancelNotification() {
  CAutoLock lock(&m_RendererLock);
  if (m_dwAdvise && m_pClock) m_pClock->Unadvise(m_dwAdvise);
  m_dwAdvise = 0;
}

void CBaseRenderer::ScheduleEndOfStreamLocked() {
  // The caller holds m_RendererLock. Only an undelivered end of stream, with no sample in hand and
  // no advise pending, is handled, and only while running; Run calls again for an end that arrived
  // in pause.
  if (!m_bEOS || m_bEOSDelivered || m_dwEndAdvise || m_pMediaSample || m_bAbort || m_State != State_Running) return;
  if (m_bLastStopValid && m_pClock) {
    // Clears a signal left by an earlier advise. With m_tStart at 10 s and a last stop of 4 s, the
    // clock then signals the event at 14 s.
    ResetEvent(m_hEndEvent);
    DWORD_PTR cookie = 0;
    if (SUCCEEDED(m_pClock->AdviseTime(m_tStart, m_tLastStop, reinterpret_cast<HEVENT>(m_hEndEvent), &cookie))) {
      m_dwEndAdvise = cookie;
      return;
    }
  }
  // Reached without a clock, without a known stop time, or when the advise fails: the end is
  // reported at once. The flag keeps a later call from reporting it twice.
  m_bEOSDelivered = TRUE;
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CBaseRenderer::CancelEndOfStreamLocked() {
  if (m_dwEndAdvise && m_pClock) m_pClock->Unadvise(m_dwEndAdvise);
  // The zero cookie also tells a callback already waiting for the lock that it was cancelled.
  m_dwEndAdvise = 0;
}

void CALLBACK CBaseRenderer::OnEndOfStreamTime(PVOID param, BOOLEAN) {
  auto* renderer = static_cast<CBaseRenderer*>(param);
  CAutoLock rendererLock(&renderer->m_RendererLock);
  if (!renderer->m_dwEndAdvise || !renderer->m_pClock) return;  // cancelled meanwhile
  // A cancelled advise may still fire after a new one was made: go by the clock.
  REFERENCE_TIME now = 0;
  // If 14 s is awaited and an old signal arrives at 12 s, 12 < 10 + 4 returns and leaves the
  // cookie in place for the real one.
  if (SUCCEEDED(renderer->m_pClock->GetTime(&now)) && now < renderer->m_tStart + renderer->m_tLastStop) return;
  renderer->m_dwEndAdvise = 0;
  renderer->m_bEOSDelivered = TRUE;
  renderer->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

STDMETHODIMP CBaseRenderer::Stop() {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  {
    CAutoLock rendererLock(&m_RendererLock);
    // Set before the thread is woken, because WaitForRunningTime reads the flag again as soon as
    // it wakes.
    m_bAbort = TRUE;
    CancelEndOfStreamLocked();
  }
  WakeStreamingThread();
  CancelNotification();
  CBaseFilter::Stop();
  // The streaming thread leaves Receive without the filter lock.
  WaitForSingleObject(m_hReceiveIdle, INFINITE);
  {
    // Cleared only after Receive has left, since its last step may still set m_bLastStopValid.
    CAutoLock rendererLock(&m_RendererLock);
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_bLastStopValid = FALSE;
  }
  // Pausing keeps m_bStreaming set, so OnStopStreaming pairs with one OnStartStreaming however
  // often the filter was paused in between.
  if (m_bStreaming) {
    m_bStreaming = FALSE;
    OnStopStreaming();
  }
  if (m_pPosition) m_pPosition->ResetMediaTime();
  Ready();
  return S_OK;
}

STDMETHODIMP CBaseRenderer::Pause() {
  CAutoLock lock(&m_InterfaceLock);
  FILTER_STATE old = m_State;
  // A repeated pause changes nothing and only reports whether the first one has completed. S_FALSE
  // means it still waits for a sample.
  if (old == State_Paused) return WaitForSingleObject(m_evComplete, 0) == WAIT_OBJECT_0 ? S_OK : S_FALSE;
  bool connected = m_pInputPin && m_pInputPin->IsConnected();
  if (old == State_Stopped) {
    {
      CAutoLock rendererLock(&m_RendererLock);
      m_bAbort = FALSE;
      m_bEOS = FALSE;
      m_bEOSDelivered = FALSE;
      m_bLastStopValid = FALSE;
      // Not ready until the first sample (or end of stream) arrives. Before
      // the pins are active, so that an early sample cannot be missed.
      if (connected)
        NotReady();
      else
        Ready();
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
      Ready();
      return hr;
    }
  } else {
    {
      // Coming from running. The state changes under m_RendererLock, so the streaming thread can't
      // make a new advise between the change and the cancelling below.
      CAutoLock rendererLock(&m_RendererLock);
      CBaseFilter::Pause();
      CancelEndOfStreamLocked();  // made again when running again
      if (connected && !m_pMediaSample && !m_bEOS) NotReady();
    }
    CancelNotification();
    // The thread leaves its wait for the clock, finds the filter paused, and sleeps until the next
    // wake-up with the sample still in hand.
    WakeStreamingThread();
  }
  return WaitForSingleObject(m_evComplete, 0) == WAIT_OBJECT_0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Running) return S_OK;
  HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  // Unlike a pause, a run is complete without waiting for a sample.
  Ready();
  if (!m_pInputPin || !m_pInputPin->IsConnected()) {
    // With no connection no end of stream can arrive, and the graph would wait for this renderer's
    // EC_COMPLETE in vain.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
  }
  if (!m_bStreaming) {
    m_bStreaming = TRUE;
    OnStartStreaming();
  }
  {
    CAutoLock rendererLock(&m_RendererLock);
    // An end of stream that arrived in pause is timed now, against the new start time.
    ScheduleEndOfStreamLocked();
  }
  WakeStreamingThread();
  return S_OK;
}

STDMETHODIMP CBaseRenderer::GetState(DWORD milliseconds, FILTER_STATE* state) {
  CheckPointer(state, E_POINTER);
  if (WaitForSingleObject(m_evComplete, milliseconds) == WAIT_TIMEOUT) {
    *state = m_State;
    // A success code: the state is the one being entered, but the change didn't complete within
    // the given time.
    return VFW_S_STATE_INTERMEDIATE;
  }
  *state = m_State;
  return S_OK;
}

HRESULT CBaseRenderer::BreakConnect() {
  return S_OK;
}

HRESULT CBaseRenderer::CompleteConnect(IPin*) {
  return S_OK;
}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  HRESULT hr = sample->GetTime(start, end);
  // Other success codes, such as the one for a missing stop time, become S_OK. ShouldDrawSampleNow
  // therefore asks the sample itself when it needs to know.
  return FAILED(hr) ? hr : S_OK;
}

// S_OK means draw now, S_FALSE means wait for the start time, and a failure means drop the sample.
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // An untimed sample is drawn at once.
  if (FAILED(GetSampleTimes(sample, start, end))) return S_OK;
  // Without a stop time nobody can tell when a sample's time is over.
  REFERENCE_TIME ownStart, ownStop;
  CRefTime now;
  if (sample->GetTime(&ownStart, &ownStop) != S_OK || m_State != State_Running || FAILED(StreamTime(now)) ||
      now.GetUnits() <= *end)
    return S_FALSE;
  // Its time is over: drop it and tell upstream how late it came.
  Quality q = {};
  q.Type = Famine;
  q.Proportion = 1000;
  // For a sample from 400,000 to 800,000 seen at 1,000,000, Late is 600,000, or 60 ms. At exactly
  // 800,000 it would still be drawn. Proportion counts in thousandths, so 1000 asks for no change
  // of rate.
  q.Late = now.GetUnits() - *start;
  q.TimeStamp = *start;
  m_pInputPin->PassNotify(q);
  return VFW_E_SAMPLE_REJECTED;
}

HRESULT CBaseRenderer::Render(IMediaSample* sample) {
  REFERENCE_TIME start = 0, end = 0;
  if (m_pPosition && SUCCEEDED(sample->GetTime(&start, &end))) {
    // Stream time is relative to the segment and runs at its rate.
    REFERENCE_TIME segmentStart = m_pInputPin->CurrentStartTime();
    double rate = m_pInputPin->CurrentRate();
    // With a segment start of 5 s, a rate of 2.0 and a sample start of 1 s, the registered
    // position is 5 + 1 * 2 = 7 s.
    m_pPosition->RegisterMediaTime(segmentStart + REFERENCE_TIME(double(start) * rate),
                                   segmentStart + REFERENCE_TIME(double(end) * rate));
  }
  OnRenderStart(sample);
  HRESULT hr = DoRenderSample(sample);
  OnRenderEnd(sample);
  return hr;
}

// Blocks until the filter runs and, if start is given, until the clock reaches m_tStart + *start.
// Returns false only for an abort or a stop; each wake-up leads back to a fresh look at the state.
bool CBaseRenderer::WaitForRunningTime(const REFERENCE_TIME* start) {
  for (;;) {
    FILTER_STATE state;
    {
      CAutoLock rendererLock(&m_RendererLock);
      if (m_bAbort) return false;
      state = m_State;
    }
    if (state == State_Stopped) return false;
    if (state == State_Paused) {
      // The event resets itself but keeps a signal until a wait takes it, so a wake-up between the
      // state check and this line isn't lost.
      WaitForSingleObject(m_hThreadSignal, INFINITE);
      continue;
    }
    IReferenceClock* clock = m_pClock;
    // Without a time or a clock there is nothing to wait for.
    if (!start || !clock) return true;
    {
      // Made and kept in one step, so that a stop coming now finds the cookie.
      CAutoLock rendererLock(&m_RendererLock);
      if (m_bAbort || m_State != State_Running) continue;
      ResetEvent(m_hRenderEvent);
      DWORD_PTR cookie = 0;
      // If the clock refuses, the sample is drawn early; waiting would have no end.
      if (FAILED(clock->AdviseTime(m_tStart, *start, reinterpret_cast<HEVENT>(m_hRenderEvent), &cookie))) return true;
      m_dwAdvise = cookie;
    }
    HANDLE handles[2] = {m_hRenderEvent, m_hThreadSignal};
    DWORD wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    CancelNotification();
    if (wait == WAIT_OBJECT_0) {
      // The time may have come just as the filter was paused or flushed, so the state is checked
      // again before drawing is allowed.
      CAutoLock rendererLock(&m_RendererLock);
      if (!m_bAbort && m_State == State_Running) return true;
    }
    // Woken by a state change: look again (a new run re-advises with its start).
  }
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
  CheckPointer(sample, E_POINTER);
  {
    CAutoLock rendererLock(&m_RendererLock);
    if (m_bAbort || (m_pInputPin && m_pInputPin->IsFlushing())) return S_FALSE;
    if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
    // One sample is held at a time, and none may follow the end of the stream.
    if (m_pMediaSample || m_bEOS) return E_UNEXPECTED;
    // Reset under the lock that also covered the abort test. Stop sets m_bAbort under it too, so
    // either this call has already turned back or Stop finds the event reset and waits.
    ResetEvent(m_hReceiveIdle);
    m_pMediaSample = sample;
    sample->AddRef();
  }
  if (m_State == State_Paused) OnReceiveFirstSample(sample);
  Ready();  // a pause completes with a sample in hand

  // S_FALSE remains if a stop or flush ends the wait, which tells upstream to send no more.
  HRESULT hr = S_FALSE;
  REFERENCE_TIME start = 0, end = 0;
  // The first wait is for the running state alone, because lateness can be judged only against a
  // running stream time.
  if (WaitForRunningTime(nullptr)) {
    HRESULT when = ShouldDrawSampleNow(sample, &start, &end);
    if (when == S_OK || (when == S_FALSE && WaitForRunningTime(&start)))
      hr = Render(sample);
    else if (FAILED(when))
      hr = S_OK;  // dropped on purpose
  }
  {
    CAutoLock rendererLock(&m_RendererLock);
    // Dropped samples count as well, as their stop time still marks how far the stream reaches.
    // ScheduleEndOfStreamLocked uses it.
    if (hr == S_OK && SUCCEEDED(GetSampleTimes(sample, &start, &end))) {
      m_tLastStop = end;
      m_bLastStopValid = TRUE;
    }
    m_pMediaSample->Release();
    m_pMediaSample = nullptr;
    // Signalled last, so that Stop and EndFlush go on only when the sample has been released.
    SetEvent(m_hReceiveIdle);
  }
  return hr;
}

HRESULT CBaseRenderer::EndOfStream() {
  if (m_pPosition) m_pPosition->EOS();
  CAutoLock rendererLock(&m_RendererLock);
  if (m_State == State_Stopped || m_bAbort) return S_OK;
  m_bEOS = TRUE;
  if (m_State == State_Paused) Ready();  // paused at the end: nothing more will come
  // The stream ends when the last sample's time is over; a pause waits for the next run.
  ScheduleEndOfStreamLocked();
  return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
  {
    CAutoLock rendererLock(&m_RendererLock);
    // Makes a thread waiting in WaitForRunningTime give up its sample and makes Receive refuse new
    // ones until EndFlush.
    m_bAbort = TRUE;
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_bLastStopValid = FALSE;
    CancelEndOfStreamLocked();
    if (m_State == State_Paused) NotReady();  // the flushed position needs a new sample
  }
  WakeStreamingThread();
  CancelNotification();
  if (m_pPosition) m_pPosition->ResetMediaTime();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  // Waited for outside m_RendererLock, which Receive needs to let go of its sample. Clearing
  // m_bAbort earlier could let the old sample be drawn after the flush.
  WaitForSingleObject(m_hReceiveIdle, INFINITE);
  CAutoLock rendererLock(&m_RendererLock);
  m_bAbort = FALSE;
  return S_OK;
}
