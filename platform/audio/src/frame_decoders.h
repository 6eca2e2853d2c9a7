// One compressed frame in, linear audio out, through libavcodec's float decoders.
#pragma once

#include <cstdint>
#include <memory>

#include <audio/frame_header.h>

#include "planar_block.h"

namespace audio {

class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  // False for a frame the library refuses; out is then left empty.
  virtual bool Decode(const uint8_t* frame, const FrameInfo& info, PlanarBlock& out) = 0;
  virtual void Reset() = 0;
  virtual const char* LibraryName() const = 0;
};

// For FORMAT_AC3, FORMAT_DTS and FORMAT_MPA; null for other formats or when
// the library cannot start.
std::unique_ptr<FrameDecoder> CreateFrameDecoder(int format);

}  // namespace audio
