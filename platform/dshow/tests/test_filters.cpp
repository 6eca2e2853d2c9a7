/*
 * Implements small filters whose output can be predicted byte for byte, on top of the base classes
 * under test. TestStream writes the frame number into each sample on its worker thread, the
 * transforms change the bytes in a known way, and TestSink records what reaches it. ManualSource
 * has no worker and delivers when the test calls it. Positions are shared between seeking calls
 * and the worker under m_seekLock. The sink's record has a lock of its own, and tests receive
 * copies of it.
 */
#include "test_filters.h"

#include <cstring>

namespace testfilters {

// The ids differ in their last byte, so a further filter needs a value that is not taken yet.
const CLSID CLSID_TestSource = {0x5d3a0a01, 0x1b2c, 0x4d3e, {0x9f, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01}};
const CLSID CLSID_TestSink = {0x5d3a0a01, 0x1b2c, 0x4d3e, {0x9f, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02}};
const CLSID CLSID_TestInvert = {0x5d3a0a01, 0x1b2c, 0x4d3e, {0x9f, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03}};
const CLSID CLSID_TestInPlace = {0x5d3a0a01, 0x1b2c, 0x4d3e, {0x9f, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x04}};
const CLSID CLSID_ManualSource = {0x5d3a0a01, 0x1b2c, 0x4d3e, {0x9f, 0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x05}};

CMediaType VideoType(int width, int height) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_RGB32);
  type.SetFormatType(&FORMAT_VideoInfo);
  type.SetSampleSize(kFrameBytes);
  type.SetTemporalCompression(FALSE);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // Clears the fields that are not set below. Types are compared by their format bytes, so
  // leftovers in the block would make two equal types differ.
  memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = kFrameTime;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 32;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = kFrameBytes;
  return type;
}

namespace {
// The length check lets later code, such as TestSink::SetMediaType, read the block as a
// VIDEOINFOHEADER. Width and height are not looked at, so a type of another size passes.
bool IsTestVideo(const CMediaType* type) {
  return *type->Type() == MEDIATYPE_Video && *type->Subtype() == MEDIASUBTYPE_RGB32 &&
         *type->FormatType() == FORMAT_VideoInfo && type->FormatLength() >= sizeof(VIDEOINFOHEADER);
}
}  // namespace

// ---- source

TestStream::TestStream(HRESULT* phr, CSource* filter, int frames)
    : CSourceStream(L"Test stream", phr, filter, L"Out"),
      CSourceSeeking(L"Test seeking", static_cast<IPin*>(this), phr, &m_seekLock),
      m_frames(frames) {
  m_rtDuration = m_rtStop = frames * kFrameTime;
}

STDMETHODIMP TestStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Both bases answer interface queries, but just the seeking base knows this interface, so the
  // query is routed by hand.
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP TestStream::IsFormatSupported(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == TIME_FORMAT_FRAME ? S_OK : CSourceSeeking::IsFormatSupported(format);
}

STDMETHODIMP TestStream::SetTimeFormat(const GUID* format) {
  CheckPointer(format, E_POINTER);
  // An unsupported format leaves the current one in place.
  if (IsFormatSupported(format) != S_OK) return E_INVALIDARG;
  // Affects the reported format and the default in ConvertTimeFormat; the stored positions do not
  // change.
  m_framesFormat = *format == TIME_FORMAT_FRAME;
  return S_OK;
}

STDMETHODIMP TestStream::GetTimeFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = m_framesFormat ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP TestStream::IsUsingTimeFormat(const GUID* format) {
  GUID current;
  GetTimeFormat(&current);
  return format && *format == current ? S_OK : S_FALSE;
}

// Only the conversion is in frames; the other positions stay in media time.
STDMETHODIMP TestStream::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                           const GUID* sourceFormat) {
  CheckPointer(target, E_POINTER);
  GUID current;
  GetTimeFormat(&current);
  // A null format stands for the current one. The conversion goes through media time, and the
  // division drops a started frame: 1.5 * kFrameTime becomes frame 1.
  bool toFrames = (targetFormat ? *targetFormat : current) == TIME_FORMAT_FRAME;
  bool fromFrames = (sourceFormat ? *sourceFormat : current) == TIME_FORMAT_FRAME;
  LONGLONG media = fromFrames ? source * kFrameTime : source;
  *target = toFrames ? media / kFrameTime : media;
  return S_OK;
}

HRESULT TestStream::GetMediaType(CMediaType* type) {
  *type = VideoType();
  return S_OK;
}

HRESULT TestStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // The worker blocks once three samples are held downstream, which the source stream test counts
  // on.
  request->cBuffers = 3;
  request->cbBuffer = kFrameBytes;
  // The allocator refuses an alignment of 0.
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual;
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant something other than what was asked. With a smaller buffer, the memset
  // in FillBuffer would run past its end.
  return actual.cbBuffer < kFrameBytes ? E_FAIL : S_OK;
}

// Runs on the new worker before it streams, so a seek made while stopped takes effect here. A
// start inside a frame is rounded down to that frame.
HRESULT TestStream::OnThreadCreate() {
  CAutoLock lock(&m_seekLock);
  m_next = m_segmentFirst = int(m_rtStart / kFrameTime);
  return S_OK;
}

HRESULT TestStream::OnThreadDestroy() {
  // The counter belongs to the test and must outlive the worker; it is changed atomically because
  // another thread reads it.
  if (m_threadEnds) InterlockedIncrement(m_threadEnds);
  return S_OK;
}

HRESULT TestStream::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags) {
  // Counts failed requests as well, so a worker that keeps asking a decommitted allocator gives
  // itself away.
  InterlockedIncrement(&m_deliveryRequests);
  return CSourceStream::GetDeliveryBuffer(sample, start, stop, flags);
}

HRESULT TestStream::OnThreadStartPlay() {
  REFERENCE_TIME start, stop;
  double rate;
  {
    // The values are copied under the lock, which is then released, so that it is not held during
    // the call into the filters downstream.
    CAutoLock lock(&m_seekLock);
    start = m_rtStart;
    stop = m_rtStop;
    rate = m_dRateSeeking;
    m_discontinuity = true;
  }
  return DeliverNewSegment(start, stop, rate);
}

HRESULT TestStream::FillBuffer(IMediaSample* sample) {
  CAutoLock lock(&m_seekLock);
  REFERENCE_TIME stopTime = m_rtStop < m_rtDuration ? m_rtStop : m_rtDuration;
  // S_FALSE tells the base class that the stream is over. It comes at the stop position or at the
  // last frame, whichever is first.
  if (m_next >= m_frames || m_next * kFrameTime >= stopTime) return S_FALSE;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Just the low 8 bits fit, so frame 300 is filled with 44.
  memset(data, m_next & 0xFF, kFrameBytes);
  sample->SetActualDataLength(kFrameBytes);
  // Stamps count from the segment's first frame and shrink with the rate. From frame 1500 at rate
  // 2, frame 1504 runs from 2 to 2.5 * kFrameTime. One frame's stop uses the same formula as the
  // next one's start, so no gap arises.
  REFERENCE_TIME start = REFERENCE_TIME((m_next - m_segmentFirst) * kFrameTime / m_dRateSeeking);
  REFERENCE_TIME stop = REFERENCE_TIME((m_next - m_segmentFirst + 1) * kFrameTime / m_dRateSeeking);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(m_discontinuity);
  // Just the first sample after a start of play carries the mark.
  m_discontinuity = false;
  ++m_next;
  return S_OK;
}

HRESULT TestStream::ChangeStart() {
  {
    // Released again before the flush and the stop: FillBuffer takes this lock on the worker, and
    // Stop waits for the worker, so holding it would deadlock.
    CAutoLock lock(&m_seekLock);
    m_next = m_segmentFirst = int(m_rtStart / kFrameTime);
  }
  // Without a worker there is nothing to restart, and OnThreadCreate will read the position later.
  if (CAMThread::ThreadExists()) {
    // Restart delivery at the new position.
    DeliverBeginFlush();
    // The flush has to begin first, since it frees a worker that is blocked in a delivery and
    // could not answer the stop. It ends after the worker has halted, and Run then opens a new
    // segment.
    Stop();
    DeliverEndFlush();
    Run();
  }
  return S_OK;
}

TestSource::TestSource(LPUNKNOWN outer, HRESULT* phr, int frames)
    : CSource(L"Test source", outer, CLSID_TestSource, phr) {
  // The base constructor adds the pin to the filter, so the pointer need not be kept.
  new TestStream(phr, this, frames);  // owned by the filter
}

// ---- manual source

ManualSource::ManualSource(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(L"Manual source", outer, &m_lock, CLSID_ManualSource, phr), m_pin(this, phr) {}

// Sends one sample on the caller's thread. It can block for a free buffer or inside the receiving
// filter, so tests with a running renderer call it from a thread of their own.
HRESULT ManualSource::Deliver(REFERENCE_TIME start, REFERENCE_TIME stop, const CMediaType* type) {
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The first byte is the frame number derived from the start time, and the sample is declared one
  // byte long because nothing else is written.
  data[0] = BYTE(start / kFrameTime);
  sample->SetActualDataLength(1);
  sample->SetTime(&start, &stop);
  if (type) sample->SetMediaType(const_cast<CMediaType*>(type));
  hr = m_pin.Deliver(sample);
  // Gives up this method's reference even when the delivery failed. With two buffers, samples kept
  // here would soon block the next call.
  sample->Release();
  return hr;
}

std::vector<Quality> ManualSource::QualityMessages() {
  // Notify may append from another thread, so the list is copied under the lock.
  CAutoLock lock(&m_qualityLock);
  return m_quality;
}

ManualSource::Pin::Pin(ManualSource* source, HRESULT* phr)
    : CBaseOutputPin(L"Manual source pin", source, &source->m_lock, phr, L"Out"), m_source(source) {}

HRESULT ManualSource::Pin::CheckMediaType(const CMediaType* type) {
  return IsTestVideo(type) ? S_OK : E_FAIL;
}

HRESULT ManualSource::Pin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  // Position 0 is the one type on offer; this success code ends the enumeration.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = VideoType();
  return S_OK;
}

HRESULT ManualSource::Pin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 2;
  request->cbBuffer = kFrameBytes;
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual;
  return allocator->SetProperties(request, &actual);
}

STDMETHODIMP ManualSource::Pin::Notify(IBaseFilter*, Quality q) {
  CAutoLock lock(&m_source->m_qualityLock);
  m_source->m_quality.push_back(q);
  return S_OK;
}

// ---- sink

TestSink::TestSink(LPUNKNOWN outer, HRESULT* phr) : CBaseRenderer(CLSID_TestSink, L"Test sink", outer, phr) {}

std::vector<ReceivedSample> TestSink::Samples() {
  CAutoLock lock(&m_recordLock);
  return m_samples;
}

int TestSink::FlushCount() {
  CAutoLock lock(&m_recordLock);
  return m_flushes;
}

HRESULT TestSink::CheckMediaType(const CMediaType* type) {
  return IsTestVideo(type) ? S_OK : E_FAIL;
}

HRESULT TestSink::DoRenderSample(IMediaSample* sample) {
  ReceivedSample r = {};
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // An empty sample is recorded as 0, so its buffer is not read.
  r.firstByte = sample->GetActualDataLength() > 0 ? data[0] : 0;
  sample->GetTime(&r.start, &r.stop);
  r.discontinuity = sample->IsDiscontinuity() == S_OK;
  // Taken after the sample has been read, so the lock covers just the record.
  CAutoLock lock(&m_recordLock);
  m_samples.push_back(r);
  return S_OK;
}

HRESULT TestSink::BeginFlush() {
  {
    CAutoLock lock(&m_recordLock);
    ++m_flushes;
    // After a seek the record holds frames from the new position, which is what the graph tests
    // compare.
    m_samples.clear();
  }
  return CBaseRenderer::BeginFlush();
}

HRESULT TestSink::ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // The base class may decide here to skip a late sample; tests of dropping switch this on.
  if (m_dropLate) return CBaseRenderer::ShouldDrawSampleNow(sample, start, end);
  // S_FALSE makes the renderer wait for the sample's time, and S_OK draws at once if there are no
  // times to wait for. Lateness is not judged, so a slow machine loses no frames and exact counts
  // hold.
  return FAILED(GetSampleTimes(sample, start, end)) ? S_OK : S_FALSE;
}

LONG TestSink::TypeWidth() {
  CAutoLock lock(&m_recordLock);
  return m_typeWidth;
}

int TestSink::TypeChanges() {
  CAutoLock lock(&m_recordLock);
  return m_typeChanges;
}

HRESULT TestSink::SetMediaType(const CMediaType* type) {
  CAutoLock lock(&m_recordLock);
  m_typeWidth = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format())->bmiHeader.biWidth;
  // The connection counts as the first change, so a new type carried on a sample makes it two.
  ++m_typeChanges;
  return S_OK;
}

HRESULT TestSink::EndOfStream() {
  // Signals before the sleep, so the test can act while this thread is still inside the call.
  if (m_eosEntered) SetEvent(m_eosEntered);
  if (m_eosDelay) Sleep(m_eosDelay);
  return CBaseRenderer::EndOfStream();
}

// ---- transforms

TestInvert::TestInvert(LPUNKNOWN outer, HRESULT*) : CTransformFilter(L"Test invert", outer, CLSID_TestInvert) {}

HRESULT TestInvert::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  in->GetPointer(&from);
  out->GetPointer(&to);
  LONG length = in->GetActualDataLength();
  // Checked before the first write, as the two samples come from different allocators.
  if (length > out->GetSize()) return E_FAIL;
  // Frame 3, filled with 3, leaves as 252.
  for (LONG i = 0; i < length; ++i) to[i] = BYTE(~from[i]);
  out->SetActualDataLength(length);
  return S_OK;
}

HRESULT TestInvert::CheckInputType(const CMediaType* in) {
  return IsTestVideo(in) ? S_OK : E_FAIL;
}

HRESULT TestInvert::CheckTransform(const CMediaType* in, const CMediaType* out) {
  // The bytes change but not the layout, so the output type has to equal the input type.
  return IsTestVideo(in) && *in == *out ? S_OK : E_FAIL;
}

HRESULT TestInvert::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 2;
  request->cbBuffer = kFrameBytes;
  if (request->cbAlign < 1) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual;
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < kFrameBytes ? E_FAIL : S_OK;
}

HRESULT TestInvert::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = m_pInput->CurrentMediaType();
  return S_OK;
}

TestInPlace::TestInPlace(LPUNKNOWN outer, HRESULT* phr)
    : CTransInPlaceFilter(L"Test in place", outer, CLSID_TestInPlace, phr) {}

HRESULT TestInPlace::CheckInputType(const CMediaType* in) {
  return IsTestVideo(in) ? S_OK : E_FAIL;
}

HRESULT TestInPlace::Transform(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Just the first byte changes, and it wraps from 255 to 0. That is enough for the test to see
  // that the sample passed through here.
  if (sample->GetActualDataLength() > 0) data[0] = BYTE(data[0] + 1);
  return S_OK;
}

}  // namespace testfilters
