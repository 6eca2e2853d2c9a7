// Linear audio owned by a stage: one plane per channel of the mask, in
// channel-bit order.
#pragma once

#include <vector>

#include <audio/chunk.h>

namespace audio {

struct PlanarBlock {
  int mask = 0;
  int sample_rate = 0;
  size_t frames = 0;
  std::vector<float> planes[CH_COUNT];

  int Channels() const { return ChannelCount(mask); }
  // The planes' contents are left as they were: every producer writes them whole.
  void Resize(int newMask, size_t newFrames) {
    mask = newMask;
    frames = newFrames;
    for (int i = 0, n = Channels(); i < CH_COUNT; ++i) planes[i].resize(i < n ? newFrames : 0);
  }
  // The plane of a channel bit, null when the mask lacks it.
  float* Plane(int bit) {
    if (!(mask & (1 << bit))) return nullptr;
    return planes[ChannelCount(mask & ((1 << bit) - 1))].data();
  }
  void FillChunk(Chunk& chunk) const {
    chunk.spk.format = FORMAT_LINEAR;
    chunk.spk.mask = mask;
    chunk.spk.sample_rate = sample_rate;
    chunk.frames = frames;
    for (int i = 0; i < CH_COUNT; ++i) chunk.samples[i] = planes[i].empty() ? nullptr : planes[i].data();
  }
};

}  // namespace audio
