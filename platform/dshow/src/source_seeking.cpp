/*
 * Answers IMediaSeeking for a source by keeping its start, stop, duration and rate, with media
 * time as the sole format. Getters copy the values under the lock supplied by the constructor's
 * caller. Setters store new values under that lock, let go of it, and then call ChangeStart,
 * ChangeStop or ChangeRate, through which a derived class acts on the change.
 */
#include <dshow_base/source_seeking.h>

// The lock is borrowed, so it must outlive this object. The capabilities leave out reading the
// current position, in keeping with GetCurrentPosition, which returns E_NOTIMPL.
CSourceSeeking::CSourceSeeking(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock)
    : CUnknown(name, outer, phr),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(lock) {}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* format) {
  CheckPointer(format, E_POINTER);
  // An unsupported format is a plain "no" here, S_FALSE, whereas SetTimeFormat treats it as an
  // error.
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* format) {
  CheckPointer(format, E_POINTER);
  // Nothing is stored, since media time is the one format that can be in use.
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  CAutoLock lock(m_pLock);
  *duration = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* stop) {
  CheckPointer(stop, E_POINTER);
  CAutoLock lock(m_pLock);
  *stop = m_rtStop;
  return S_OK;
}

// The source does not know what has been played; a renderer does.
STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG*) {
  return E_NOTIMPL;
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* capabilities) {
  CheckPointer(capabilities, E_POINTER);
  *capabilities = m_dwSeekingCaps;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* capabilities) {
  CheckPointer(capabilities, E_POINTER);
  DWORD asked = *capabilities;
  *capabilities &= m_dwSeekingCaps;
  // With the constructor's capabilities, asking for absolute seeking alone gives S_OK. Asking for
  // absolute seeking and the current position leaves just the first bit, so S_FALSE. Asking for
  // the current position alone leaves 0, so E_FAIL.
  if (*capabilities == asked) return S_OK;
  return *capabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                               const GUID* sourceFormat) {
  CheckPointer(target, E_POINTER);
  // A null format stands for the current one, which is media time, so the conversion is a plain
  // copy.
  bool targetMedia = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
  bool sourceMedia = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (targetMedia && sourceMedia) {
    *target = source;
    return S_OK;
  }
  return E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  // The mask strips modifiers such as AM_SEEKING_ReturnTime. Zero then means "leave this position
  // alone", and in that case a null pointer is accepted.
  DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
  if (currentPositioning && !current) return E_INVALIDARG;
  if (stopPositioning && !stop) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    REFERENCE_TIME start = m_rtStart;
    if (currentPositioning == AM_SEEKING_AbsolutePositioning)
      start = *current;
    else if (currentPositioning == AM_SEEKING_RelativePositioning ||
             currentPositioning == AM_SEEKING_IncrementalPositioning)
      start += *current;

    // An incremental stop counts from the new start, a relative one from the old stop. With start
    // 10 and stop 50, seeking to absolute 20 with a stop value of 5 gives 25 if incremental and 55
    // if relative. For the start, both kinds add to the old start.
    REFERENCE_TIME end = m_rtStop;
    if (stopPositioning == AM_SEEKING_AbsolutePositioning)
      end = *stop;
    else if (stopPositioning == AM_SEEKING_IncrementalPositioning)
      end = start + *stop;
    else if (stopPositioning == AM_SEEKING_RelativePositioning)
      end += *stop;

    // Both results are worked out before either is stored. With AM_SEEKING_ReturnTime the caller's
    // offset is replaced by the resulting absolute time.
    if (currentPositioning) {
      m_rtStart = start;
      if (currentFlags & AM_SEEKING_ReturnTime) *current = start;
    }
    if (stopPositioning) {
      m_rtStop = end;
      if (stopFlags & AM_SEEKING_ReturnTime) *stop = end;
    }
  }
  // The hooks run after this method has let go of the lock, so one that waits for a worker thread
  // needing the same lock is not held up by it. ChangeStop is skipped if ChangeStart fails.
  HRESULT hr = S_OK;
  if (currentPositioning) hr = ChangeStart();
  if (stopPositioning && SUCCEEDED(hr)) hr = ChangeStop();
  return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  CAutoLock lock(m_pLock);
  // Either pointer may be null when the caller wants just one of the values.
  if (current) *current = m_rtStart;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(m_pLock);
  // The whole stream counts as available, from 0 to the duration.
  if (earliest) *earliest = 0;
  if (latest) *latest = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double rate) {
  {
    CAutoLock lock(m_pLock);
    m_dRateSeeking = rate;
  }
  // The rate is stored first so that ChangeRate can read the new value.
  return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* rate) {
  CheckPointer(rate, E_POINTER);
  CAutoLock lock(m_pLock);
  *rate = m_dRateSeeking;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* preroll) {
  CheckPointer(preroll, E_POINTER);
  *preroll = 0;
  return S_OK;
}
