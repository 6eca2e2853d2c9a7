// Frame headers of the compressed formats the kit decodes or wraps. Every
// field comes from untrusted data: a header with a code outside its table is
// not a header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

struct FrameInfo {
  int format = 0;        // FORMAT_AC3, FORMAT_DTS or FORMAT_MPA
  int mask = 0;          // channels the frame codes
  int relation = 0;
  int sample_rate = 0;
  size_t frame_size = 0;  // bytes of the whole frame
  int samples = 0;        // frames of audio it decodes to
  int spdif_type = 0;     // IEC 61937 data type
};

// Each reads at most the header's bytes (7 for AC-3, 14 for DTS, 4 for MPEG
// audio) and returns false when there are fewer or they are not a header.
bool ParseAc3Header(const uint8_t* p, size_t size, FrameInfo& info);
bool ParseDtsHeader(const uint8_t* p, size_t size, FrameInfo& info);
bool ParseMpaHeader(const uint8_t* p, size_t size, FrameInfo& info);
// The one of the three for a format number; false for other formats.
bool ParseFrameHeader(int format, const uint8_t* p, size_t size, FrameInfo& info);
// Bytes a header needs before it can be read.
size_t FrameHeaderSize(int format);

}  // namespace audio
