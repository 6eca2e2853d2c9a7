// "OrvalonPlayer raw video filter": uncompressed video in, the same pictures
// out in a type downstream takes. The input type itself is offered first (a
// top-down RGB picture first as a bottom-up one, which the overlay filter takes),
// then the decoder's output types, converted with libswscale. Compressed types
// are refused, so that they reach the decoder.
#pragma once

#include <codecs/session/picture_converter.h>
#include <dsutil/base_video_filter.h>

class CRawVideoFilter : public CBaseVideoFilter {
 public:
  CRawVideoFilter(LPUNKNOWN outer, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT ProcessInputSample(IMediaSample* sample) override;

 private:
  PictureConverter m_converter;
};
