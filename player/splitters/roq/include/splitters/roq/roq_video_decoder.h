// The RoQ video decoder: codebook and frame chunks from the RoQ splitter in,
// pictures out in one of the YUV or RGB formats a renderer takes.
#pragma once

#include <dshow_base.h>

#include <memory>

// {FBEFC5EC-ABA0-4E6C-ACA3-D05FDFEFB853}
extern const CLSID CLSID_RoQVideoDecoder;

namespace roq {
class PictureCodec;
}

class CRoQVideoDecoder : public CTransformFilter {
 public:
  CRoQVideoDecoder(LPUNKNOWN outer, HRESULT* phr);
  ~CRoQVideoDecoder() override;

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  HRESULT WritePicture(IMediaSample* out);

  CCritSec m_lock;  // the pictures, between the streaming thread and a new segment
  std::unique_ptr<roq::PictureCodec> m_codec;
  REFERENCE_TIME m_segmentStart = 0;
};
