// What moves between the kit's stages: a block of data in one format, with an
// optional time stamp and the end-of-stream mark.
#pragma once

#include <cstddef>
#include <cstdint>

#include <audio/speaker_format.h>

namespace audio {

struct Chunk {
  SpeakerFormat spk;
  bool sync = false;  // time is valid
  double time = 0;    // seconds
  bool eos = false;
  // Byte formats (PCM, compressed, S/PDIF).
  const uint8_t* raw = nullptr;
  size_t size = 0;
  // Linear format: one plane per channel of spk.mask, in channel-bit order.
  const float* samples[CH_COUNT] = {};
  size_t frames = 0;

  bool IsDummy() const { return size == 0 && frames == 0 && !eos; }
};

}  // namespace audio
