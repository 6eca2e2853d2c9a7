// Interleaved PCM as the renderers take it, its WAVE format block (with
// WAVE_FORMAT_EXTENSIBLE and the channel mask in WAVE order above two
// channels), and the conversion of any libavcodec sample layout into it.
#pragma once

#include <dshow_base.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <vector>

struct SwrContext;

enum class PcmSampleKind { kU8, kS16, kS24, kS32, kF32, kF64 };

struct PcmFormat {
  PcmSampleKind kind = PcmSampleKind::kS16;
  int channels = 0;
  uint32_t channelMask = 0;  // WAVE speaker bits, one per channel in bit order
  int rate = 0;

  int BytesPerSample() const;
  int BlockAlign() const { return BytesPerSample() * channels; }
  bool IsFloat() const { return kind == PcmSampleKind::kF32 || kind == PcmSampleKind::kF64; }
  bool operator==(const PcmFormat& o) const {
    return kind == o.kind && channels == o.channels && channelMask == o.channelMask && rate == o.rate;
  }
  bool operator!=(const PcmFormat& o) const { return !(*this == o); }
};

// The speaker mask libavcodec uses for a channel count when a stream names none.
uint32_t DefaultChannelMask(int channels);
// Channel count and mask of a libavcodec layout, the mask cut to the WAVE speakers; a layout
// without a usable mask gets the default one of its channel count.
uint32_t WaveChannelMask(const AVChannelLayout& layout);

// The PCM or IEEE float media type of the format (EXTENSIBLE above two channels).
bool MakePcmMediaType(const PcmFormat& format, CMediaType* type);
// The format of a PCM or float media type (plain or EXTENSIBLE); false for any other type.
bool ReadPcmMediaType(const AM_MEDIA_TYPE& type, PcmFormat* format);

// libswresample between one input layout and one PcmFormat, reconfigured when the input changes.
class PcmConverter {
 public:
  PcmConverter() = default;
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;

  // False when libswresample refuses the pair.
  bool Configure(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int inRate, const PcmFormat& out);
  bool IsConfiguredFor(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int inRate) const;
  // Appends the interleaved bytes of `frames` input frames (planes as libavcodec lays them out).
  bool Convert(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out);
  // Appends what the resampler still holds (end of stream).
  bool Drain(std::vector<uint8_t>& out);
  // Forgets what the resampler holds (flush).
  void Reset();
  const PcmFormat& Output() const { return m_out; }

 private:
  bool Run(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out);
  SwrContext* m_swr = nullptr;
  AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
  AVChannelLayout m_inLayout = {};
  int m_inRate = 0;
  PcmFormat m_out;
  std::vector<int32_t> m_wide;  // 24-bit output goes through 32 bits
};

// The libavutil sample format of a PCM kind (24-bit as 32-bit, packed on the way out).
AVSampleFormat SampleFormatOf(PcmSampleKind kind);
// An AVChannelLayout of a format's channels and mask.
void ChannelLayoutOf(const PcmFormat& format, AVChannelLayout* layout);
// Packed 24-bit samples as 32-bit ones (the low byte zero), for the converter's input.
void Unpack24(const uint8_t* in, size_t samples, std::vector<int32_t>& out);
