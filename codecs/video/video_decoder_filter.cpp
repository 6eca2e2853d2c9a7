/*
 * Turns compressed video samples into pictures in the output pin's layout. ProcessInputSample
 * feeds packets to the decode session, which hands finished pictures to DeliverPicture through a
 * callback; the downstream result travels back in m_deliveryResult. The session opens when the
 * input connects, and a change of input type only marks it for reopening at the next packet.
 * Flushing, stopping, disconnecting and draining take m_receiveLock before they touch the session,
 * while SizeLock() guards the aspect ratio and rotation that decoding shares with type
 * negotiation.
 */
#include <codecs/video/video_decoder_filter.h>

#include "video_media_types.h"

#include <codecs/video/video_filters.h>
#include <dsutil/ds_util.h>
#include <dsutil/video_rotation.h>

#include <dvdmedia.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

const CLSID CLSID_OrvalonVideoDecoder = {0xF044DBBE, 0xC232, 0x4251, {0x8A, 0x0B, 0x33, 0x1E, 0x97, 0x85, 0x04, 0x10}};

namespace {

// Lateness (100 ns) from which the decoder also stops showing pictures that are not key pictures.
constexpr REFERENCE_TIME kVeryLate = 5000000;

// Sources whose sample times are in decode order (AVI keeps no presentation times): our AVI
// splitter and source, and the system's AVI splitter.
const CLSID kDecodeOrderSources[] = {
    {0x9736D831, 0x9D6C, 0x4E72, {0xB6, 0xE7, 0x56, 0x0E, 0xF9, 0x18, 0x10, 0x01}},
    {0xCEA8DEFF, 0x0AF7, 0x4DB9, {0x9A, 0x38, 0xFB, 0x3C, 0x3A, 0xEF, 0xC0, 0xDE}},
    {0x1B544C20, 0xFD0B, 0x11CE, {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}},
};

// AM_SAMPLE2_PROPERTIES type flags of video samples (not in the platform's headers).
constexpr DWORD kVideoFlagField1First = 0x0004;
constexpr DWORD kVideoFlagWeave = 0x0008;

}  // namespace

CVideoDecoderFilter::CVideoDecoderFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseVideoFilter(L"OrvalonPlayer Video Decoder", outer, phr, CLSID_OrvalonVideoDecoder) {}

CVideoDecoderFilter::~CVideoDecoderFilter() = default;

HRESULT CVideoDecoderFilter::CheckInputType(const CMediaType* type) {
  VideoStreamFormat format;
  // A subtype in the layout table is uncompressed and refused here, even though
  // DescribeVideoStream can describe it too.
  if (!type || !DescribeVideoStream(*type, format) || FindLayoutRow(type->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  // The product is taken in 64 bits, so that two large sides cannot wrap round to a small number.
  if (format.width > kMaxPictureSide || format.height > kMaxPictureSide ||
      int64_t(format.width) * format.height > kMaxPicturePixels)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return FindVideoCodec(format.fourcc) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoDecoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  // Sizes are not compared here; DeliverPicture checks the agreed geometry against the picture
  // before it writes.
  if (FAILED(CheckInputType(in)) || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  for (size_t i = 0; i < kDecoderOutputRowCount; ++i)
    if (kDecoderOutputRows[i].subtype == out->subtype) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

DWORD CVideoDecoderFilter::InterlaceFlags() const {
  // Each sample then says whether its picture is a frame or two fields.
  return m_interlaceCapable ? AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave : 0;
}

// Positions go in pairs: position / 2 picks the layout, an even position gives it as
// VIDEOINFOHEADER2 and an odd one as VIDEOINFOHEADER. For a width of 854 three layouts are left
// (NV12, YUY2, RGB32), so position 5 is RGB32 with the plain header and position 6 ends the list.
HRESULT CVideoDecoderFilter::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  CAutoLock lock(SizeLock());
  const VideoLayoutRow* row = DecoderOutputRowFor(size_t(position / 2), m_width);
  if (!row) return VFW_S_NO_MORE_ITEMS;
  VideoStreamFormat format;
  DescribeVideoStream(m_pInput->CurrentMediaType(), format);
  BuildVideoType(*type, *row, m_width, m_height, m_aspectX, m_aspectY, format.frameDuration, InterlaceFlags(),
                 position % 2 == 0);
  return S_OK;
}

HRESULT CVideoDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  HRESULT hr = CBaseVideoFilter::SetMediaType(direction, type);
  if (direction == PINDIR_INPUT) {
    // The session is not replaced here: the next ProcessInputSample sees the mark and opens one
    // from the input pin's current type.
    m_reopen = true;
    VideoStreamFormat format;
    const VideoCodecRow* row = DescribeVideoStream(*type, format) ? FindVideoCodec(format.fourcc) : nullptr;
    m_interlaceCapable = row && row->mayInterlace;
  }
  return hr;
}

// Replaces the session with one for the current input type. On failure there is no session and
// m_reopen keeps its value, so a mark set by a type change makes the next packet try again.
bool CVideoDecoderFilter::OpenSession() {
  VideoStreamFormat format;
  m_session.reset();
  if (!DescribeVideoStream(m_pInput->CurrentMediaType(), format)) return false;
  // Only the filter connected directly to the input is looked at, and one match in the list is
  // enough to set the flag.
  if (IPin* upstream = m_pInput->GetConnected()) {
    const CLSID source = GetPinFilterClsid(upstream);
    for (const CLSID& clsid : kDecodeOrderSources) format.decodeOrderTimes |= source == clsid;
  }
  auto session = std::make_unique<VideoDecodeSession>();
  if (!session->Open(format, m_options)) return false;
  // Handed over only once it is open, so a non-null m_session is one whose Open succeeded.
  m_session = std::move(session);
  m_reopen = false;
  return true;
}

HRESULT CVideoDecoderFilter::CheckConnect(PIN_DIRECTION direction, IPin* pin) {
  // Before the input type is set, whose sizes the turn swaps.
  if (direction == PINDIR_INPUT) {
    CAutoLock lock(SizeLock());
    // Read again at each attempt to connect the input, so the turn of an earlier source does not
    // linger.
    m_rotation = ReadPinVideoRotation(pin);
  }
  return CBaseVideoFilter::CheckConnect(direction, pin);
}

// A quarter turn swaps the sides and the aspect ratio: 1920x1080 at 16:9 becomes 1080x1920 at
// 9:16. A turn of 180 keeps both. Reads m_rotation, so DeliverPicture calls it under SizeLock().
void CVideoDecoderFilter::AdjustOutputSize(int& width, int& height, int& aspectX, int& aspectY) {
  if (m_rotation != 90 && m_rotation != 270) return;
  std::swap(width, height);
  std::swap(aspectX, aspectY);
}

HRESULT CVideoDecoderFilter::CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) {
  if (direction != PINDIR_INPUT) return S_OK;
  // The decoder opens here, so that a stream it cannot take goes to another filter.
  try {
    CAutoLock lock(&m_receiveLock);
    return OpenSession() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  } catch (const std::exception&) {
    // Exceptions must not leave a method called through COM interfaces, so they become a failure
    // code.
    return E_OUTOFMEMORY;
  }
}

HRESULT CVideoDecoderFilter::BreakConnect(PIN_DIRECTION direction) {
  if (direction == PINDIR_INPUT) {
    CAutoLock lock(&m_receiveLock);
    m_session.reset();
    m_reopen = true;
  }
  return S_OK;
}

HRESULT CVideoDecoderFilter::StartStreaming() {
  // Lateness reported in an earlier run must not drop the first pictures of this one.
  m_late = m_veryLate = false;
  return S_OK;
}

HRESULT CVideoDecoderFilter::StopStreaming() {
  CAutoLock lock(&m_receiveLock);
  // The session is emptied but stays open, so the next run can go on with it.
  if (m_session) m_session->Flush();
  return S_OK;
}

// Pictures the decoder still holds are delivered first, and only then does the end of the stream
// go on. An exception while draining loses those pictures but not the end notice, without which
// downstream would wait on.
HRESULT CVideoDecoderFilter::EndOfStream() {
  {
    CAutoLock lock(&m_receiveLock);
    try {
      if (m_session) m_session->Drain([this](const VideoPicture& p) { return DeliverPicture(p); });
    } catch (const std::exception&) {
    }
  }
  return CBaseVideoFilter::EndOfStream();
}

HRESULT CVideoDecoderFilter::EndFlush() {
  {
    // Pictures decoded before the flush must not come out after it.
    CAutoLock lock(&m_receiveLock);
    if (m_session) m_session->Flush();
  }
  return CBaseVideoFilter::EndFlush();
}

HRESULT CVideoDecoderFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // The lateness was measured against the old segment's times and says nothing about the new one.
  m_late = m_veryLate = false;
  return CBaseVideoFilter::NewSegment(start, stop, rate);
}

// Lateness works in two steps. A report of 200000 (20 ms) sets only m_late, which lets the session
// skip pictures no other depends on; 6000000 (0.6 s) also sets m_veryLate, and DeliverPicture then
// drops all but key pictures.
HRESULT CVideoDecoderFilter::AlterQuality(Quality q) {
  m_late = q.Late > 0;
  m_veryLate = q.Late > kVeryLate;
  return S_OK;
}

// Packets that are empty, unreadable or fail to decode still return S_OK, so that one bad packet
// does not end the stream. Other results come only from delivery downstream.
HRESULT CVideoDecoderFilter::ProcessInputSample(IMediaSample* sample) {
  try {
    if (m_reopen && !OpenSession()) return S_OK;  // a type the decoder refuses mid-stream: nothing to show
    if (!m_session) return S_OK;
    BYTE* data = nullptr;
    const long length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) return S_OK;
    REFERENCE_TIME start = VideoPicture::kNoTime, stop = VideoPicture::kNoTime;
    const HRESULT timed = sample->GetTime(&start, &stop);
    // Without a stop time GetTime still fills in a made-up one, which must not pass for the
    // picture's end.
    if (FAILED(timed)) start = stop = VideoPicture::kNoTime;
    else if (timed == VFW_S_NO_STOP_TIME) stop = VideoPicture::kNoTime;
    m_session->SetSkipNonReference(m_late.load());
    // Cleared for each packet, or a refusal met by an earlier one would be returned again.
    // DeliverPicture overwrites it during Decode.
    m_deliveryResult = S_OK;
    m_session->Decode(data, size_t(length), start, stop, [this](const VideoPicture& p) { return DeliverPicture(p); });
    return m_deliveryResult;
  } catch (const std::bad_alloc&) {
    return S_OK;  // the packet is lost, the stream goes on
  } catch (const std::exception&) {
    return S_OK;
  }
}

// Converts one decoded picture into an output sample and sends it on. A picture that is skipped or
// cannot be converted returns true, so decoding continues; false means that downstream answered
// something other than S_OK.
bool CVideoDecoderFilter::DeliverPicture(const VideoPicture& picture) {
  // Pictures before the segment's start only lead up to it (after a seek).
  if (picture.start != VideoPicture::kNoTime && picture.start < 0) return true;
  // The picture is already decoded, so later ones can still refer to it; only conversion and
  // delivery are saved.
  if (m_veryLate && !picture.key) return true;
  int width = picture.width, height = picture.height, rotation;
  {
    CAutoLock lock(SizeLock());
    // Taken afresh from the picture before the swap; swapping the stored values again would turn
    // them back with every second picture.
    m_aspectX = picture.aspectX;
    m_aspectY = picture.aspectY;
    AdjustOutputSize(width, height, m_aspectX, m_aspectY);
    rotation = m_rotation;
  }
  CComPtr<IMediaSample> out;
  if (FAILED(AcquirePictureSample(width, height, &out)) || !out) return true;  // skipped, not the stream's end

  // Read after the sample is acquired, because acquiring it may change the output type.
  const CMediaType& type = m_pOutput->CurrentMediaType();
  const VideoLayoutRow* row = FindLayoutRow(type.subtype);
  int pitch = 0, outHeight = 0;
  BYTE* buffer = nullptr;
  if (!row || !VideoTypeGeometry(type, pitch, outHeight) || FAILED(out->GetPointer(&buffer))) return true;
  const size_t bytes = LayoutImageBytes(row->layout, pitch, outHeight);
  // The surface may be larger than the picture, such as a pitch of 1920 for a width of 1918, but
  // never smaller, and the whole image must fit the buffer.
  if (pitch < width || std::abs(outHeight) < height || bytes > size_t(out->GetSize())) return true;
  // A positive height means bottom-up rows only for RGB; YUV layouts are top-down whatever the
  // sign.
  const bool bottomUp = outHeight > 0 && (row->compression == BI_RGB || row->compression == BI_BITFIELDS);
  const PictureView planes = LayoutPlanes(row->layout, buffer, pitch, std::abs(outHeight), bottomUp);
  if (!(rotation ? m_converter.ConvertTurned(*picture.frame, rotation, row->layout, planes)
                 : m_converter.Convert(*picture.frame, row->layout, planes)))
    return true;
  out->SetActualDataLength(long(bytes));
  if (picture.start != VideoPicture::kNoTime) {
    REFERENCE_TIME start = picture.start, stop = picture.stop;
    out->SetTime(&start, &stop);
  } else {
    // Samples are reused, so an old time has to be cleared.
    out->SetTime(nullptr, nullptr);
  }
  out->SetMediaTime(nullptr, nullptr);
  out->SetSyncPoint(picture.key ? TRUE : FALSE);
  if (CComQIPtr<IMediaSample2> sample2 = out.p) {
    AM_SAMPLE2_PROPERTIES props;
    // The properties are read first and written back whole, so that only the type flags change.
    if (SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)))) {
      // Progressive pictures are marked weave, interlaced ones carry the flag for top field first,
      // or no flag when the bottom field leads.
      props.dwTypeSpecificFlags = !picture.interlaced  ? kVideoFlagWeave
                                  : picture.topFieldFirst ? kVideoFlagField1First
                                                          : 0;
      sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
    }
  }
  const HRESULT hr = m_pOutput->Deliver(out);
  if (hr != S_OK) {
    m_deliveryResult = hr;
    return false;
  }
  return true;
}

HRESULT CVideoDecoderFilter::AcquirePictureSample(int width, int height, IMediaSample** out) {
  *out = nullptr;
  const HRESULT hr = AcquireOutputSample(width, height, out);
  // Without a connection there is nobody to ask about a new type, so the first failure stands.
  if (SUCCEEDED(hr) || !m_pOutput->IsConnected()) return hr;
  return ChangeTypeOnSample(width, height, out);
}

// Changes the picture size without reconnecting: downstream is asked about the new type, which
// then travels on the sample. Subtype, header kind and frame time stay as agreed.
HRESULT CVideoDecoderFilter::ChangeTypeOnSample(int width, int height, IMediaSample** out) {
  IPin* downstream = m_pOutput->GetConnected();
  const CMediaType current = m_pOutput->CurrentMediaType();
  const VideoLayoutRow* row = FindLayoutRow(current.subtype);
  if (!downstream || !row) return E_FAIL;
  REFERENCE_TIME frameTime = 0;
  if (current.formattype == FORMAT_VideoInfo2 && current.cbFormat >= sizeof(VIDEOINFOHEADER2))
    frameTime = reinterpret_cast<const VIDEOINFOHEADER2*>(current.pbFormat)->AvgTimePerFrame;
  else if (current.cbFormat >= sizeof(VIDEOINFOHEADER))
    frameTime = reinterpret_cast<const VIDEOINFOHEADER*>(current.pbFormat)->AvgTimePerFrame;
  int aspectX, aspectY;
  {
    // Copied so that the lock is not held during the calls downstream.
    CAutoLock lock(SizeLock());
    aspectX = m_aspectX;
    aspectY = m_aspectY;
  }
  CMediaType changed;
  BuildVideoType(changed, *row, width, height, aspectX, aspectY, frameTime, InterlaceFlags(),
                 current.formattype == FORMAT_VideoInfo2);
  // Asked before the buffers grow, so a refusal leaves them as they were.
  if (downstream->QueryAccept(&changed) != S_OK) return E_FAIL;

  // Buffers too small for the new pictures grow first.
  if (FAILED(GrowOutputBuffers(long(changed.lSampleSize)))) return E_FAIL;
  // Fetched only after growing, so that the buffer has room for the new size.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  TakeOutputTypeOnSample(changed, *out, width, height, aspectX, aspectY);
  (*out)->SetDiscontinuity(FALSE);
  return S_OK;
}

HRESULT CreateVideoDecoderFilter(LPUNKNOWN outer, REFIID riid, void** ppv) {
  return CreateComObject<CVideoDecoderFilter>(outer, riid, ppv);
}
