/*
 * Decodes samples of Dirac units into the YUV or RGB format agreed downstream. CreateDecoder
 * starts a session with the sequence header from the input type; Receive then answers the
 * session's states in a loop, OnSequenceHeader lays out the planes, and Deliver has CopyPicture
 * convert them into an output sample. Session and planes share one lifetime: CloseDecoder drops
 * both, at stop and before a new session. Output times are worked out from picture numbers and the
 * frame rate, not taken from the input samples.
 */
#include <splitters/dirac/dirac_video_decoder.h>

#include "dirac_decoder_session.h"

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>
#include <dsutil/frame_blit.h>
#include <dsutil/media_guids.h>

#include <dvdmedia.h>
#include <uuids.h>

#include <cstdlib>
#include <cstring>
#include <new>

const CLSID CLSID_DiracVideoDecoder = {0xF78CF248, 0x180E, 0x4713, {0xB1, 0x07, 0xB1, 0x3F, 0x7B, 0x5C, 0x31, 0xE1}};

namespace {

// One row of the output table: the subtype offered and the matching bitmap header fields, with
// `bits` as the average per pixel over the planes.
struct OutputFormat {
  GUID subtype;
  WORD planes, bits;
  DWORD compression;
};

const OutputFormat kOutputFormats[] = {
    {dsguid::FourccSubtype(MAKEFOURCC('Y', 'V', '1', '2')), 3, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {dsguid::FourccSubtype(MAKEFOURCC('I', '4', '2', '0')), 3, 12, MAKEFOURCC('I', '4', '2', '0')},
    {dsguid::FourccSubtype(MAKEFOURCC('I', 'Y', 'U', 'V')), 3, 12, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {dsguid::FourccSubtype(MAKEFOURCC('Y', 'U', 'Y', '2')), 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB},
    {MEDIASUBTYPE_RGB32, 1, 32, BI_RGB},
    {MEDIASUBTYPE_RGB24, 1, 24, BI_RGB},
    {MEDIASUBTYPE_RGB565, 1, 16, BI_RGB},
    {MEDIASUBTYPE_RGB555, 1, 16, BI_RGB},
    {MEDIASUBTYPE_ARGB32, 1, 32, BI_BITFIELDS},
    {MEDIASUBTYPE_RGB32, 1, 32, BI_BITFIELDS},
    {MEDIASUBTYPE_RGB24, 1, 24, BI_BITFIELDS},
    {MEDIASUBTYPE_RGB565, 1, 16, BI_BITFIELDS},
    {MEDIASUBTYPE_RGB555, 1, 16, BI_BITFIELDS},
};
// Each of the 14 formats takes two positions, the even one with VIDEOINFOHEADER2 and the odd one
// with VIDEOINFOHEADER, so positions run from 0 to 27.
constexpr int kOutputPositions = 2 * int(sizeof kOutputFormats / sizeof kOutputFormats[0]);

constexpr size_t kHeaderSizeOffset = sizeof(VIDEOINFOHEADER2);  // 112
constexpr size_t kHeaderOffset = kHeaderSizeOffset + 4;        // 116

// The size check covers the whole VIDEOINFOHEADER2 and the size field after it. GetMediaType
// relies on this when it casts the input format without checking again.
bool IsDiracInput(const CMediaType* type) {
  return type->majortype == MEDIATYPE_Video && type->subtype == dsguid::SubtypeDiracVideo &&
         type->formattype == dsguid::FormatDiracVideo && type->pbFormat && type->cbFormat >= kHeaderOffset;
}

bool IsAcceptedOutputSubtype(const GUID& subtype) {
  for (const OutputFormat& f : kOutputFormats)
    if (f.subtype == subtype) return true;
  return false;
}

// The converter writes 5-6-5 at 16 bits; 5-5-5 moves red and green down by one bit.
void Rgb565To555(BYTE* row, int w, int h, int pitch) {
  for (int y = 0; y < h; ++y, row += pitch) {
    auto* p = reinterpret_cast<uint16_t*>(row);
    // The mask clears the green bit that slides into the blue field: 0x07E0 becomes 0x03F0 and
    // then 0x03E0. White, 0xFFFF, becomes 0x7FFF.
    for (int x = 0; x < w; ++x) p[x] = uint16_t(((p[x] >> 1) & 0x7FE0) | (p[x] & 0x1F));
  }
}

}  // namespace

CDiracVideoDecoder::CDiracVideoDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"CDiracVideoDecoder", outer, CLSID_DiracVideoDecoder) {
  if (phr) *phr = S_OK;
}

CDiracVideoDecoder::~CDiracVideoDecoder() { CloseDecoder(); }

HRESULT CDiracVideoDecoder::CheckInputType(const CMediaType* type) {
  if (!IsDiracInput(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  BITMAPINFOHEADER bih;
  // The grey plane and the converters work with chroma of half the width and height, so odd sizes
  // are refused. A negative height is accepted.
  if (!ExtractBitmapInfoHeader(type, &bih) || (bih.biWidth & 1) || (bih.biHeight & 1) || bih.biWidth <= 0 ||
      bih.biHeight == 0)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CDiracVideoDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  // Once connected, the height must stay the same apart from its sign, which states the row order.
  // The width may differ, as CopyPicture takes its row length from the output type.
  if (m_pOutput && m_pOutput->IsConnected()) {
    BITMAPINFOHEADER proposed, current;
    if (ExtractBitmapInfoHeader(out, &proposed) && ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &current) &&
        std::abs(proposed.biHeight) != std::abs(current.biHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!IsDiracInput(in) || out->majortype != MEDIATYPE_Video || !IsAcceptedOutputSubtype(out->subtype))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CDiracVideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  BITMAPINFOHEADER bih;
  ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih);
  properties->cBuffers = 1;
  properties->cbBuffer = LONG(bih.biSizeImage);
  properties->cbAlign = 1;
  properties->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual;
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than was asked without reporting an error, so the actual values
  // are compared.
  return properties->cBuffers > actual.cBuffers || properties->cbBuffer > actual.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CDiracVideoDecoder::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position >= kOutputPositions) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& input = m_pInput->CurrentMediaType();
  BITMAPINFOHEADER in;
  ExtractBitmapInfoHeader(&input, &in);
  // Positions 0 and 1 both give YV12, 2 and 3 give I420, and so on in order of the table.
  const OutputFormat& f = kOutputFormats[position / 2];
  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof bih;
  bih.biWidth = in.biWidth;
  bih.biHeight = in.biHeight;
  bih.biPlanes = f.planes;
  bih.biBitCount = f.bits;
  bih.biCompression = f.compression;
  // The height's sign is left out of the size: 1920 by 1080 at 12 bits gives 3110400 bytes either
  // way.
  bih.biSizeImage = DWORD(in.biWidth) * DWORD(std::abs(in.biHeight)) * f.bits / 8;
  type->InitMediaType();
  type->majortype = MEDIATYPE_Video;
  type->subtype = f.subtype;
  type->SetSampleSize(bih.biSizeImage);
  if (position % 2 == 0) {
    type->formattype = FORMAT_VideoInfo2;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (!vih) return E_OUTOFMEMORY;
    memset(vih, 0, sizeof *vih);
    vih->bmiHeader = bih;
    const auto* source = reinterpret_cast<const VIDEOINFOHEADER2*>(input.Format());
    // VIDEOINFOHEADER has no aspect ratio fields, so the ratio is carried over in this form only.
    vih->dwPictAspectRatioX = source->dwPictAspectRatioX;
    vih->dwPictAspectRatioY = source->dwPictAspectRatioY;
  } else {
    type->formattype = FORMAT_VideoInfo;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    memset(vih, 0, sizeof *vih);
    vih->bmiHeader = bih;
  }
  // Done last because it works on the finished format block.
  AppendRgbBitfieldMasks(type);
  return S_OK;
}

// The session goes first since it holds pointers into m_frame. Emptying m_frame also has a
// purpose: it makes OnSequenceHeader allocate again and hand the planes to the next session.
void CDiracVideoDecoder::CloseDecoder() {
  m_decoder.reset();
  m_frame.clear();
  m_frame.shrink_to_fit();
  m_planes[0] = m_planes[1] = m_planes[2] = m_grey = nullptr;
}

void CDiracVideoDecoder::CreateDecoder() {
  CloseDecoder();
  auto decoder = std::make_unique<CDiracDecoderSession>();
  // On failure m_decoder stays null, which Receive takes as a reason to try again with the next
  // sample.
  if (!decoder->Open()) return;
  const CMediaType& input = m_pInput->CurrentMediaType();
  if (input.cbFormat >= kHeaderOffset) {
    DWORD size = 0;
    memcpy(&size, input.pbFormat + kHeaderSizeOffset, 4);
    // The stored size is trusted only within the format block.
    if (size <= input.cbFormat - kHeaderOffset) decoder->Buffer(input.pbFormat + kHeaderOffset, size);
  }
  m_decoder = std::move(decoder);
}

HRESULT CDiracVideoDecoder::StartStreaming() {
  CreateDecoder();
  return S_OK;
}

HRESULT CDiracVideoDecoder::StopStreaming() {
  CloseDecoder();
  return S_OK;
}

HRESULT CDiracVideoDecoder::AlterQuality(Quality q) {
  // Lateness is in units of 100 ns: more than half a second starts the dropping, and it stops once
  // the renderer is no longer late. Values in between change nothing, so the state does not flip
  // with each report.
  if (q.Late > 5000000) m_drop = true;
  else if (q.Late <= 0) m_drop = false;
  return E_NOTIMPL;
}

HRESULT CDiracVideoDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // The same lock as in Receive, so the segment start cannot change while a sample is being
  // decoded and timed.
  CAutoLock lock(&m_csReceive);
  m_drop = false;
  m_segmentStart = start;
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CDiracVideoDecoder::OnSequenceHeader() {
  const DiracSequenceInfo& s = m_decoder->Sequence();
  BITMAPINFOHEADER in;
  ExtractBitmapInfoHeader(&m_pInput->CurrentMediaType(), &in);
  // The output type was agreed for the input type's size, so a stream that states another one is
  // refused.
  if (s.lumaWidth != in.biWidth || s.lumaHeight != std::abs(in.biHeight)) {
    diag::Reject(L"dirac", L"a sequence header of %dx%d in a stream of %ldx%ld", s.lumaWidth, s.lumaHeight,
                 in.biWidth, std::labs(in.biHeight));
    return E_FAIL;
  }
  // A repeated sequence header finds the planes in place and keeps them.
  if (m_frame.empty()) {
    const size_t luma = size_t(s.lumaWidth) * s.lumaHeight, chroma = size_t(s.chromaWidth) * s.chromaHeight;
    const size_t grey = size_t(s.lumaWidth / 2) * (s.lumaHeight / 2);
    try {
      // One allocation holds Y, U, V and a grey chroma plane in that order. For 1920x1080 in 4:2:0
      // that is 2073600 + 2 * 518400 + 518400 = 3628800 bytes.
      m_frame.assign(luma + 2 * chroma + grey, 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    m_planes[0] = m_frame.data();
    m_planes[1] = m_planes[0] + luma;
    m_planes[2] = m_planes[1] + chroma;
    m_grey = m_planes[2] + chroma;
    // 0x80 is the neutral chroma value, so a picture drawn with this plane has no colour.
    memset(m_grey, 0x80, grey);
    // A frame rate of 0 leaves the pictures at time 0 instead of dividing by it.
    m_averageFrameTime = s.frameRateNumerator > 0 && s.frameRateDenominator > 0
                             ? 10000000LL * s.frameRateDenominator / s.frameRateNumerator
                             : 0;
    m_decoder->SetOutputPlanes(m_planes[0], m_planes[1], m_planes[2]);
  }
  return S_OK;
}

HRESULT CDiracVideoDecoder::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_csReceive);
  AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Samples of other streams are not Dirac data and go downstream as they are.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  // After a jump the pending bytes and reference pictures no longer fit what follows, so a new
  // session starts from the stored header.
  if (sample->IsDiscontinuity() == S_OK || !m_decoder) CreateDecoder();
  if (!m_decoder) return E_FAIL;

  bool given = false;
  for (;;) {
    switch (m_decoder->Parse()) {
      case CDiracDecoderSession::kNeedData:
        // The sample is handed over once, when the session has used up its earlier bytes; the
        // second request for data means that the sample is finished.
        if (given) return S_OK;
        m_decoder->Buffer(data, size_t(length));
        given = true;
        break;
      case CDiracDecoderSession::kSequenceHeader:
        hr = OnSequenceHeader();
        if (FAILED(hr)) return hr;
        break;
      case CDiracDecoderSession::kPictureStart: {
        const bool droppable = m_decoder->AnnouncedType() == CDiracDecoderSession::kDroppable;
        const REFERENCE_TIME start = REFERENCE_TIME(m_decoder->AnnouncedNumber()) * m_averageFrameTime;
        const bool drop = m_drop.load();
        // Only pictures that no other refers to are skipped. A reference picture before the
        // segment is still decoded, because later ones are built on it, and Deliver then holds it
        // back.
        m_decoder->SetSkip(droppable && (drop || start < m_segmentStart));
        if (drop && droppable) return S_OK;  // the rest stays with the decoder for the next sample
        break;
      }
      case CDiracDecoderSession::kPictureAvailable: {
        const REFERENCE_TIME number = REFERENCE_TIME(m_decoder->DecodedNumber());
        // Delivered before the loop calls Parse again, as that may write the next picture into the
        // same planes. At 400000 per frame and a segment start of 10000000, picture 50 runs from
        // 10000000 to 10400000.
        hr = Deliver(sample, number * m_averageFrameTime - m_segmentStart,
                     (number + 1) * m_averageFrameTime - m_segmentStart);
        if (FAILED(hr)) return hr;
        break;
      }
      case CDiracDecoderSession::kInvalid:
        diag::Reject(L"dirac", L"the decoder library found the stream invalid");
        return E_FAIL;
    }
  }
}

HRESULT CDiracVideoDecoder::Deliver(IMediaSample* in, REFERENCE_TIME start, REFERENCE_TIME stop) {
  // A start below 0 means that the picture lies before the segment.
  if (in->IsPreroll() == S_OK || start < 0) return S_OK;
  if (m_frame.empty()) return S_OK;
  CComPtr<IMediaSample> out;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  hr = out->GetPointer(&data);
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  // Downstream can attach a new type to the buffer it hands out. It has to be adopted before
  // CopyPicture, which lays out the pixels by the pin's current type.
  if (out->GetMediaType(&changed) == S_OK && changed) {
    CMediaType adopted(*changed);
    m_pOutput->SetMediaType(&adopted);
    // The sample returned an allocated type that the caller must free; `adopted` has its own copy.
    DeleteMediaType(changed);
  }
  out->SetTime(&start, &stop);
  out->SetMediaTime(nullptr, nullptr);
  BOOL discontinuity = in->IsDiscontinuity() == S_OK;
  if (m_pOutput->GetConnected() && GetPinFilterClsid(m_pOutput->GetConnected()) == CLSID_OverlayMixer)
    discontinuity = TRUE;
  out->SetDiscontinuity(discontinuity);
  // Decoded pictures do not depend on one another, so each can be a starting point.
  out->SetSyncPoint(TRUE);
  // A picture that does not fit the output type gives a length of 0, and the sample is still
  // delivered.
  out->SetActualDataLength(CopyPicture(data, out->GetSize()));
  return m_pOutput->Deliver(out);
}

long CDiracVideoDecoder::CopyPicture(BYTE* out, long outSize) {
  const DiracSequenceInfo& s = m_decoder->Sequence();
  const int w = s.lumaWidth, h = s.lumaHeight;
  // The converters take 4:2:0 input. A 4:2:2 or 4:4:4 picture is therefore drawn from its luma and
  // the grey plane, without colour.
  const bool halfChroma = s.chromaWidth == w / 2 && s.chromaHeight == h / 2;
  const BYTE* u = halfChroma ? m_planes[1] : m_grey;
  const BYTE* v = halfChroma ? m_planes[2] : m_grey;
  const CMediaType& mt = m_pOutput->CurrentMediaType();
  BITMAPINFOHEADER bih;
  if (!ExtractBitmapInfoHeader(&mt, &bih)) return 0;
  const int outHeight = std::abs(bih.biHeight);
  // A downstream type smaller than the picture, or a buffer smaller than its type, gets nothing.
  const int64_t needed = int64_t(bih.biWidth) * outHeight * bih.biBitCount / 8;
  if (bih.biWidth < w || outHeight < h || needed > outSize) {
    diag::Reject(L"dirac", L"an output of %ldx%d for a picture of %dx%d", bih.biWidth, outHeight, w, h);
    return 0;
  }
  const DWORD c = bih.biCompression;
  if (c == BI_RGB || c == BI_BITFIELDS) {
    int pitch = bih.biWidth * bih.biBitCount / 8;
    BYTE* dst = out;
    // A positive height means rows from the bottom up, so writing starts at the last row and steps
    // backwards. For 640x480 at 32 bits that is offset 479 * 2560 = 1226240 with a pitch of -2560.
    if (bih.biHeight > 0) {
      dst += ptrdiff_t(h - 1) * pitch;
      pitch = -pitch;
    }
    // When the converter cannot write this bit depth, the picture area is cleared so that old
    // buffer contents do not show.
    if (!BlitI420ToRgb(w, h, dst, pitch, bih.biBitCount, m_planes[0], u, v, w)) {
      for (int y = 0; y < h; ++y) memset(dst + ptrdiff_t(y) * pitch, 0, size_t(w) * bih.biBitCount / 8);
    } else if (mt.subtype == MEDIASUBTYPE_RGB555) {
      Rgb565To555(dst, w, h, pitch);
    }
  } else if (c == MAKEFOURCC('Y', 'V', '1', '2') || c == MAKEFOURCC('I', '4', '2', '0') ||
             c == MAKEFOURCC('I', 'Y', 'U', 'V')) {
    const int pitch = bih.biWidth;
    BYTE* first = out + ptrdiff_t(outHeight) * pitch;
    // The second chroma plane lies a quarter of the luma size after the first: at 640x480, offsets
    // 307200 and 384000.
    BYTE* second = out + ptrdiff_t(outHeight) * pitch * 5 / 4;
    const bool yv12 = c == MAKEFOURCC('Y', 'V', '1', '2');
    // YV12 stores V before U and the other two store U first, so the two targets change places.
    BlitI420ToI420(w, h, out, yv12 ? second : first, yv12 ? first : second, pitch, m_planes[0], u, v, w);
  } else if (c == MAKEFOURCC('Y', 'U', 'Y', '2')) {
    // YUY2 uses two bytes per pixel, hence the doubled width as pitch.
    BlitI420ToYuy2(w, h, out, bih.biWidth * 2, m_planes[0], u, v, w, false);
  }
  // The length covers the whole output type, even where the picture fills only part of it.
  return long(needed);
}
