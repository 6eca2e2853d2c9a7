/*
 * Serves a D2V project as a DirectShow video stream of YUY2 frames. The stream's constructor opens
 * the decoder and derives the frame time and duration from it. Connection then offers a single
 * media type and sizes the buffer from the type agreed on. During playback FillFrame decodes into
 * the private buffer m_frame and copies rows to the sample, because the connected type may have
 * another width or height than the picture. If opening fails, the decoder pointer stays null, and
 * the methods that use it test for that.
 */
#include <filters/sources/d2v_source.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>

#include <dvdmedia.h>

#include <algorithm>
#include <string>

#include "d2v_decoder.h"

// {47CE0591-C4D5-4B41-BED7-28F59AD76228}
const CLSID CLSID_D2VSource = {0x47CE0591, 0xC4D5, 0x4B41, {0xBE, 0xD7, 0x28, 0xF5, 0x9A, 0xD7, 0x62, 0x28}};

CD2VSource::CD2VSource(LPUNKNOWN outer, HRESULT* phr) : CBaseSource(outer, phr, CLSID_D2VSource) {}

namespace {

// The picture geometry of a connected type: VIDEOINFOHEADER or VIDEOINFOHEADER2.
const BITMAPINFOHEADER* Bitmap(const AM_MEDIA_TYPE& mt) {
  // The size and pointer are checked before the cast, since the format block comes from the other
  // pin. Callers treat null as a failure.
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat)
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat)
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  return nullptr;
}

std::string Narrow(const WCHAR* name) {
  // With a length of -1 the count includes the terminating zero, which the resize below removes
  // again. A failed conversion gives an empty string.
  const int n = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, name, -1, &s[0], n, nullptr, nullptr);
  s.resize(size_t(n) - 1);
  return s;
}

}  // namespace

CD2VStream::CD2VStream(const WCHAR* fileName, CSource* filter, HRESULT* phr) : CBaseStream(L"D2V stream", filter, phr) {
  CAutoLock lock(&m_cSharedState);
  HRESULT hr = S_OK;
  m_decoder.reset(new (std::nothrow) CD2VDecoder);
  if (!m_decoder) {
    hr = E_OUTOFMEMORY;
  } else if (!m_decoder->Open(Narrow(fileName))) {
    m_decoder.reset();
    hr = E_FAIL;
  } else {
    try {
      // Four bytes per pixel is twice what YUY2 needs. FillFrame takes its row pitch from the
      // connected type's bit count, so rows can be wider than the decoder's own output.
      m_frame.assign(size_t(m_decoder->Width()) * m_decoder->Height() * 4, 0);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr)) {
    // Times are in units of 100 ns and the rate is frames per 1000 s, which is 10,000,000,000
    // units. A rate of 25000 gives 400000, or 40 ms.
    m_AvgTimePerFrame = 10000000000LL / m_decoder->FrameRate();
    m_rtDuration = m_rtStop = m_AvgTimePerFrame * m_decoder->FrameCount();
    // An empty frame list gives no duration and is treated as a failure to open.
    if (m_rtDuration <= 0) hr = E_FAIL;
  }
  if (FAILED(hr)) {
    m_decoder.reset();
    m_AvgTimePerFrame = 0;
    m_rtDuration = m_rtStop = 0;
    if (phr) *phr = hr;
  }
}

CD2VStream::~CD2VStream() = default;

unsigned CD2VStream::PicturesDecoded() {
  CAutoLock lock(&m_cSharedState);
  return m_decoder ? m_decoder->PicturesDecoded() : 0;
}

HRESULT CD2VStream::CheckMediaType(const CMediaType* type) {
  CheckPointer(type, E_POINTER);
  return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_YUY2 &&
                 type->formattype == FORMAT_VideoInfo
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CD2VStream::GetMediaType(int position, CMediaType* type) {
  CheckPointer(type, E_POINTER);
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  // There is one type to offer, and none without a decoder to supply its dimensions.
  if (position > 0 || !m_decoder) return VFW_S_NO_MORE_ITEMS;
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&MEDIASUBTYPE_YUY2);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetTemporalCompression(FALSE);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = m_AvgTimePerFrame;
  BITMAPINFOHEADER& bih = vih->bmiHeader;
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = m_decoder->Width();
  bih.biHeight = m_decoder->Height();
  bih.biPlanes = 1;
  bih.biBitCount = 16;
  bih.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
  bih.biSizeImage = DWORD(bih.biWidth) * bih.biHeight * 2;
  type->SetSampleSize(bih.biSizeImage);
  return S_OK;
}

HRESULT CD2VStream::SetMediaType(const CMediaType* type) {
  CheckPointer(type, E_POINTER);
  // YUY2 is the only output the decoder writes.
  if (m_decoder && type->subtype != MEDIASUBTYPE_YUY2) return E_FAIL;
  return CBaseStream::SetMediaType(type);
}

HRESULT CD2VStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  const BITMAPINFOHEADER* bih = Bitmap(m_mt);
  if (!bih) return E_FAIL;
  request->cBuffers = 1;
  // Multiplied in 64 bits before the division. The height may be negative in a bitmap header, so
  // its absolute value is used.
  request->cbBuffer = long(LONGLONG(bih->biWidth) * std::abs(bih->biHeight) * bih->biBitCount / 8);
  if (request->cbBuffer <= 0) return E_FAIL;
  return SetAllocatorPropertiesAtLeast(allocator, request);
}

STDMETHODIMP CD2VStream::Notify(IBaseFilter*, Quality q) {
  // Lateness of 10 s or more is ignored, as is being early.
  if (q.Late > 0 && q.Late < 100000000) {
    CAutoLock lock(&m_cSharedState);
    if (m_AvgTimePerFrame > 0) {
      // The division rounds down to whole frames, so times stay on frame boundaries: 1,000,000
      // late at 400,000 per frame skips 800,000, two frames. Both times move together under the
      // lock.
      const REFERENCE_TIME skip = q.Late / m_AvgTimePerFrame * m_AvgTimePerFrame;
      m_rtSampleTime += skip;
      m_rtPosition += skip;
    }
  }
  return S_OK;
}

HRESULT CD2VStream::FillFrame(IMediaSample* sample, int frame, BYTE* out, long& length) {
  if (!m_decoder) return S_FALSE;
  AM_MEDIA_TYPE* changed = nullptr;
  // A renderer can attach a new type to a sample, typically to change the stride. It must be
  // adopted before the pitches are computed, and the attached copy is freed before SetMediaType
  // can fail.
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    CMediaType mt(*changed);
    DeleteMediaType(changed);
    if (FAILED(SetMediaType(&mt))) return S_FALSE;
  }
  const BITMAPINFOHEADER* bih = Bitmap(m_mt);
  if (!bih || bih->biBitCount <= 0) return S_FALSE;
  const int width = m_decoder->Width(), height = m_decoder->Height();
  // The source pitch follows the picture width and the target pitch the connected width. At 16
  // bits, a 720-pixel picture on a 768-pixel surface has pitches of 1440 and 1536, and 1440 bytes
  // of each row are copied.
  const long inPitch = long(width) * bih->biBitCount / 8;
  const long outPitch = long(bih->biWidth) * bih->biBitCount / 8;
  if (outPitch <= 0) return S_FALSE;
  if (!m_decoder->Decode(m_frame.data(), frame, int(inPitch))) return S_FALSE;
  // Never more rows than the picture has, nor than the buffer holds.
  const long rows = std::min<long>({long(std::abs(bih->biHeight)), long(height), length / outPitch});
  const long copy = std::min(inPitch, outPitch);
  for (long r = 0; r < rows; ++r) memcpy(out + r * outPitch, m_frame.data() + r * inPitch, size_t(copy));
  length = outPitch * rows;
  return S_OK;
}
