/*
 * Feeds one output pin with timed frames drawn by FillFrame and keeps playback in step with
 * seeking. The seeking calls and the streaming thread share position, stop time and rate under
 * m_cSharedState. A new start or rate restarts the thread's loop, which first announces a segment
 * and then asks FillBuffer for samples until the position reaches the stop time.
 */
#include <filters/sources/base_source.h>

CBaseStream::CBaseStream(LPCTSTR objectName, CSource* filter, HRESULT* phr)
    : CSourceStream(objectName, phr, filter, L"Output"),
      CSourceSeeking(objectName, static_cast<IPin*>(this), phr, &m_cSharedState) {
  m_rtDuration = m_rtStop = 0;
}

CBaseStream::~CBaseStream() {
  // A caller still inside the lock finishes before the lock goes.
  CAutoLock lock(&m_cSharedState);
}

STDMETHODIMP CBaseStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseStream::SetRate(double rate) {
  // The negated test also refuses NaN, which a plain rate <= 0 would let through.
  if (!(rate > 0)) return E_INVALIDARG;
  {
    CAutoLock lock(&m_cSharedState);
    m_dRateSeeking = rate;
  }
  RestartStreaming();
  return S_OK;
}

HRESULT CBaseStream::ChangeStart() {
  {
    CAutoLock lock(&m_cSharedState);
    // The restart keeps the same thread, so OnThreadCreate does not run again and the counters are
    // reset here.
    m_rtSampleTime = 0;
    m_rtPosition = m_rtStart;
  }
  RestartStreaming();
  return S_OK;
}

HRESULT CBaseStream::ChangeStop() {
  {
    CAutoLock lock(&m_cSharedState);
    if (m_rtPosition < m_rtStop) return S_OK;
  }
  RestartStreaming();
  return S_OK;
}

// Callers must have released m_cSharedState: Stop waits for the thread, which may itself be
// waiting for that lock in FillBuffer. The flush begins first so that a delivery blocked
// downstream returns and lets Stop finish.
void CBaseStream::RestartStreaming() {
  if (!ThreadExists()) return;
  DeliverBeginFlush();
  Stop();
  DeliverEndFlush();
  Run();
}

HRESULT CBaseStream::OnThreadCreate() {
  CAutoLock lock(&m_cSharedState);
  m_rtSampleTime = 0;
  m_rtPosition = m_rtStart;
  return S_OK;
}

HRESULT CBaseStream::OnThreadStartPlay() {
  REFERENCE_TIME start, stop;
  double rate;
  {
    CAutoLock lock(&m_cSharedState);
    m_bDiscontinuity = true;
    start = m_rtStart;
    stop = m_rtStop;
    rate = m_dRateSeeking;
  }
  return DeliverNewSegment(start, stop, rate);
}

HRESULT CBaseStream::FillBuffer(IMediaSample* sample) {
  CAutoLock lock(&m_cSharedState);
  if (m_rtPosition >= m_rtStop || m_AvgTimePerFrame <= 0) return S_FALSE;
  BYTE* out = nullptr;
  if (FAILED(sample->GetPointer(&out)) || !out) return S_FALSE;
  const int frame = static_cast<int>(m_rtPosition / m_AvgTimePerFrame);
  long length = sample->GetSize();
  HRESULT hr = FillFrame(sample, frame, out, length);
  if (hr != S_OK) return hr;
  sample->SetActualDataLength(length);
  // Sample times run from the segment's start and shrink with the rate: with 400000-unit frames at
  // rate 2, the second sample runs from 200000 to 400000, while m_rtPosition still advances by
  // 400000.
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_rtSampleTime / m_dRateSeeking);
  REFERENCE_TIME stop = start + static_cast<int>(m_AvgTimePerFrame / m_dRateSeeking);
  sample->SetTime(&start, &stop);
  m_rtSampleTime += m_AvgTimePerFrame;
  m_rtPosition += m_AvgTimePerFrame;
  sample->SetSyncPoint(TRUE);
  if (m_bDiscontinuity) {
    sample->SetDiscontinuity(TRUE);
    m_bDiscontinuity = false;
  }
  return S_OK;
}
