// IEC 61937 bursts: a compressed frame behind its preamble, as 16-bit
// little-endian stereo PCM of one frame's duration.
#pragma once

#include <cstdint>
#include <vector>

#include <audio/frame_header.h>

namespace audio {

constexpr uint16_t kSpdifSyncA = 0xF872;  // Pa
constexpr uint16_t kSpdifSyncB = 0x4E1F;  // Pb

// Writes the burst of one frame into out (replacing it). False when the frame
// has no burst type or does not fit its period; out is then empty.
bool WrapSpdifBurst(const uint8_t* frame, const FrameInfo& info, std::vector<uint8_t>& out);

}  // namespace audio
