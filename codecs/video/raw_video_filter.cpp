/*
 * Turns each uncompressed sample into one picture in the negotiated output type. CheckInputType
 * sets the bounds that the later steps rely on, GetMediaType lists what downstream may choose, and
 * ProcessInputSample describes both buffers as planes and lets m_converter copy between them. The
 * connected input type is read under SizeLock in both places. A picture that cannot be converted
 * is dropped with S_OK, so one bad sample does not stop the stream.
 */
#include <codecs/video/raw_video_filter.h>

#include "video_media_types.h"

#include <codecs/session/video_decode_session.h>
#include <codecs/video/video_filters.h>
#include <dsutil/ds_util.h>

#include <dvdmedia.h>

#include <cstdlib>

const CLSID CLSID_OrvalonRawVideoFilter = {0x1DDB0311, 0x8500, 0x4592, {0xBB, 0xA7, 0x83, 0xC4, 0xE3, 0xB7, 0x13, 0xA4}};

namespace {

// RGB rows carry a DIB compression constant instead of a FOURCC. The answer decides both whether
// rows may run bottom-up and whether the bit count is checked.
bool IsRgb(const VideoLayoutRow& row) { return row.compression == BI_RGB || row.compression == BI_BITFIELDS; }

// The planes of a sample's picture as its type lays them out.
bool SamplePlanes(const CMediaType& type, const VideoLayoutRow& row, BYTE* buffer, long size, PictureView& view) {
  int pitch = 0, height = 0;
  if (!VideoTypeGeometry(type, pitch, height)) return false;
  // Compared before any plane pointer is made. Callers pass the valid data length for an input
  // sample, but the whole buffer's capacity for an output one.
  if (LayoutImageBytes(row.layout, pitch, height) > size_t(size)) return false;
  // DIB RGB rows go bottom-up unless the height is negative.
  view = LayoutPlanes(row.layout, buffer, pitch, std::abs(height), IsRgb(row) && height > 0);
  return true;
}

}  // namespace

CRawVideoFilter::CRawVideoFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseVideoFilter(L"OrvalonPlayer raw video filter", outer, phr, CLSID_OrvalonRawVideoFilter) {}

HRESULT CRawVideoFilter::CheckInputType(const CMediaType* type) {
  if (!type || type->majortype != MEDIATYPE_Video ||
      (type->formattype != FORMAT_VideoInfo && type->formattype != FORMAT_VideoInfo2))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const VideoLayoutRow* row = FindLayoutRow(type->subtype);
  BITMAPINFOHEADER bih;
  // A negative height only means top-down, so limits apply to its absolute value. The product is
  // taken in 64 bits, since two permitted sides might overflow an int.
  if (!row || !ExtractBitmapInfoHeader(type, &bih) || bih.biWidth <= 0 || bih.biHeight == 0 ||
      bih.biWidth > kMaxPictureSide || std::abs(bih.biHeight) > kMaxPictureSide ||
      int64_t(bih.biWidth) * std::abs(bih.biHeight) > kMaxPicturePixels)
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (IsRgb(*row) && bih.biBitCount != row->bitCount) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CRawVideoFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (FAILED(CheckInputType(in)) || out->majortype != MEDIATYPE_Video || !FindLayoutRow(out->subtype))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CRawVideoFilter::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  CAutoLock lock(SizeLock());
  const CMediaType& input = m_pInput->CurrentMediaType();
  const VideoLayoutRow* row = FindLayoutRow(input.subtype);
  BITMAPINFOHEADER bih;
  if (!row || !ExtractBitmapInfoHeader(&input, &bih)) return E_UNEXPECTED;
  const bool topDownRgb = IsRgb(*row) && bih.biHeight < 0;
  REFERENCE_TIME frameTime = 0;
  // CheckInputType admits just two format blocks, so anything but FORMAT_VideoInfo here is a
  // VIDEOINFOHEADER2.
  if (input.formattype == FORMAT_VideoInfo) frameTime = reinterpret_cast<const VIDEOINFOHEADER*>(input.pbFormat)->AvgTimePerFrame;
  else frameTime = reinterpret_cast<const VIDEOINFOHEADER2*>(input.pbFormat)->AvgTimePerFrame;
  const int passThrough = topDownRgb ? 2 : 1;
  if (position == 0 && topDownRgb) {
    BuildVideoType(*type, *row, m_width, m_height, m_aspectX, m_aspectY, frameTime, 0,
                   input.formattype == FORMAT_VideoInfo2);
    return S_OK;
  }
  if (position < passThrough) {
    *type = input;
    return S_OK;
  }
  // Each decoder row fills two positions, VIDEOINFOHEADER2 first. With top-down RGB input,
  // position 5 gives index 3: row 1 with a plain VIDEOINFOHEADER. Running out of rows ends the
  // enumeration.
  const size_t index = size_t(position - passThrough);
  const VideoLayoutRow* offered = DecoderOutputRowFor(index / 2, m_width);
  if (!offered) return VFW_S_NO_MORE_ITEMS;
  BuildVideoType(*type, *offered, m_width, m_height, m_aspectX, m_aspectY, frameTime, 0, index % 2 == 0);
  return S_OK;
}

HRESULT CRawVideoFilter::ProcessInputSample(IMediaSample* sample) {
  CMediaType input;
  {
    // Copied so that the lock is not held during conversion and delivery.
    CAutoLock lock(SizeLock());
    input = m_pInput->CurrentMediaType();
  }
  const VideoLayoutRow* from = FindLayoutRow(input.subtype);
  BYTE* in = nullptr;
  PictureView inView;
  if (!from || FAILED(sample->GetPointer(&in)) || !SamplePlanes(input, *from, in, sample->GetActualDataLength(), inView))
    return S_OK;  // a sample shorter than its picture: dropped
  const int width = OutputWidth(), height = OutputHeight();

  CComPtr<IMediaSample> out;
  if (FAILED(AcquireResizedOutputSample(width, height, &out)) || !out) return S_OK;
  // Read after the sample is acquired, so that a type changed by that call is the one the buffer
  // is laid out for.
  const CMediaType& outType = m_pOutput->CurrentMediaType();
  const VideoLayoutRow* to = FindLayoutRow(outType.subtype);
  BYTE* buffer = nullptr;
  PictureView outView;
  int pitch = 0, outHeight = 0;
  if (!to || FAILED(out->GetPointer(&buffer)) || !VideoTypeGeometry(outType, pitch, outHeight) || pitch < width ||
      !SamplePlanes(outType, *to, buffer, out->GetSize(), outView))
    return S_OK;
  if (!m_converter.Convert(from->layout, inView, width, height, to->layout, outView)) return S_OK;
  // The buffer may be larger than the picture, so the length comes from the output type's
  // geometry.
  out->SetActualDataLength(long(LayoutImageBytes(to->layout, pitch, outHeight)));
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  // Output buffers are reused, so an untimed input must clear the times explicitly or an earlier
  // picture's would remain.
  if (timed == S_OK) out->SetTime(&start, &stop);
  else if (timed == VFW_S_NO_STOP_TIME) out->SetTime(&start, nullptr);
  else out->SetTime(nullptr, nullptr);
  out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  out->SetPreroll(sample->IsPreroll() == S_OK);
  if (sample->IsDiscontinuity() == S_OK) out->SetDiscontinuity(TRUE);
  return m_pOutput->Deliver(out);
}

HRESULT CreateRawVideoFilter(LPUNKNOWN outer, REFIID riid, void** ppv) {
  return CreateComObject<CRawVideoFilter>(outer, riid, ppv);
}
