// Seeking, open progress, markers and queue statistics of the splitter filter.
#include <splitters/base/splitter_filter.h>

#include <algorithm>

namespace {
// AM_SEEKING_CanGetCurrentPos is left out, in keeping with GetCurrentPosition, which returns
// E_NOTIMPL.
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}  // namespace

STDMETHODIMP CBaseSplitterFilter::GetCapabilities(DWORD* capabilities) {
  CheckPointer(capabilities, E_POINTER);
  *capabilities = kCapabilities;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::CheckCapabilities(DWORD* capabilities) {
  CheckPointer(capabilities, E_POINTER);
  if (*capabilities == 0) return S_OK;
  if ((*capabilities & kCapabilities) == 0) return E_FAIL;
  return *capabilities == kCapabilities ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseSplitterFilter::IsFormatSupported(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseSplitterFilter::QueryPreferredFormat(GUID* format) {
  return GetTimeFormat(format);
}

STDMETHODIMP CBaseSplitterFilter::GetTimeFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::IsUsingTimeFormat(const GUID* format) {
  return IsFormatSupported(format);
}

// The S_FALSE for another format and the E_POINTER for null both become E_INVALIDARG here.
STDMETHODIMP CBaseSplitterFilter::SetTimeFormat(const GUID* format) {
  return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CBaseSplitterFilter::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  *duration = m_duration;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetStopPosition(LONGLONG* stop) {
  return GetDuration(stop);
}

STDMETHODIMP CBaseSplitterFilter::GetCurrentPosition(LONGLONG*) {
  return E_NOTIMPL;
}

STDMETHODIMP CBaseSplitterFilter::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) {
  return E_NOTIMPL;
}

STDMETHODIMP CBaseSplitterFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  return ApplySeekRequest(static_cast<IMediaSeeking*>(this), current, currentFlags, stop, stopFlags);
}

STDMETHODIMP CBaseSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) *current = m_currentTime;
  if (stop) *stop = m_segmentStop;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  CheckPointer(latest, E_POINTER);
  return GetDuration(latest);
}

STDMETHODIMP CBaseSplitterFilter::SetRate(double rate) {
  // Written as a negation so that NaN is refused as well, along with zero and negative rates. The
  // output pins ask for the rate with each timed packet, so a new one takes effect without a seek.
  if (!(rate > 0)) return E_INVALIDARG;
  m_rate = rate;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetRate(double* rate) {
  CheckPointer(rate, E_POINTER);
  *rate = m_rate;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetPreroll(LONGLONG* preroll) {
  CheckPointer(preroll, E_POINTER);
  *preroll = 0;
  return S_OK;
}

// Works out the requested range, drops requests that change nothing or repeat a seek already made,
// and then restarts reading at the new place. The filter lock is held throughout, so seeks
// arriving from several pins are handled one after another.
HRESULT CBaseSplitterFilter::ApplySeekRequest(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                              DWORD stopFlags) {
  CAutoLock lock(this);
  DWORD currentMode = currentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
  if ((!current && !stop) || (currentMode == 0 && stopMode == 0)) return S_OK;

  REFERENCE_TIME newCurrent = m_currentTime;
  if (current) {
    if (currentMode == AM_SEEKING_AbsolutePositioning)
      newCurrent = *current;
    else if (currentMode != AM_SEEKING_NoPositioning)
      newCurrent += *current;
  }
  // A relative stop counts from the old stop, an incremental one from the new start. With the
  // current time at 50,000,000, a relative start of 10,000,000 gives 60,000,000, and an
  // incremental stop of 20,000,000 then gives 80,000,000.
  REFERENCE_TIME newStop = m_segmentStop;
  if (stop) {
    if (stopMode == AM_SEEKING_AbsolutePositioning)
      newStop = *stop;
    else if (stopMode == AM_SEEKING_RelativePositioning)
      newStop += *stop;
    else if (stopMode == AM_SEEKING_IncrementalPositioning)
      newStop = newCurrent + *stop;
  }

  if (newCurrent == m_currentTime && newStop == m_segmentStop) return S_OK;
  // One seek can arrive once through each output pin. If pin A asks for a range, it is carried
  // out; when pin B asks for the same range, B is only noted down. If A asks for it again after
  // playback has moved on, A is already in the list, so this is a new seek and runs.
  if (newCurrent == m_lastSeekStart && newStop == m_lastSeekStop &&
      std::find(m_lastSeekers.begin(), m_lastSeekers.end(), seeker) == m_lastSeekers.end()) {
    m_lastSeekers.push_back(seeker);
    return S_OK;
  }
  m_lastSeekStart = newCurrent;
  m_lastSeekStop = newStop;
  m_lastSeekers.assign(1, seeker);
  m_currentTime = newCurrent;
  m_requestedStart = newCurrent;
  m_requestedStop = newStop;

  if (ThreadExists()) {
    // The flush has to begin before the command is posted: it releases a demultiplexing thread
    // held in EnqueuePacket, which can then take the command. Ending the flush afterwards lets the
    // pins accept packets again. Without a running thread, only the requested range is stored.
    BeginFlushOutputs();
    PostCommand(Seek);
    EndFlushOutputs();
  }
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::QueryProgress(LONGLONG* total, LONGLONG* current) {
  CheckPointer(total, E_POINTER);
  CheckPointer(current, E_POINTER);
  *total = 100;
  *current = m_openProgress;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::AbortOperation() {
  // Only raises a flag; the call does not wait for the operation to end.
  m_abort = true;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::get_ExSeekCapabilities(long* capabilities) {
  CheckPointer(capabilities, E_POINTER);
  *capabilities = AM_EXSEEK_CANSEEK | (GetChapterCount() > 0 ? AM_EXSEEK_MARKERSEEK : 0);
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::get_MarkerCount(long* count) {
  CheckPointer(count, E_POINTER);
  *count = long(GetChapterCount());
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::get_CurrentMarker(long* marker) {
  CheckPointer(marker, E_POINTER);
  // Works on a copy because FindChapter receives the address. Its index counts from 0 and markers
  // count from 1, so chapter 0 is marker 1.
  REFERENCE_TIME t = m_currentTime;
  long index = FindChapter(&t, nullptr);
  if (index < 0) return E_FAIL;
  *marker = index + 1;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetMarkerTime(long marker, double* seconds) {
  CheckPointer(seconds, E_POINTER);
  REFERENCE_TIME t = 0;
  // The lower bound is tested before the conversion to DWORD, where marker 0 would turn into a
  // huge index. A chapter at 15,000,000 is reported as 1.5 seconds.
  if (marker < 1 || FAILED(GetChapter(DWORD(marker - 1), &t, nullptr))) return E_FAIL;
  *seconds = double(t) / 10000000;
  return S_OK;
}

STDMETHODIMP CBaseSplitterFilter::GetMarkerName(long marker, BSTR* name) {
  if (marker < 1) return E_INVALIDARG;
  return GetChapter(DWORD(marker - 1), nullptr, name);
}

int STDMETHODCALLTYPE CBaseSplitterFilter::GetQueueCount() {
  CAutoLock lock(this);
  return int(m_outputs.size());
}

HRESULT STDMETHODCALLTYPE CBaseSplitterFilter::GetQueueStatus(int index, int* packets, int* bytes) {
  CAutoLock lock(this);
  // The list may have changed since the caller asked for the count, so the index is checked under
  // the same lock that covers its use.
  if (index < 0 || size_t(index) >= m_outputs.size()) return E_INVALIDARG;
  CBaseSplitterOutputPin* pin = m_outputs[index].get();
  if (packets) *packets = int(pin->QueuedPacketCount());
  if (bytes) *bytes = pin->QueuedByteCount();
  // S_FALSE marks an unconnected pin; the figures have been filled in all the same.
  return pin->IsConnected() ? S_OK : S_FALSE;
}
