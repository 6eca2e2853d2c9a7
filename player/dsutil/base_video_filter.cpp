/*
 * A DirectShow transform filter base that takes uncompressed video in, agrees an output type with
 * the downstream filter and copies frames into its buffers. Receive adopts a type change carried
 * by a sample and passes the sample to ProcessInputSample. The Acquire methods then supply an
 * output buffer of the right size, and the CopyFrame methods convert a picture into it. Three sets
 * of size and aspect are kept under SizeLock: the input's, the current output's and the one last
 * agreed downstream. A difference between the last two starts a new negotiation. The pins' media
 * types have a lock of their own.
 */
#include <dsutil/base_video_filter.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include <dsutil/cpu_features.h>
#include <dsutil/ds_util.h>
#include <dsutil/frame_blit.h>
#include <dsutil/media_guids.h>
#include <dsutil/video_output_formats.h>

namespace {

// Each output format is offered twice, once with a VIDEOINFOHEADER2 and once with a
// VIDEOINFOHEADER.
constexpr int kOutputTypeCount = 2 * static_cast<int>(kVideoOutputFormatCount);

bool IsRgbSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_ARGB32 || subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24 ||
         subtype == MEDIASUBTYPE_RGB565;
}

// Rows and pitches are computed from biBitCount, so an uncompressed input whose count differs from its
// subtype's would be walked past its frame.
WORD SubtypeBitCount(const GUID& subtype) {
  // Planar 4:2:0 has 8 bits of luma per pixel and two chroma planes of a quarter size, so 8 + 2 +
  // 2 = 12.
  if (IsPlanar420(subtype)) return 12;
  if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_RGB565) return 16;
  if (subtype == MEDIASUBTYPE_RGB24) return 24;
  if (subtype == MEDIASUBTYPE_ARGB32 || subtype == MEDIASUBTYPE_RGB32) return 32;
  return 0;
}

// Offsets shared by every video format block.
struct VideoRates {
  DWORD bitRate;
  DWORD bitErrorRate;
  REFERENCE_TIME avgTimePerFrame;
};

// These format blocks all begin with the same fields up to the frame time, so one cast serves for
// them. The bitmap header lies at different offsets and must not be read this way. Other or too
// short formats give zeros.
VideoRates ReadVideoRates(const CMediaType& type) {
  VideoRates rates = {};
  if (type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER) &&
      (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2 ||
       type.formattype == FORMAT_MPEGVideo || type.formattype == FORMAT_MPEG2Video ||
       type.formattype == dsguid::FormatDiracVideo)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    rates.bitRate = vih->dwBitRate;
    rates.bitErrorRate = vih->dwBitErrorRate;
    rates.avgTimePerFrame = vih->AvgTimePerFrame;
  }
  return rates;
}

void ClearMmxState() {
  // MMX registers share the x87 floating-point stack, which is unusable for floating-point code
  // until emms clears it. A processor without MMX does not know the instruction.
  if (g_CpuFeatures.GetFlags() & CCpuFeatures::MMX) __asm__ __volatile__("emms");
}

// Gives a video type another picture size and aspect in place; null for a format without a bitmap header.
BITMAPINFOHEADER* ResizeVideoType(CMediaType& mt, int width, int height, int aspectX, int aspectY) {
  BITMAPINFOHEADER* bih = nullptr;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
    SetRect(&vih->rcSource, 0, 0, width, height);
    SetRect(&vih->rcTarget, 0, 0, width, height);
    // A VIDEOINFOHEADER has no aspect fields, so the ratio goes here: 720x576 at 16:9 gives 9 *
    // 720 = 6480 and 16 * 576 = 9216, and (720 * 9216) / (576 * 6480) is 16:9 again.
    vih->bmiHeader.biXPelsPerMeter = aspectY * width;
    vih->bmiHeader.biYPelsPerMeter = aspectX * height;
    bih = &vih->bmiHeader;
  } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat);
    SetRect(&vih->rcSource, 0, 0, width, height);
    SetRect(&vih->rcTarget, 0, 0, width, height);
    vih->dwPictAspectRatioX = static_cast<DWORD>(aspectX);
    vih->dwPictAspectRatioY = static_cast<DWORD>(aspectY);
    bih = &vih->bmiHeader;
  }
  if (bih) {
    bih->biWidth = width;
    bih->biHeight = height;
    // For example, 720 * 576 * 12 / 8 = 622080 bytes.
    bih->biSizeImage = static_cast<DWORD>(width * height * bih->biBitCount / 8);
  }
  return bih;
}

}  // namespace

// Allocator ----------------------------------------------------------------

CBaseVideoInputAllocator::CBaseVideoInputAllocator(HRESULT* phr)
    : CMemAllocator(L"CBaseVideoInputAllocator", nullptr, phr) {}

STDMETHODIMP CBaseVideoInputAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                                 DWORD flags) {
  {
    // The lock covers just this check. The base call may wait for a free buffer, and a buffer
    // cannot be returned while the lock is held.
    CAutoLock lock(&m_cs);
    if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
  }
  HRESULT hr = CMemAllocator::GetBuffer(sample, start, stop, flags);
  CAutoLock lock(&m_cs);  // the type is set on another thread
  if (SUCCEEDED(hr) && *sample && m_pendingType.majortype != GUID_NULL) {
    (*sample)->SetMediaType(&m_pendingType);
    // The type goes out on one sample only; later samples carry none until the next change.
    m_pendingType.majortype = GUID_NULL;
  }
  return hr;
}

// Called when the type changes on a live connection. A type still waiting for a sample is replaced
// by the newer one.
void CBaseVideoInputAllocator::SetPendingMediaType(const CMediaType& type) {
  CAutoLock lock(&m_cs);
  m_pendingType = type;
}

// Input pin ----------------------------------------------------------------

CBaseVideoInputPin::CBaseVideoInputPin(LPCTSTR objectName, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR name)
    : CTransformInputPin(objectName, filter, phr, name) {}

CBaseVideoInputPin::~CBaseVideoInputPin() {
  // Upstream may still hold the allocator for a moment; the last reference frees it.
  if (m_pAllocatorOwn) m_pAllocatorOwn->Release();
}

// The pin offers an allocator of its own, made on the first request. The pin keeps one reference
// and each caller gets another.
STDMETHODIMP CBaseVideoInputPin::GetAllocator(IMemAllocator** allocator) {
  CheckPointer(allocator, E_POINTER);
  CAutoLock lock(m_pLock);
  if (!m_pAllocatorOwn) {
    HRESULT hr = S_OK;
    m_pAllocatorOwn = new (std::nothrow) CBaseVideoInputAllocator(&hr);
    if (!m_pAllocatorOwn) return E_OUTOFMEMORY;
    m_pAllocatorOwn->AddRef();
  }
  *allocator = m_pAllocatorOwn;
  (*allocator)->AddRef();
  return S_OK;
}

HRESULT CBaseVideoInputPin::SetMediaType(const CMediaType* type) {
  // Keeps other threads from reading the type while it is being replaced.
  CAutoLock lock(MediaTypeLock());
  return CTransformInputPin::SetMediaType(type);
}

// An unconnected pin connects as usual. A connected one takes a new type without being
// disconnected: it checks the type, resizes the buffers, leaves the type for the next sample and
// adopts it.
STDMETHODIMP CBaseVideoInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  CAutoLock lock(m_pLock);
  if (!IsConnected()) return CTransformInputPin::ReceiveConnection(connector, type);
  CheckPointer(type, E_POINTER);

  CMediaType mt(*type);
  if (CheckMediaType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;

  CComPtr<IMemAllocator> allocator;
  // The buffer size cannot be changed while the allocator is committed.
  if (FAILED(GetAllocator(&allocator)) || FAILED(allocator->Decommit())) return E_FAIL;
  ALLOCATOR_PROPERTIES wanted = {}, granted = {};
  if (FAILED(allocator->GetProperties(&wanted))) return E_FAIL;
  BITMAPINFOHEADER bih;
  // A header without an image size leaves the buffer size as it was.
  if (ExtractBitmapInfoHeader(&mt, &bih) && bih.biSizeImage) wanted.cbBuffer = static_cast<long>(bih.biSizeImage);
  // An allocator may round the size up; only a smaller buffer cannot hold the frame.
  if (FAILED(allocator->SetProperties(&wanted, &granted)) || FAILED(allocator->Commit()) ||
      granted.cbBuffer < wanted.cbBuffer)
    return E_FAIL;

  if (m_pAllocatorOwn) m_pAllocatorOwn->SetPendingMediaType(mt);
  return SetMediaType(&mt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Output pin ---------------------------------------------------------------

CBaseVideoOutputPin::CBaseVideoOutputPin(LPCTSTR objectName, CBaseVideoFilter* filter, HRESULT* phr, LPCWSTR name)
    : CTransformOutputPin(objectName, filter, phr, name) {}

HRESULT CBaseVideoOutputPin::CheckMediaType(const CMediaType* type) {
  // Compared with the input type and the current size.
  CAutoLock lock(static_cast<CBaseVideoFilter*>(m_pTransformFilter)->SizeLock());
  // The comparison with the current size applies to a type change on a live connection; while
  // connecting, the base class check decides alone. CheckOutputType takes the size lock again,
  // which works because the same thread may enter it twice.
  if (IsConnected()) {
    HRESULT hr = static_cast<CBaseVideoFilter*>(m_pTransformFilter)->CheckOutputType(type);
    if (FAILED(hr)) return hr;
  }
  return CTransformOutputPin::CheckMediaType(type);
}

// Filter -------------------------------------------------------------------

CBaseVideoFilter::CBaseVideoFilter(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, long outputBufferCount)
    : CTransformFilter(name, outer, clsid), m_outputBufferCount(outputBufferCount) {
  HRESULT local = S_OK;
  // Gives the pin constructors somewhere to report when the caller passed no result pointer.
  if (!phr) phr = &local;
  *phr = S_OK;
  m_pInput = new (std::nothrow) CBaseVideoInputPin(L"CBaseVideoInputPin", this, phr, L"Video");
  if (!m_pInput) *phr = E_OUTOFMEMORY;
  m_pOutput = new (std::nothrow) CBaseVideoOutputPin(L"CBaseVideoOutputPin", this, phr, L"Output");
  if (!m_pOutput) {
    *phr = E_OUTOFMEMORY;
    // The filter has either both pins or none, apart from the case where the input pin itself
    // could not be allocated.
    delete m_pInput;
    m_pInput = nullptr;
  }
}

// The pins are deleted by CTransformFilter's destructor.
CBaseVideoFilter::~CBaseVideoFilter() = default;

int CBaseVideoFilter::GetPinCount() {
  return 2;
}

CBasePin* CBaseVideoFilter::GetPin(int n) {
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CBaseVideoFilter::Receive(IMediaSample* sample) {
  ClearMmxState();
  CAutoLock lock(&m_receiveLock);

  // Data that is not media passes downstream untouched.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);

  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    CMediaType mt(*changed);
    // GetMediaType returns an allocated copy that the caller must free. This happens before the
    // check, so the early return leaks nothing.
    DeleteMediaType(changed);
    if (CheckInputType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // Readers wait on the pin's type lock; the filter lock is not ours to take here.
    m_pInput->SetMediaType(&mt);
  }

  HRESULT hr = ProcessInputSample(sample);
  // Other success codes become S_OK, because S_FALSE from Receive would tell the upstream filter
  // to stop sending.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CBaseVideoFilter::CheckInputType(const CMediaType* type) {
  BITMAPINFOHEADER bih;
  bool subtypeOk = IsPlanar420(type->subtype) || type->subtype == MEDIASUBTYPE_YUY2 || IsRgbSubtype(type->subtype);
  bool formatOk = type->formattype == FORMAT_VideoInfo || type->formattype == FORMAT_VideoInfo2;
  // The header must be extracted before its height and bit count are compared, so the order of
  // these tests matters. A negative height, meaning top-down rows, is refused.
  if (type->majortype == MEDIATYPE_Video && subtypeOk && formatOk && ExtractBitmapInfoHeader(type, &bih) &&
      bih.biHeight > 0 && bih.biBitCount == SubtypeBitCount(type->subtype))
    return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

// Conversions run in one direction: 4:2:0 may become 4:2:0, YUY2 or RGB, YUY2 may stay or become
// RGB, and RGB stays RGB. CopyFrameFromPlanes has branches for these pairs, so the two must change
// together.
HRESULT CBaseVideoFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (FAILED(CheckInputType(in)) || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const GUID& o = out->subtype;
  if (IsPlanar420(in->subtype))
    return IsPlanar420(o) || o == MEDIASUBTYPE_YUY2 || IsRgbSubtype(o) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (in->subtype == MEDIASUBTYPE_YUY2)
    return o == MEDIASUBTYPE_YUY2 || IsRgbSubtype(o) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (IsRgbSubtype(in->subtype)) return IsRgbSubtype(o) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;  // a subclass's compressed input goes to any video output
}

// The buffer size comes from the output pin's current type and the count from the constructor. An
// allocator that grants fewer or smaller buffers is refused.
HRESULT CBaseVideoFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  BITMAPINFOHEADER bih;
  ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih);
  request->cBuffers = m_outputBufferCount;
  request->cbBuffer = static_cast<long>(bih.biSizeImage);
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES granted = {};
  HRESULT hr = allocator->SetProperties(request, &granted);
  if (FAILED(hr)) return hr;
  return granted.cBuffers < request->cBuffers || granted.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CBaseVideoFilter::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;

  bool dvdUpstream = false;
  IBaseFilter* filter = this;
  IPin* input = m_pInput;
  // Walks upstream through the first input pin of each filter, until a DVD navigator is found or a
  // filter has no input, as a source does.
  while (IBaseFilter* upstream = GetUpstreamFilter(filter, input)) {
    if (GetFilterClsid(upstream) == CLSID_DVDNavigator) {
      dvdUpstream = true;
      break;
    }
    filter = upstream;
    input = FindFirstPin(upstream, PINDIR_INPUT);
    if (!input) break;
  }

  CAutoLock lock(SizeLock());
  const CMediaType& inputType = m_pInput->CurrentMediaType();
  // Even indices stand for VIDEOINFOHEADER2 and odd ones for VIDEOINFOHEADER. Doubling the
  // position thus offers the first kind alone: position 3 becomes index 6, row 3. Without
  // doubling, it is row 1 with a VIDEOINFOHEADER.
  int index = (dvdUpstream || inputType.formattype == FORMAT_VideoInfo2) ? position * 2 : position;
  if (index < 0) return E_INVALIDARG;
  // This is a success code, and it ends the enumeration of types.
  if (index >= kOutputTypeCount) return VFW_S_NO_MORE_ITEMS;
  const VideoOutputFormat& row = kVideoOutputFormats[index / 2];
  bool videoInfo2 = (index & 1) == 0;

  // AdjustOutputSize may change its arguments, so it works on copies and the stored input size
  // stays as it is.
  int width = m_inputWidth, height = m_inputHeight, aspectX = m_inputAspectX, aspectY = m_inputAspectY;
  AdjustOutputSize(width, height, aspectX, aspectY);

  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = row.planes;
  bih.biBitCount = row.bitCount;
  bih.biCompression = row.compression;
  bih.biSizeImage = static_cast<DWORD>((width * height * row.bitCount) >> 3);

  VideoRates rates = ReadVideoRates(inputType);
  *type = CMediaType();
  type->majortype = MEDIATYPE_Video;
  type->subtype = *row.subtype;
  if (videoInfo2) {
    VIDEOINFOHEADER2 vih = {};
    vih.bmiHeader = bih;
    vih.dwPictAspectRatioX = static_cast<DWORD>(aspectX);
    vih.dwPictAspectRatioY = static_cast<DWORD>(aspectY);
    vih.dwInterlaceFlags = IsOutputInterlaced() ? AMINTERLACE_IsInterlaced : 0;
    vih.dwBitRate = rates.bitRate;
    vih.dwBitErrorRate = rates.bitErrorRate;
    vih.AvgTimePerFrame = rates.avgTimePerFrame;
    type->formattype = FORMAT_VideoInfo2;
    type->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  } else {
    VIDEOINFOHEADER vih = {};
    vih.bmiHeader = bih;
    // The aspect ratio travels in the pixels-per-metre fields.
    vih.bmiHeader.biXPelsPerMeter = width * aspectY;
    vih.bmiHeader.biYPelsPerMeter = height * aspectX;
    vih.dwBitRate = rates.bitRate;
    vih.dwBitErrorRate = rates.bitErrorRate;
    vih.AvgTimePerFrame = rates.avgTimePerFrame;
    type->formattype = FORMAT_VideoInfo;
    type->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  }
  // Has to follow SetFormat, which would replace the block together with anything appended to it.
  AppendRgbBitfieldMasks(type);
  return S_OK;
}

HRESULT CBaseVideoFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  CAutoLock lock(SizeLock());
  if (direction == PINDIR_INPUT) {
    // Cleared first, so that no value of the previous input type survives.
    m_width = m_height = m_aspectX = m_aspectY = 0;
    ExtractVideoSizeAndAspect(type, m_width, m_height, m_aspectX, m_aspectY);
    m_inputWidth = m_width;
    m_inputHeight = m_height;
    m_inputAspectX = m_aspectX;
    m_inputAspectY = m_aspectY;
    // The input fields were copied before this call and keep the unadjusted picture; the current
    // fields become the output size.
    AdjustOutputSize(m_width, m_height, m_aspectX, m_aspectY);
  } else if (direction == PINDIR_OUTPUT) {
    int w = 0, h = 0, ax = 0, ay = 0;
    ExtractVideoSizeAndAspect(type, w, h, ax, ay);
    // Only a type that agrees with the current size and aspect counts as negotiated. Otherwise the
    // old values stay, and the next RenegotiateOutputSize sees the difference.
    if (w == m_width && h == m_height && ax == m_aspectX && ay == m_aspectY) {
      m_negotiatedWidth = w;
      m_negotiatedHeight = h;
      m_negotiatedAspectX = ax;
      m_negotiatedAspectY = ay;
    }
  }
  return S_OK;
}

HRESULT CBaseVideoFilter::CheckOutputType(const CMediaType* type) {
  CAutoLock lock(SizeLock());
  int w, h, ax, ay;
  // The width is not compared, because a renderer may widen it to its row length, as
  // RenegotiateOutputSize does itself. The sign of the height gives only the row order.
  if (!ExtractVideoSizeAndAspect(type, w, h, ax, ay) || std::abs(h) != m_height || type->subtype == MEDIASUBTYPE_ARGB32)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Agrees a new picture size with the connected filter. S_FALSE means that nothing had to change,
// S_OK that the new size is in force.
HRESULT CBaseVideoFilter::RenegotiateOutputSize(int width, int height) {
  int oldWidth, oldHeight, aspectX, aspectY;
  {
    // The lock ends with this block, so it is not held during the calls into the downstream
    // filter.
    CAutoLock lock(SizeLock());
    oldWidth = m_width;
    oldHeight = m_height;
    if (width == m_width && height == m_height && m_width == m_negotiatedWidth && m_height == m_negotiatedHeight &&
        m_aspectX == m_negotiatedAspectX && m_aspectY == m_negotiatedAspectY)
      return S_FALSE;
    m_width = width;
    m_height = height;
    aspectX = m_aspectX;
    aspectY = m_aspectY;
  }

  // Every failure leaves the size and the output type as they were.
  CMediaType& mt = static_cast<CBaseVideoOutputPin*>(m_pOutput)->EditableMediaType();
  CMediaType oldType = mt;
  // The two locks are taken one after the other and not nested, which avoids a dependence on their
  // order.
  auto restore = [&] {
    {
      CAutoLock lock(m_pOutput->MediaTypeLock());
      mt = oldType;
    }
    CAutoLock lock(SizeLock());
    m_width = oldWidth;
    m_height = oldHeight;
    return E_FAIL;
  };

  IPin* downstream = m_pOutput->GetConnected();
  if (!downstream) return restore();
  if (GetPinFilterClsid(downstream) == CLSID_VideoRenderer) {
    // The old renderer cannot follow a size change.
    NotifyEvent(EC_ERRORABORT, 0, 0);
    return restore();
  }

  BITMAPINFOHEADER* bih = nullptr;
  {
    CAutoLock lock(m_pOutput->MediaTypeLock());
    bih = ResizeVideoType(mt, width, height, aspectX, aspectY);
  }

  downstream->QueryAccept(&mt);
  if (FAILED(downstream->ReceiveConnection(m_pOutput, &mt))) return restore();

  // This buffer is fetched to learn what the downstream allocator really gives. It is released
  // below without being delivered.
  IMediaSample* sample = nullptr;
  if (FAILED(m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) return restore();
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    CMediaType accepted(*changed);
    DeleteMediaType(changed);
    m_pOutput->SetMediaType(&accepted);
  } else if (bih && bih->biHeight && bih->biBitCount) {
    // The row length the downstream allocator really gives, in pixels.
    CAutoLock lock(m_pOutput->MediaTypeLock());
    // A YUY2 picture 720 wide and 480 high in a buffer of 737280 bytes has rows of 1536 bytes,
    // which is 768 pixels. The copy code uses biWidth as row length, while m_width keeps the
    // picture's 720.
    bih->biWidth = sample->GetSize() / std::abs(bih->biHeight) * 8 / bih->biBitCount;
  }

  {
    // Recorded only after success, so a failed attempt is tried again on the next call.
    CAutoLock lock(SizeLock());
    m_negotiatedWidth = m_width;
    m_negotiatedHeight = m_height;
    m_negotiatedAspectX = m_aspectX;
    m_negotiatedAspectY = m_aspectY;
  }
  // The width goes into the low word and the height into the high word.
  NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(width, height), 0);
  sample->Release();
  return S_OK;
}

// On success the caller owns one reference to the sample and must deliver or release it.
HRESULT CBaseVideoFilter::AcquireOutputSample(int width, int height, IMediaSample** out) {
  CheckPointer(out, E_POINTER);
  *out = nullptr;
  HRESULT hr = RenegotiateOutputSize(width, height);
  if (FAILED(hr)) return hr;

  IMediaSample* sample = nullptr;
  hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    CMediaType accepted(*changed);
    DeleteMediaType(changed);
    // Adopted before the caller fills the buffer, because CopyFrameFromPlanes takes the row length
    // and format from the pin's current type.
    m_pOutput->SetMediaType(&accepted);
  }
  sample->SetDiscontinuity(FALSE);
  sample->SetSyncPoint(TRUE);
  if (GetPinFilterClsid(m_pOutput->GetConnected()) == CLSID_OverlayMixer) sample->SetDiscontinuity(TRUE);
  *out = sample;
  return S_OK;
}

// Buffers are only enlarged; a size that already suffices leaves the allocator running.
HRESULT CBaseVideoFilter::GrowOutputBuffers(long needed) {
  IMemAllocator* allocator = static_cast<CBaseOutputPin*>(m_pOutput)->PeekAllocator();
  ALLOCATOR_PROPERTIES props = {}, granted = {};
  if (!allocator || FAILED(allocator->GetProperties(&props))) return E_FAIL;
  if (props.cbBuffer >= needed) return S_OK;
  allocator->Decommit();
  props.cbBuffer = needed;
  const HRESULT set = allocator->SetProperties(&props, &granted);
  // Commits before the result is examined, so that a refused size does not leave the allocator
  // decommitted.
  allocator->Commit();
  return FAILED(set) || granted.cbBuffer < needed ? E_FAIL : S_OK;
}

void CBaseVideoFilter::TakeOutputTypeOnSample(CMediaType& changed, IMediaSample* sample, int width, int height,
                                              int aspectX, int aspectY) {
  // The sample carries the type downstream with the first frame that uses it, and the pin takes
  // the same type for the copy code.
  sample->SetMediaType(&changed);
  m_pOutput->SetMediaType(&changed);
  {
    CAutoLock lock(SizeLock());
    // Current and negotiated size become equal, so the next request for this size needs no
    // negotiation.
    m_width = m_negotiatedWidth = width;
    m_height = m_negotiatedHeight = height;
    m_negotiatedAspectX = aspectX;
    m_negotiatedAspectY = aspectY;
  }
  NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(width, height), 0);
}

// The other way to change the size: the downstream filter is asked with QueryAccept, and the new
// type then travels on a sample without a new connection call. The edits are made to a copy, so a
// refusal leaves the pin's type unchanged.
HRESULT CBaseVideoFilter::ChangeOutputTypeOnSample(int width, int height, IMediaSample** out) {
  IPin* downstream = m_pOutput->GetConnected();
  if (!downstream || GetPinFilterClsid(downstream) == CLSID_VideoRenderer) return E_FAIL;
  int aspectX, aspectY;
  {
    CAutoLock lock(SizeLock());
    aspectX = m_aspectX;
    aspectY = m_aspectY;
  }
  CMediaType changed;
  {
    CAutoLock lock(m_pOutput->MediaTypeLock());
    changed = m_pOutput->CurrentMediaType();
  }
  // The pointer refers to the format block of the local copy, which must not be reassigned while
  // the pointer is in use.
  const BITMAPINFOHEADER* bih = ResizeVideoType(changed, width, height, aspectX, aspectY);
  if (!bih || width <= 0 || height <= 0) return E_FAIL;
  changed.SetSampleSize(bih->biSizeImage);
  if (downstream->QueryAccept(&changed) != S_OK) return E_FAIL;

  // Buffers too small for the new pictures grow first.
  if (FAILED(GrowOutputBuffers(static_cast<long>(bih->biSizeImage)))) return E_FAIL;
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  TakeOutputTypeOnSample(changed, sample, width, height, aspectX, aspectY);
  sample->SetDiscontinuity(FALSE);
  sample->SetSyncPoint(TRUE);
  *out = sample;
  return S_OK;
}

HRESULT CBaseVideoFilter::AcquireResizedOutputSample(int width, int height, IMediaSample** out) {
  CheckPointer(out, E_POINTER);
  *out = nullptr;
  const HRESULT hr = RenegotiateOutputSize(width, height);
  // A failed renegotiation has restored the old size, so the second way starts from a consistent
  // state. Without a connection there is nobody to ask.
  if (FAILED(hr)) return m_pOutput->IsConnected() ? ChangeOutputTypeOnSample(width, height, out) : hr;
  // Runs the size check again, which now normally finds the size already agreed.
  return AcquireOutputSample(width, height, out);
}

// Copies one picture into an output buffer, converting to the format of the output pin's current
// type. A negative height means that the source is stored bottom-up.
HRESULT CBaseVideoFilter::CopyFrameFromPlanes(BYTE* dst, const BYTE* planes[3], int width, int height, int srcPitch,
                                              const GUID& srcSubtype, bool interlaced) {
  BITMAPINFOHEADER bih;
  ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih);
  const bool rgbOutput = bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS;
  // biWidth is the row length in pixels, not the picture width: 768 pixels at 32 bits give 3072
  // bytes. For YUV output the calls below work out their own pitch.
  int dstPitch = rgbOutput ? bih.biWidth * bih.biBitCount / 8 : 0;

  const BYTE* y = planes[0];
  const BYTE* u = planes[1];
  const BYTE* v = planes[2];
  if (height < 0) {
    // A source stored bottom-up: read it from its last row upwards.
    height = -height;
    // With 480 rows and a pitch of 720, luma starts at row 479 and each chroma plane at row 239 of
    // its 360-byte rows. The negated pitch then walks upwards.
    y += srcPitch * (height - 1);
    u += (srcPitch / 2) * (height / 2 - 1);
    v += (srcPitch / 2) * (height / 2 - 1);
    srcPitch = -srcPitch;
  }
  if (rgbOutput && bih.biHeight > 0) {
    // RGB with a positive height is stored bottom-up, so the top row of the picture goes into the
    // last row of the buffer.
    dst += dstPitch * (height - 1);
    dstPitch = -dstPitch;
  }

  bool converted = true;
  if (IsPlanar420(srcSubtype)) {
    // YV12 stores V before U, so the pointers are exchanged and u and v are right for both layouts
    // from here on.
    if (srcSubtype == MEDIASUBTYPE_YV12) std::swap(u, v);
    // The chroma planes follow the luma: with a row length of 768 and 480 rows, the first starts
    // at 368640 and the second at 460800.
    BYTE* plane = dst + bih.biWidth * height;
    BYTE* quarter = dst + bih.biWidth * height * 5 / 4;
    if (bih.biCompression == MAKEFOURCC('Y', 'V', '1', '2')) {
      // YV12 output has V first, so U goes to the second chroma plane. The I420 branch below
      // passes the two the other way round.
      BlitI420ToI420(width, height, dst, quarter, plane, bih.biWidth, y, u, v, srcPitch);
    } else if (bih.biCompression == MAKEFOURCC('I', '4', '2', '0') ||
               bih.biCompression == MAKEFOURCC('I', 'Y', 'U', 'V')) {
      BlitI420ToI420(width, height, dst, plane, quarter, bih.biWidth, y, u, v, srcPitch);
    } else if (bih.biCompression == MAKEFOURCC('Y', 'U', 'Y', '2')) {
      BlitI420ToYuy2(width, height, dst, bih.biWidth * 2, y, u, v, srcPitch, interlaced);
    } else if (rgbOutput) {
      converted = BlitI420ToRgb(width, height, dst, dstPitch, bih.biBitCount, y, u, v, srcPitch);
    }
  } else if (srcSubtype == MEDIASUBTYPE_YUY2) {
    if (bih.biCompression == MAKEFOURCC('Y', 'U', 'Y', '2')) {
      BlitYuy2ToYuy2(width, height, dst, bih.biWidth * 2, y, srcPitch);
    } else if (rgbOutput) {
      converted = BlitYuy2ToRgb(width, height, dst, dstPitch, bih.biBitCount, y, srcPitch);
    }
  } else if (IsRgbSubtype(srcSubtype)) {
    int srcBpp = srcSubtype == MEDIASUBTYPE_RGB24 ? 24 : srcSubtype == MEDIASUBTYPE_RGB565 ? 16 : 32;
    if (rgbOutput) converted = BlitRgbToRgb(width, height, dst, dstPitch, bih.biBitCount, y, srcPitch, srcBpp);
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }

  if (!converted) {
    // A conversion the blits cannot do leaves a black frame.
    size_t rowBytes = static_cast<size_t>(std::abs(dstPitch));
    // Only the RGB conversions can report failure, so the pitch is set here. It may be negative,
    // with dst at the picture's top row, which is why the rows are stepped by the signed pitch and
    // cleared by its absolute value.
    for (int row = 0; row < height; ++row) std::memset(dst + row * dstPitch, 0, rowBytes);
  }
  return S_OK;
}

// Splits one contiguous buffer into planes. The sign of the height is passed on, so a bottom-up
// source is still recognised.
HRESULT CBaseVideoFilter::CopyFrameFromBuffer(BYTE* dst, const BYTE* src, int width, int height, int srcPitch,
                                              const GUID& srcSubtype, bool interlaced) {
  int rows = std::abs(height);
  const BYTE* planes[3];
  planes[0] = src;
  // With a pitch of 720 and 480 rows, the first chroma plane is at 345600 and the second 360 * 240
  // bytes further, at 432000. Packed formats use the first pointer alone.
  planes[1] = src + srcPitch * rows;
  planes[2] = planes[1] + (srcPitch >> 1) * (rows >> 1);
  return CopyFrameFromPlanes(dst, planes, width, height, srcPitch, srcSubtype, interlaced);
}
