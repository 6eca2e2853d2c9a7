/*
 * Feeds codebook and frame chunks to the picture codec and converts each finished picture to the
 * connected output format. Streaming start allocates the pictures from the input size, a new
 * segment clears them, and streaming stop frees them, all under the lock that the transform also
 * holds. A codebook only updates the codec's tables, while a frame is drawn, made the reference
 * and then written out unless it lies before the segment start. The output type is read again for
 * each picture because a sample may bring a new one.
 */
#include <splitters/roq/roq_video_decoder.h>

#include "roq_decoder_support.h"
#include "roq_picture_codec.h"

#include <splitters/roq/roq_chunk.h>

#include <app/core/diagnostics.h>
#include <dsutil/ds_util.h>
#include <dsutil/frame_blit.h>
#include <dsutil/media_guids.h>
#include <dsutil/video_output_formats.h>

#include <cstdlib>
#include <cstring>
#include <new>

const CLSID CLSID_RoQVideoDecoder = {0xFBEFC5EC, 0xABA0, 0x4E6C, {0xAC, 0xA3, 0xD0, 0x5F, 0xDF, 0xEF, 0xB8, 0x53}};

namespace {

const GUID kRoqVideo = dsguid::FourccSubtype(MAKEFOURCC('R', 'o', 'Q', 'V'));

// Null means that the subtype is not in the table of formats this decoder can write.
const VideoOutputFormat* FindFormat(const GUID& subtype) {
  for (const VideoOutputFormat& f : kVideoOutputFormats)
    if (*f.subtype == subtype) return &f;
  return nullptr;
}

// Bytes an output of that format needs for `rows` rows of `width` pixels.
size_t OutputBytes(const GUID& subtype, LONG width, LONG rows, WORD bits) {
  // For 320x240 this gives 115,200 bytes in planar 4:2:0, 153,600 in YUY2 and 307,200 in 32-bit
  // RGB.
  if (IsPlanar420(subtype)) return size_t(width) * size_t(rows) * 3 / 2;
  if (subtype == MEDIASUBTYPE_YUY2) return size_t(width) * 2 * size_t(rows);
  return size_t(width) * bits / 8 * size_t(rows);
}

// RGB555 from the 5-6-5 conversion: green loses its lowest bit.
void Rgb565To555(BYTE* rows, int width, int height, int pitch) {
  for (int y = 0; y < height; ++y) {
    auto* p = reinterpret_cast<WORD*>(rows + ptrdiff_t(y) * pitch);
    // The shift moves red and green down one bit and the mask drops green's lowest: 0xFFFF becomes
    // 0x7FFF, and pure green 0x07E0 becomes 0x03E0.
    for (int x = 0; x < width; ++x) p[x] = WORD((p[x] >> 1 & 0x7FE0) | (p[x] & 0x1F));
  }
}

}  // namespace

CRoQVideoDecoder::CRoQVideoDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(L"CRoQVideoDecoder", outer, CLSID_RoQVideoDecoder),
      m_codec(new (std::nothrow) roq::PictureCodec) {
  // The allocation does not throw, so the result pointer is what tells the creator that there is
  // no codec.
  if (phr) *phr = m_codec ? S_OK : E_OUTOFMEMORY;
}

// Defined here because the header only declares PictureCodec, and deleting it through the
// unique_ptr needs the full class.
CRoQVideoDecoder::~CRoQVideoDecoder() = default;

HRESULT CRoQVideoDecoder::CheckInputType(const CMediaType* in) {
  return in && in->majortype == MEDIATYPE_Video && in->subtype == kRoqVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRoQVideoDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (FAILED(CheckInputType(in)) || !out || out->majortype != MEDIATYPE_Video || !FindFormat(out->subtype))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The output may be wider than the picture, since its width serves as the row pitch: a 320-pixel
  // picture fits rows of 352. Heights are compared without sign because a negative one only marks
  // top-down rows.
  BITMAPINFOHEADER input, output;
  // The picture is written row by row into the output: its rows must hold the picture.
  if (!ExtractBitmapInfoHeader(in, &input) || !ExtractBitmapInfoHeader(out, &output) ||
      output.biWidth < input.biWidth || std::labs(output.biHeight) < std::labs(input.biHeight))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // Once connected, a new type may change the width or the subtype but must keep the number of
  // rows.
  if (m_pOutput && m_pOutput->IsConnected()) {
    BITMAPINFOHEADER connected;
    if (!ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &connected) ||
        std::labs(connected.biHeight) != std::labs(output.biHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CRoQVideoDecoder::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position >= int(kVideoOutputFormatCount)) return VFW_S_NO_MORE_ITEMS;
  CheckPointer(type, E_POINTER);
  BITMAPINFOHEADER input;
  if (!ExtractBitmapInfoHeader(&m_pInput->CurrentMediaType(), &input)) return E_UNEXPECTED;
  // Positions follow the table, so its order is the order in which formats are offered.
  const VideoOutputFormat& f = kVideoOutputFormats[position];
  type->InitMediaType();
  type->majortype = MEDIATYPE_Video;
  type->subtype = *f.subtype;
  type->formattype = FORMAT_VideoInfo;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  memset(vih, 0, sizeof(VIDEOINFOHEADER));
  BITMAPINFOHEADER& bmi = vih->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = input.biWidth;
  // The sign of the input height is kept, so a positive one offers RGB with its rows bottom-up.
  bmi.biHeight = input.biHeight;
  bmi.biPlanes = f.planes;
  bmi.biBitCount = f.bitCount;
  bmi.biCompression = f.compression;
  bmi.biSizeImage = DWORD(size_t(input.biWidth) * std::labs(input.biHeight) * f.bitCount / 8);
  type->SetSampleSize(bmi.biSizeImage);
  AppendRgbBitfieldMasks(type);
  return S_OK;
}

HRESULT CRoQVideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  CheckPointer(allocator, E_POINTER);
  CheckPointer(request, E_POINTER);
  BITMAPINFOHEADER output;
  if (!ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &output)) return E_UNEXPECTED;
  // A header that leaves the image size 0 still gets a buffer the picture fits in.
  const size_t needed =
      OutputBytes(m_pOutput->CurrentMediaType().subtype, output.biWidth, std::labs(output.biHeight), output.biBitCount);
  // The larger of the two sizes is requested, which also respects a header that asks for more than
  // the pixels need.
  return roq::RequestBuffers(allocator, request, 1, LONG(std::max<size_t>(output.biSizeImage, needed)));
}

HRESULT CRoQVideoDecoder::StartStreaming() {
  BITMAPINFOHEADER input;
  if (!ExtractBitmapInfoHeader(&m_pInput->CurrentMediaType(), &input)) return E_UNEXPECTED;
  CAutoLock lock(&m_lock);
  // A size the codec refuses and a lack of memory both come back as E_OUTOFMEMORY.
  return m_codec->Allocate(input.biWidth, std::labs(input.biHeight)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CRoQVideoDecoder::StopStreaming() {
  CAutoLock lock(&m_lock);
  // From here until the next start, frame chunks are answered with E_UNEXPECTED.
  m_codec->Free();
  return S_OK;
}

HRESULT CRoQVideoDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    // The lock covers just the codec and the start time and is released before the base class
    // passes the segment on. Clearing keeps old pictures from showing through in blocks the next
    // frames leave alone; before the pictures are allocated it does nothing.
    CAutoLock lock(&m_lock);
    m_segmentStart = start;
    m_codec->Clear();
  }
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CRoQVideoDecoder::Transform(IMediaSample* in, IMediaSample* out) {
  CAutoLock lock(&m_lock);
  roq::TakeOutputSampleType(out, m_pOutput);
  BYTE* data = nullptr;
  const long length = in->GetActualDataLength();
  if (FAILED(in->GetPointer(&data)) || !data || length <= 0) return S_FALSE;
  if (length < long(roq::kChunkHeaderSize)) {
    diag::Reject(L"roq", L"video sample of %ld bytes holds no chunk header", length);
    return S_FALSE;
  }
  const roq::ChunkHeader chunk = roq::ParseChunkHeader(data);
  // The chunk ends with the sample, whatever its header claims.
  const size_t payload = std::min<size_t>(chunk.size, size_t(length) - roq::kChunkHeaderSize);
  if (chunk.id == roq::kCodebook) {
    // The codebook is kept for the frames that follow. S_FALSE means there is no picture to
    // deliver, and streaming goes on.
    m_codec->ReadCodebook(chunk.argument, data + roq::kChunkHeaderSize, payload);
    return S_FALSE;
  }
  if (chunk.id != roq::kFrame) return E_UNEXPECTED;
  if (!m_codec->Allocated()) return E_UNEXPECTED;

  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(in->GetTime(&start, &stop));
  if (!timed) start = stop = 0;
  // Frames before the segment start (the way from a codebook to a seek target) are drawn, so
  // that later frames have their reference, but not shown.
  m_codec->DecodeFrame(chunk.argument, data + roq::kChunkHeaderSize, payload);
  // Sample times count from the segment start, so the sum is the time in the whole stream, and 0
  // marks its first frame. After a seek to 5 seconds, a frame at 4 arrives with -1; the sum is 4
  // seconds, so the pictures are exchanged rather than copied.
  m_codec->FinishPicture(m_segmentStart + start == 0);
  // This test has to follow the drawing, or the first visible frame would build on a stale
  // reference.
  if (start < 0 || in->IsPreroll() == S_OK) return S_FALSE;
  HRESULT hr = WritePicture(out);
  if (FAILED(hr)) return hr;
  out->SetTime(&start, &stop);
  return S_OK;
}

HRESULT CRoQVideoDecoder::WritePicture(IMediaSample* out) {
  const CMediaType& type = m_pOutput->CurrentMediaType();
  BITMAPINFOHEADER bmi;
  BYTE* dst = nullptr;
  if (!ExtractBitmapInfoHeader(&type, &bmi) || FAILED(out->GetPointer(&dst)) || !dst) return E_UNEXPECTED;
  const int w = m_codec->Width(), h = m_codec->Height(), rows = int(std::labs(bmi.biHeight));
  const LONG pitch = bmi.biWidth;
  const size_t needed = OutputBytes(type.subtype, pitch, rows, bmi.biBitCount);
  // Checked for every picture, as both the type and the buffer can differ from those agreed at
  // connection.
  if (pitch < w || rows < h || size_t(out->GetSize()) < needed) {
    diag::Reject(L"roq", L"output buffer of %ld bytes for a %ldx%d picture", out->GetSize(), pitch, rows);
    return E_FAIL;
  }
  const BYTE *y = m_codec->ReferenceY(), *u = m_codec->ReferenceU(), *v = m_codec->ReferenceV();
  const int srcPitch = m_codec->Pitch();
  bool ok = true;
  if (IsPlanar420(type.subtype)) {
    // The planes follow each other at the output's own pitch: with 352 by 240, the first chroma
    // plane starts at 84,480 and the second at 105,600. YV12 stores V before U, so the two
    // pointers change places.
    BYTE* first = dst + size_t(pitch) * rows;
    BYTE* second = first + size_t(pitch / 2) * (rows / 2);
    const bool yv12 = type.subtype == MEDIASUBTYPE_YV12;
    ok = BlitI420ToI420(w, h, dst, yv12 ? second : first, yv12 ? first : second, pitch, y, u, v, srcPitch);
  } else if (type.subtype == MEDIASUBTYPE_YUY2) {
    ok = BlitI420ToYuy2(w, h, dst, pitch * 2, y, u, v, srcPitch, false);
  } else {
    const int rowBytes = pitch * bmi.biBitCount / 8;
    // A positive height means bottom-up rows: the picture's top row goes last in memory and the
    // step is negative. For 320x240 at 24 bits, a row is 960 bytes and the top one starts at
    // 229,440.
    BYTE* top = bmi.biHeight > 0 ? dst + size_t(rowBytes) * (rows - 1) : dst;
    const int step = bmi.biHeight > 0 ? -rowBytes : rowBytes;
    ok = BlitI420ToRgb(w, h, top, step, bmi.biBitCount, y, u, v, srcPitch);
    // A failed RGB conversion leaves a black picture, which is still delivered. For RGB555 the
    // 5-6-5 result is reduced in place, starting from the picture row at the lowest address so
    // that the pitch is positive.
    if (!ok)
      memset(dst, 0, size_t(rowBytes) * rows);
    else if (type.subtype == MEDIASUBTYPE_RGB555)
      Rgb565To555(bmi.biHeight > 0 ? top + ptrdiff_t(step) * (h - 1) : top, w, h, rowBytes);
  }
  out->SetActualDataLength(long(needed));
  return ok || !IsPlanar420(type.subtype) ? S_OK : E_FAIL;
}
