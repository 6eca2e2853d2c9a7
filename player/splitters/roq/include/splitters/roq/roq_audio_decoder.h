// The RoQ audio decoder: DPCM chunks from the RoQ splitter in, 16-bit PCM out.
#pragma once

#include <dshow_base.h>

#include <cstddef>
#include <cstdint>

// {226FAF85-E358-4502-8C98-F4224BE76953}
extern const CLSID CLSID_RoQAudioDecoder;

namespace roq {
// Decodes one chunk's payload into `samples` (room for `size` samples); false for a channel
// count other than 1 or 2.
bool DecodeDpcm(uint16_t argument, int channels, const BYTE* payload, size_t size, int16_t* samples);
}  // namespace roq

class CRoQAudioDecoder : public CTransformFilter {
 public:
  CRoQAudioDecoder(LPUNKNOWN outer, HRESULT* phr);

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
};
