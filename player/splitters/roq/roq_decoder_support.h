// What the two RoQ decoders do alike around their transforms: taking a media
// type that arrives on an output sample, and asking the allocator for buffers.
#pragma once

#include <dshow_base.h>
#include <dsutil/ds_util.h>

namespace roq {

// The output pin takes a new media type carried by the output sample.
inline void TakeOutputSampleType(IMediaSample* out, CBasePin* outputPin) {
  AM_MEDIA_TYPE* changed = nullptr;
  if (out->GetMediaType(&changed) == S_OK && changed) {
    CMediaType type(*changed);
    DeleteMediaType(changed);
    outputPin->SetMediaType(&type);
  }
}

// Asks for `count` buffers of `size` bytes, aligned to 1 without prefix; E_FAIL when fewer or
// smaller ones are granted.
inline HRESULT RequestBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, long count, long size) {
  request->cBuffers = count;
  request->cbBuffer = size;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  return SetAllocatorPropertiesAtLeast(allocator, request);
}

}  // namespace roq
