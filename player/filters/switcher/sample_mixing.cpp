/*
 * Mixes chosen input channels into output channels and applies a gain, for integer and
 * floating-point PCM. MixChannelsFrames and ScaleSamples are the entry points that choose a path:
 * 16-bit samples go to the SSE2 routines when the processor has them, the rest to the plain loops
 * here. The plain mixer finishes one output channel over all frames before it starts the next.
 * Sums and products are clipped to the format's range, so loud input saturates instead of wrapping
 * round.
 */
#include "sample_mixing.h"

#include <dsutil/cpu_features.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sample_mixing_sse2.h"

namespace {

// Bounds both the channel list on the stack and the mask shifts; input channels past the 18th are
// ignored.
constexpr int kMaxMixedChannels = 18;

// The three bytes go into the top of a 32-bit word so that the shift back down copies the sign: FF
// FF FF becomes 0xFFFFFF00 and then -1.
int32_t Read24(const BYTE* p) { return int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8; }

void Write24(BYTE* p, int32_t v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
}

int BytesOf(SampleFormat f) {
  switch (f) {
    case SampleFormat::Pcm8: return 1;
    case SampleFormat::Pcm16: return 2;
    case SampleFormat::Pcm24: return 3;
    case SampleFormat::Pcm32:
    case SampleFormat::Float32: return 4;
    case SampleFormat::Float64: return 8;
    // Size 0 marks a format that cannot be processed: scaling returns at once and mixing stores
    // nothing.
    default: return 0;
  }
}

// Copying the bytes allows a sample address that is not aligned for T.
template <typename T>
T Load(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void Store(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The factor that undoes the division in SampleValue, so the two must use the same number for each
// format.
double FullScale(SampleFormat f) {
  switch (f) {
    case SampleFormat::Pcm8: return 255.0;
    case SampleFormat::Pcm16: return 32767.0;
    case SampleFormat::Pcm24: return 8388607.0;
    case SampleFormat::Pcm32: return 2147483647.0;
    default: return 1.0;
  }
}

}  // namespace

SampleFormat SampleFormatOf(bool isFloat, int bits) {
  if (isFloat) return bits == 32 ? SampleFormat::Float32 : bits == 64 ? SampleFormat::Float64 : SampleFormat::Other;
  switch (bits) {
    case 8: return SampleFormat::Pcm8;
    case 16: return SampleFormat::Pcm16;
    case 24: return SampleFormat::Pcm24;
    case 32: return SampleFormat::Pcm32;
    default: return SampleFormat::Other;
  }
}

// Mixes one output sample from one frame; bit j of the mask adds input channel j. An empty mask
// gives silence, which is 128 for 8-bit samples.
void MixChannels(SampleFormat format, DWORD mask, int inputChannels, const BYTE* frame, BYTE* sample) {
  const int bytes = BytesOf(format);
  const int n = std::min(kMaxMixedChannels, inputChannels);
  if (format == SampleFormat::Float32 || format == SampleFormat::Float64) {
    double sum = 0;
    for (int j = 0; j < n; ++j)
      if (mask & (1u << j))
        sum += format == SampleFormat::Float32 ? Load<float>(frame + j * bytes) : Load<double>(frame + j * bytes);
    sum = std::min(1.0, std::max(-1.0, sum));
    if (format == SampleFormat::Float32)
      Store<float>(sample, float(sum));
    else
      Store<double>(sample, sum);
    return;
  }
  // 64 bits hold 18 full-scale 32-bit samples. Clipping waits for the complete sum, so channels of
  // opposite sign can cancel first: 30000 + 10000 - 20000 stays 20000 in 16 bits.
  int64_t sum = 0;
  for (int j = 0; j < n; ++j) {
    if (!(mask & (1u << j))) continue;
    const BYTE* p = frame + j * bytes;
    switch (format) {
      // Unsigned 8-bit samples are summed around their midpoint: 200 and 100 give 72 - 28 = 44,
      // stored as 172.
      case SampleFormat::Pcm8: sum += int(*p) - 128; break;
      case SampleFormat::Pcm16: sum += Load<int16_t>(p); break;
      case SampleFormat::Pcm24: sum += Read24(p); break;
      case SampleFormat::Pcm32: sum += Load<int32_t>(p); break;
      default: break;
    }
  }
  switch (format) {
    case SampleFormat::Pcm8: *sample = BYTE(std::min<int64_t>(255, std::max<int64_t>(0, sum + 128))); break;
    case SampleFormat::Pcm16: Store<int16_t>(sample, int16_t(std::min<int64_t>(32767, std::max<int64_t>(-32768, sum)))); break;
    case SampleFormat::Pcm24: Write24(sample, int32_t(std::min<int64_t>(8388607, std::max<int64_t>(-8388608, sum)))); break;
    case SampleFormat::Pcm32:
      Store<int32_t>(sample, int32_t(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, sum))));
      break;
    default: break;
  }
}

// The steps are in bytes from one frame to the next, so a single channel can be written into
// interleaved output.
void MixChannelsBlockPlain(SampleFormat format, DWORD mask, int inputChannels, const BYTE* src, int srcStep, BYTE* dst,
                           int dstStep, int frames) {
  if (format == SampleFormat::Pcm16) {
    // The common case, kept free of the per-sample format switch.
    int channels[kMaxMixedChannels];
    // The mask is turned into a list of channel indexes once, which leaves only additions in the
    // frame loop.
    int n = 0;
    for (int j = 0; j < std::min(kMaxMixedChannels, inputChannels); ++j)
      if (mask & (1u << j)) channels[n++] = j;
    for (int f = 0; f < frames; ++f, src += srcStep, dst += dstStep) {
      const int16_t* in = reinterpret_cast<const int16_t*>(src);
      int32_t sum = 0;  // at most 18 samples of 16 bits
      for (int k = 0; k < n; ++k) sum += in[channels[k]];
      Store<int16_t>(dst, int16_t(std::min(32767, std::max(-32768, sum))));
    }
    return;
  }
  for (int f = 0; f < frames; ++f, src += srcStep, dst += dstStep) MixChannels(format, mask, inputChannels, src, dst);
}

// Maps a sample to about -1 to 1. The lowest integer lands slightly below -1, and 8-bit samples
// reach only about half the range, since their distance from 128 is divided by 255.
double SampleValue(SampleFormat format, const BYTE* p) {
  switch (format) {
    case SampleFormat::Pcm8: return (int(*p) - 128) / 255.0;
    case SampleFormat::Pcm16: return Load<int16_t>(p) / 32767.0;
    case SampleFormat::Pcm24: return Read24(p) / 8388607.0;
    case SampleFormat::Pcm32: return Load<int32_t>(p) / 2147483647.0;
    case SampleFormat::Float32: return Load<float>(p);
    case SampleFormat::Float64: return Load<double>(p);
    default: return 0;
  }
}

// The count is of single samples over all channels, not of frames; the data is changed in place.
void ScaleSamplesPlain(SampleFormat format, BYTE* data, size_t samples, double gain) {
  const int bytes = BytesOf(format);
  if (!bytes) return;
  if (format == SampleFormat::Pcm16) {
    // x / 32767 x gain clipped to [-1, 1] and scaled back is x x gain clipped to full scale.
    int16_t* p = reinterpret_cast<int16_t*>(data);
    for (size_t i = 0; i < samples; ++i) {
      // The limits are symmetric, so -32768 becomes -32767 even at gain 1; 30000 at gain 1.5 gives
      // 45000 and is held at 32767.
      double v = std::min(32767.0, std::max(-32767.0, p[i] * gain));
      p[i] = int16_t(v < 0 ? -int32_t(-v) : int32_t(v));  // toward zero
    }
    return;
  }
  const double full = FullScale(format);
  for (size_t i = 0; i < samples; ++i) {
    BYTE* p = data + i * bytes;
    // Clipped to full scale, scaled and truncated toward zero.
    double v = std::min(1.0, std::max(-1.0, SampleValue(format, p) * gain)) * full;
    switch (format) {
      // The clip to full scale is too wide for 8 bits, so this second one does the limiting: 255
      // at gain 3 gives 255 + 128 = 383, stored as 255.
      case SampleFormat::Pcm8: *p = BYTE(std::min(255.0, std::max(0.0, std::trunc(v) + 128))); break;
      case SampleFormat::Pcm16: Store<int16_t>(p, int16_t(std::min(32767.0, std::max(-32768.0, std::trunc(v))))); break;
      case SampleFormat::Pcm24: Write24(p, int32_t(std::min(8388607.0, std::max(-8388608.0, std::trunc(v))))); break;
      case SampleFormat::Pcm32:
        Store<int32_t>(p, int32_t(std::min(2147483647.0, std::max(-2147483648.0, std::trunc(v)))));
        break;
      // Full scale is 1 for the floating-point formats, so the clipped product is stored without
      // truncation.
      case SampleFormat::Float32: Store<float>(p, float(v)); break;
      case SampleFormat::Float64: Store<double>(p, v); break;
      default: break;
    }
  }
}

namespace {
bool HaveSse2() { return (g_CpuFeatures.GetFlags() & CCpuFeatures::SSE2) != 0; }
}  // namespace

void MixChannelsFrames(SampleFormat format, const DWORD* masks, int outputs, int inputChannels, const BYTE* src,
                       int srcStep, BYTE* dst, int dstStep, int frames) {
  if (format == SampleFormat::Pcm16 && HaveSse2()) {
    MixFramesPcm16Sse2(masks, outputs, inputChannels, src, srcStep, dst, dstStep, frames);
    return;
  }
  const int bytes = BytesOf(format);
  // There is one mask per output, and the outputs lie side by side in a frame. As later outputs
  // read the source again, it must not overlap the destination.
  for (int o = 0; o < outputs; ++o)
    MixChannelsBlockPlain(format, masks[o], inputChannels, src, srcStep, dst + o * bytes, dstStep, frames);
}

void ScaleSamples(SampleFormat format, BYTE* data, size_t samples, double gain) {
  if (format == SampleFormat::Pcm16 && HaveSse2())
    ScalePcm16Sse2(reinterpret_cast<int16_t*>(data), samples, gain);
  else
    ScaleSamplesPlain(format, data, samples, gain);
}
