// Time formats, key frames and seeking of the AVI splitter.
#include <splitters/avi/avi_splitter.h>

#include <dsutil/ds_util.h>

namespace {

bool IsFrameOrMediaTime(const GUID& format) {
  return format == TIME_FORMAT_MEDIA_TIME || format == TIME_FORMAT_FRAME;
}

// Only the positioning bits are replaced, so other seek options survive: relative (2) with
// seek-to-key-frame (4) is 6 on entry and 5 on return.
DWORD AbsoluteFlags(DWORD flags) {
  return (flags & ~DWORD(AM_SEEKING_PositioningBitsMask)) | AM_SEEKING_AbsolutePositioning;
}

}  // namespace

// Null means either that no file is open or that the file has no video stream, so callers that
// must tell the two apart test m_file first.
AviStreamRecord* CAviSplitterFilter::FirstVideo() {
  if (!m_file) return nullptr;
  for (auto& s : m_file->streams)
    if (s->IsVideo()) return s.get();
  return nullptr;
}

STDMETHODIMP CAviSplitterFilter::IsFormatSupported(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return IsFrameOrMediaTime(*format) ? S_OK : S_FALSE;
}

// The preferred format is whichever one is currently set, not a fixed one.
STDMETHODIMP CAviSplitterFilter::QueryPreferredFormat(GUID* format) {
  return GetTimeFormat(format);
}

STDMETHODIMP CAviSplitterFilter::GetTimeFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = m_timeFormat;
  return S_OK;
}

STDMETHODIMP CAviSplitterFilter::IsUsingTimeFormat(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == m_timeFormat ? S_OK : S_FALSE;
}

// An unsupported format leaves the current one in place. The choice changes the unit of
// GetDuration, GetPositions and ApplySeekRequest, and what a null format means in
// ConvertTimeFormat.
STDMETHODIMP CAviSplitterFilter::SetTimeFormat(const GUID* format) {
  CheckPointer(format, E_POINTER);
  if (!IsFrameOrMediaTime(*format)) return E_FAIL;
  m_timeFormat = *format;
  return S_OK;
}

STDMETHODIMP CAviSplitterFilter::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  if (!m_file) return VFW_E_NOT_CONNECTED;
  // In frame mode the length is the number of chunks in the first video stream, one chunk counting
  // as one frame. It can grow while the index scan adds entries, hence the lock.
  if (m_timeFormat == TIME_FORMAT_FRAME) {
    AviStreamRecord* video = FirstVideo();
    if (!video) return E_UNEXPECTED;
    CAutoLock lock(&AviChunkTableLock());
    *duration = LONGLONG(video->chunks.size());
    return S_OK;
  }
  *duration = m_duration;
  return S_OK;
}

// Reports the end of the file in the current format, not m_segmentStop. Every failure of
// GetDuration becomes E_FAIL, even the not-connected code.
STDMETHODIMP CAviSplitterFilter::GetStopPosition(LONGLONG* stop) {
  CheckPointer(stop, E_POINTER);
  return FAILED(GetDuration(stop)) ? E_FAIL : S_OK;
}

// Frame numbers are chunk indexes of the first video stream, so converting between the two formats
// needs an open file with video. A null format stands for the current one.
STDMETHODIMP CAviSplitterFilter::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                   const GUID* sourceFormat) {
  CheckPointer(target, E_POINTER);
  GUID to = targetFormat ? *targetFormat : m_timeFormat;
  GUID from = sourceFormat ? *sourceFormat : m_timeFormat;
  // Equal formats are settled before the video lookup, so this case works without a file.
  if (to == from) {
    *target = source;
    return S_OK;
  }
  AviStreamRecord* video = FirstVideo();
  if (!video) return E_FAIL;
  CAutoLock lock(&AviChunkTableLock());
  if (from == TIME_FORMAT_MEDIA_TIME && to == TIME_FORMAT_FRAME) {
    *target = LONGLONG(video->ChunkAtTime(source));
    return S_OK;
  }
  // The frame must name an existing chunk: with 300 chunks, 0 to 299 convert and 300 fails. The
  // test for a negative source comes first because the cast to unsigned would turn it into a huge
  // number.
  if (from == TIME_FORMAT_FRAME && to == TIME_FORMAT_MEDIA_TIME && source >= 0 &&
      uint64_t(source) < video->chunks.size()) {
    *target = video->TimeOfChunk(uint64_t(source), video->chunks[size_t(source)].cumulativeSize);
    return S_OK;
  }
  return E_FAIL;
}

// The base's positions are taken as media time and converted in frame mode. Locals hold both
// results until everything has succeeded, so a failure leaves the caller's values untouched, and
// either pointer may be null.
STDMETHODIMP CAviSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop) {
  LONGLONG c = 0, s = 0;
  HRESULT hr = CAviBaseSplitterFilter::GetPositions(&c, &s);
  if (FAILED(hr)) return hr;
  if (m_timeFormat == TIME_FORMAT_FRAME) {
    if (FAILED(ConvertTimeFormat(&c, &TIME_FORMAT_FRAME, c, &TIME_FORMAT_MEDIA_TIME)) ||
        FAILED(ConvertTimeFormat(&s, &TIME_FORMAT_FRAME, s, &TIME_FORMAT_MEDIA_TIME)))
      return E_FAIL;
  }
  if (current) *current = c;
  if (stop) *stop = s;
  return S_OK;
}

// Media time requests go straight to the base. In frame mode the request is first resolved to
// absolute frames, then to media times, which overwrite the caller's *current and *stop before the
// base is called.
HRESULT CAviSplitterFilter::ApplySeekRequest(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                             DWORD stopFlags) {
  // The event is unsignalled exactly while a request is being applied. Setting it in the
  // destructor covers every early return below, so a failed conversion can't leave a waiter
  // blocked.
  struct SeekDone {
    explicit SeekDone(CAMEvent& e) : event(e) { event.Reset(); }
    ~SeekDone() { event.Set(); }
    CAMEvent& event;
  } done(m_seekDone);

  if (m_timeFormat != TIME_FORMAT_FRAME)
    return CAviBaseSplitterFilter::ApplySeekRequest(seeker, current, currentFlags, stop, stopFlags);

  DWORD currentMode = currentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
  // With no value passed or no positioning asked for, there is nothing to move, and the base isn't
  // called.
  if ((!current && !stop) || (currentMode == 0 && stopMode == 0)) return S_OK;

  // These are the origins for relative moves, taken from the present position and segment stop.
  // Each is converted only when its positioning bits are set.
  LONGLONG currentFrame = 0, stopFrame = 0;
  if (currentMode &&
      FAILED(ConvertTimeFormat(&currentFrame, &TIME_FORMAT_FRAME, m_currentTime, &TIME_FORMAT_MEDIA_TIME)))
    return E_FAIL;
  if (stopMode && FAILED(ConvertTimeFormat(&stopFrame, &TIME_FORMAT_FRAME, m_segmentStop, &TIME_FORMAT_MEDIA_TIME)))
    return E_FAIL;

  // The new current frame is worked out before the stop because an incremental stop counts from
  // it. From frame 100, a relative current of 25 gives 125, and an incremental stop of 50 then
  // gives 175, whatever the old stop was.
  LONGLONG newCurrent = currentFrame;
  if (current && currentMode)
    newCurrent = currentMode == AM_SEEKING_AbsolutePositioning ? *current : currentFrame + *current;
  LONGLONG newStop = stopFrame;
  if (stop && stopMode) {
    if (stopMode == AM_SEEKING_AbsolutePositioning)
      newStop = *stop;
    else if (stopMode == AM_SEEKING_RelativePositioning)
      newStop = stopFrame + *stop;
    else
      newStop = newCurrent + *stop;
  }
  // The frames become absolute media times; the base takes them as absolute, so a relative step counts once.
  if (current && currentMode) {
    if (FAILED(ConvertTimeFormat(current, &TIME_FORMAT_MEDIA_TIME, newCurrent, &TIME_FORMAT_FRAME))) return E_FAIL;
    currentFlags = AbsoluteFlags(currentFlags);
  }
  if (stop && stopMode) {
    if (FAILED(ConvertTimeFormat(stop, &TIME_FORMAT_MEDIA_TIME, newStop, &TIME_FORMAT_FRAME))) return E_FAIL;
    stopFlags = AbsoluteFlags(stopFlags);
  }
  return CAviBaseSplitterFilter::ApplySeekRequest(seeker, current, currentFlags, stop, stopFlags);
}

STDMETHODIMP CAviSplitterFilter::CountKeyFrames(UINT* count) {
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  *count = 0;
  // A file without video is not an error: the count stays 0 and the call succeeds.
  if (AviStreamRecord* video = FirstVideo()) {
    CAutoLock lock(&AviChunkTableLock());
    for (auto& c : video->chunks)
      if (c.keyFrame) ++*count;
  }
  return S_OK;
}

// On entry *count is the room in times, on return the number written. With key frames 0, 12 and 24
// and room for two, frame format yields 0 and 12. CountKeyFrames gives the size needed.
STDMETHODIMP CAviSplitterFilter::GetKeyFrameTimes(const GUID* format, REFERENCE_TIME* times, UINT* count) {
  CheckPointer(format, E_POINTER);
  CheckPointer(times, E_POINTER);
  CheckPointer(count, E_POINTER);
  if (!m_file) return E_UNEXPECTED;
  if (!IsFrameOrMediaTime(*format)) return E_INVALIDARG;
  UINT written = 0;
  if (AviStreamRecord* video = FirstVideo()) {
    CAutoLock lock(&AviChunkTableLock());
    for (size_t i = 0; i < video->chunks.size() && written < *count; ++i) {
      if (!video->chunks[i].keyFrame) continue;
      times[written++] =
          *format == TIME_FORMAT_FRAME ? REFERENCE_TIME(i) : video->TimeOfChunk(i, video->chunks[i].cumulativeSize);
    }
  }
  *count = written;
  return S_OK;
}

// Refuses the two mixing renderers when the pin offers video in one of the listed codes; every
// other connection is left to the base.
HRESULT CAviSplitterOutputPin::CheckConnect(IPin* pin) {
  static const DWORD kIndeo[] = {MakeFourCC('I', 'V', '3', '2'), MakeFourCC('I', 'V', '3', '1'),
                                 MakeFourCC('I', 'F', '0', '9')};
  for (const CMediaType& mt : OfferedTypes()) {
    if (mt.majortype != MEDIATYPE_Video) continue;
    for (DWORD code : kIndeo) {
      // A video subtype made from a four-character code carries the code in its first field and a
      // fixed tail after it, so 'IV32' becomes 0x32335649 followed by that tail.
      GUID subtype = {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
      if (mt.subtype != subtype) continue;
      CLSID clsid = GetFilterClsid(GetPinFilter(pin));
      if (clsid == CLSID_VideoMixingRenderer || clsid == CLSID_OverlayMixer) return E_FAIL;
    }
  }
  return CAviBaseSplitterOutputPin::CheckConnect(pin);
}
