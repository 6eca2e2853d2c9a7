/*
 * Unpacks interleaved PCM into planes and packs planes back into PCM. Both directions walk
 * kWaveOrder to list the planes present, so that entry c of the list is channel c of a frame.
 * Reading divides integers by FullScale, but writing multiplies by level alone, so for integer
 * output the caller's level must include the full scale. ReadPcm sets the mask and frame count of
 * the block and leaves its sample rate to the caller.
 */
#include "pcm_convert.h"

#include <cmath>
#include <cstring>

#include "interleave.h"

namespace audio {
namespace {

const int kWaveOrder[CH_COUNT] = {CH_L, CH_R, CH_C, CH_LFE, CH_SL, CH_SR};

int32_t ReadSample(int format, const uint8_t* p) {
  switch (format) {
    case FORMAT_PCM16: return int16_t(p[0] | p[1] << 8);
    case FORMAT_PCM16_BE: return int16_t(p[1] | p[0] << 8);
    // The three bytes go to the top of the word, so that the shift back down carries the sign: FF
    // FF FF becomes FFFFFF00 and then -1.
    case FORMAT_PCM24: return int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
    case FORMAT_PCM24_BE: return int32_t(uint32_t(p[2] << 8 | p[1] << 16 | p[0] << 24)) >> 8;
    case FORMAT_PCM32: return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    case FORMAT_PCM32_BE: return int32_t(uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
    default: return 0;
  }
}

// Limits are applied while the value is still a double, because converting one that is out of
// range to an integer is undefined. A double holds even the 32-bit limits exactly.
template <typename T>
T ClampRound(double v, double lo, double hi) {
  v = std::nearbyint(v);
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return T(v);
}

}  // namespace

// This is the positive end of the range, so the lowest 16-bit input, -32768, reads as slightly
// below -1.
double FullScale(int format) {
  switch (format) {
    case FORMAT_PCM16:
    case FORMAT_PCM16_BE: return 32767.0;
    case FORMAT_PCM24:
    case FORMAT_PCM24_BE: return 8388607.0;
    case FORMAT_PCM32:
    case FORMAT_PCM32_BE: return 2147483647.0;
    default: return 1.0;
  }
}

void ReadPcm(int format, int mask, const uint8_t* data, size_t size, PlanarBlock& out) {
  int channels = ChannelCount(mask);
  int bytes = PcmSampleBytes(format);
  size_t frameBytes = size_t(channels) * bytes;
  // An empty mask or a format without a PCM sample size makes frameBytes zero, which gives an
  // empty block instead of a division by zero.
  size_t frames = frameBytes ? size / frameBytes : 0;
  out.Resize(mask, frames);
  // Interleaved input is in WAVE order; planes are in kit order.
  float* planes[CH_COUNT];
  int n = 0;
  for (int k = 0; k < CH_COUNT; ++k)
    if (mask & (1 << kWaveOrder[k])) planes[n++] = out.Plane(kWaveOrder[k]);
  if (format == FORMAT_PCMFLOAT) {
    for (size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) std::memcpy(&planes[c][i], data + (i * channels + c) * 4, 4);
    return;
  }
  const float scale = float(1.0 / FullScale(format));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) planes[c][i] = float(ReadSample(format, data + (i * channels + c) * bytes)) * scale;
}

void WritePcm(int format, double level, const PlanarBlock& in, std::vector<uint8_t>& out) {
  int channels = in.Channels();
  int bytes = PcmSampleBytes(format);
  out.resize(in.frames * channels * bytes);
  const float* planes[CH_COUNT];
  int n = 0;
  for (int k = 0; k < CH_COUNT; ++k)
    if (in.mask & (1 << kWaveOrder[k])) planes[n++] = const_cast<PlanarBlock&>(in).Plane(kWaveOrder[k]);
  uint8_t* p = out.data();
  double full = FullScale(format);
  if (format == FORMAT_PCMFLOAT) {
    const float gain = float(level);
    float* o = reinterpret_cast<float*>(p);
    // Frame by frame, so that the output is written once and in order.
    if (gain == 1.0f)
      InterleaveFloats(planes, channels, in.frames, o);
    else
      for (size_t i = 0; i < in.frames; ++i, o += channels)
        for (int c = 0; c < channels; ++c) o[c] = planes[c][i] * gain;
    return;
  }
  // The range reaches one further down than up, so that -32768 survives the round trip. At level
  // 32767 a sample of 1.2 comes to 39320.4 and is held at 32767.
  const double lo = -full - 1, hi = full;
  for (size_t i = 0; i < in.frames; ++i)
    for (int c = 0; c < channels; ++c, p += bytes) {
      double v = double(planes[c][i]) * level;
      switch (format) {
        case FORMAT_PCM16: {
          int16_t s = ClampRound<int16_t>(v, lo, hi);
          p[0] = uint8_t(s);
          p[1] = uint8_t(s >> 8);
          break;
        }
        case FORMAT_PCM24: {
          int32_t s = ClampRound<int32_t>(v, lo, hi);
          p[0] = uint8_t(s);
          p[1] = uint8_t(s >> 8);
          p[2] = uint8_t(s >> 16);
          break;
        }
        case FORMAT_PCM32: {
          int32_t s = ClampRound<int32_t>(v, lo, hi);
          std::memcpy(p, &s, 4);
          break;
        }
        default: std::memset(p, 0, bytes); break;
      }
    }
}

}  // namespace audio
