/*
 * Describes PCM audio in three vocabularies, DirectShow wave media types, PcmFormat and FFmpeg's
 * sample formats and channel layouts, and converts samples between layouts, rates and formats.
 * MakePcmMediaType and ReadPcmMediaType are the two directions between a PcmFormat and a media
 * type. PcmConverter wraps one libswresample context: Configure has to succeed before Convert
 * yields samples, Convert and Drain append to the caller's vector through Run, and Reset forgets
 * buffered audio but keeps the settings. Packed 24-bit samples travel as 32-bit ones inside the
 * resampler and are narrowed on the way out.
 */
#include <codecs/audio/pcm_format.h>

#include <mmreg.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswresample/swresample.h>
}

namespace {

// The first field is the wave format tag and the rest the tail shared by wave subtypes, so one
// comparison with SubFormat tells integer from float.
constexpr GUID kKsPcm = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kKsFloat = {WAVE_FORMAT_IEEE_FLOAT, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The speakers WAVE_FORMAT_EXTENSIBLE names (SPEAKER_FRONT_LEFT .. SPEAKER_TOP_BACK_RIGHT), the same bits as
// libavutil's.
constexpr uint32_t kWaveSpeakers = 0x3FFFF;

int Popcount(uint32_t v) {
  int n = 0;
  // Clears the lowest set bit each round, so the loop runs once per speaker: 0x60F takes six
  // rounds.
  for (; v; v &= v - 1) ++n;
  return n;
}

}  // namespace

int PcmFormat::BytesPerSample() const {
  switch (kind) {
    case PcmSampleKind::kU8:
      return 1;
    case PcmSampleKind::kS16:
      return 2;
    case PcmSampleKind::kS24:
      return 3;
    case PcmSampleKind::kS32:
    case PcmSampleKind::kF32:
      return 4;
    case PcmSampleKind::kF64:
      return 8;
  }
  return 0;
}

// Gives 0 instead of a mask that names fewer speakers than there are channels. That happens when
// libavutil has no native default for the count, or when its default uses speakers beyond the wave
// ones. Two channels give 3, front left and front right.
uint32_t DefaultChannelMask(int channels) {
  AVChannelLayout layout = {};
  av_channel_layout_default(&layout, channels);
  uint32_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? uint32_t(layout.u.mask & kWaveSpeakers) : 0;
  av_channel_layout_uninit(&layout);
  return Popcount(mask) == channels ? mask : 0;
}

// Keeps the layout's own speakers only if wave formats can name them all. Custom, ambisonic or
// unspecified orders fall back to the default for the count, which may be 0.
uint32_t WaveChannelMask(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_NATIVE && (layout.u.mask & ~uint64_t(kWaveSpeakers)) == 0 &&
      Popcount(uint32_t(layout.u.mask)) == layout.nb_channels)
    return uint32_t(layout.u.mask);
  return DefaultChannelMask(layout.nb_channels);
}

AVSampleFormat SampleFormatOf(PcmSampleKind kind) {
  switch (kind) {
    case PcmSampleKind::kU8:
      return AV_SAMPLE_FMT_U8;
    case PcmSampleKind::kS16:
      return AV_SAMPLE_FMT_S16;
    // libswresample has no packed 24-bit format, so kS24 is asked for as 32 bits and Run drops the
    // lowest byte.
    case PcmSampleKind::kS24:
    case PcmSampleKind::kS32:
      return AV_SAMPLE_FMT_S32;
    case PcmSampleKind::kF32:
      return AV_SAMPLE_FMT_FLT;
    case PcmSampleKind::kF64:
      return AV_SAMPLE_FMT_DBL;
  }
  return AV_SAMPLE_FMT_NONE;
}

void ChannelLayoutOf(const PcmFormat& format, AVChannelLayout* layout) {
  // A mask counts only if it names as many speakers as there are channels. A mask of 3 with six
  // channels is ignored, and the default order of six is used.
  if (format.channelMask && Popcount(format.channelMask) == format.channels)
    av_channel_layout_from_mask(layout, format.channelMask);
  else
    av_channel_layout_default(layout, format.channels);
}

bool MakePcmMediaType(const PcmFormat& format, CMediaType* type) {
  // Refused before the type is touched, so on this failure the caller's media type keeps its old
  // content.
  if (format.channels <= 0 || format.channels > 8 || format.rate <= 0) return false;
  const bool extensible = format.channels > 2;
  WAVEFORMATEXTENSIBLE wfx = {};
  wfx.Format.wFormatTag = extensible         ? WORD(WAVE_FORMAT_EXTENSIBLE)
                          : format.IsFloat() ? WAVE_FORMAT_IEEE_FLOAT
                                             : WAVE_FORMAT_PCM;
  wfx.Format.nChannels = WORD(format.channels);
  wfx.Format.nSamplesPerSec = DWORD(format.rate);
  wfx.Format.wBitsPerSample = WORD(format.BytesPerSample() * 8);
  wfx.Format.nBlockAlign = WORD(format.BlockAlign());
  wfx.Format.nAvgBytesPerSec = DWORD(format.BlockAlign()) * DWORD(format.rate);
  // The 22 bytes are what WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX; a reader checks this count
  // before it looks at the mask and SubFormat.
  wfx.Format.cbSize = extensible ? 22 : 0;
  wfx.Samples.wValidBitsPerSample = wfx.Format.wBitsPerSample;
  wfx.dwChannelMask = format.channelMask ? format.channelMask : DefaultChannelMask(format.channels);
  wfx.SubFormat = format.IsFloat() ? kKsFloat : kKsPcm;
  type->InitMediaType();
  type->majortype = MEDIATYPE_Audio;
  type->subtype = format.IsFloat() ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  type->formattype = FORMAT_WaveFormatEx;
  type->SetTemporalCompression(FALSE);
  type->SetSampleSize(ULONG(format.BlockAlign()));
  // Up to two channels only the leading WAVEFORMATEX is stored, so the valid bits, mask and
  // SubFormat filled in above are left out of the block.
  return type->SetFormat(reinterpret_cast<const BYTE*>(&wfx), extensible ? sizeof wfx : sizeof(WAVEFORMATEX)) != FALSE;
}

// Judges by the format block and does not look at the subtype. The result is written only on
// success, so a refused type leaves the caller's format as it was.
bool ReadPcmMediaType(const AM_MEDIA_TYPE& type, PcmFormat* format) {
  if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx || !type.pbFormat ||
      type.cbFormat < sizeof(WAVEFORMATEX) - 2)
    return false;
  WAVEFORMATEX wfe = {};
  // The size check admits blocks that end before cbSize, as the old PCMWAVEFORMAT does with its 16
  // bytes. Copying into a zeroed structure makes the absent cbSize read as 0.
  memcpy(&wfe, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof wfe));
  bool isFloat = wfe.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool isInt = wfe.wFormatTag == WAVE_FORMAT_PCM;
  uint32_t mask = 0;
  if (wfe.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // Both sizes must cover the extension, because the cast below reads the mask and SubFormat
    // straight from the block.
    if (type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE) || wfe.cbSize < 22) return false;
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat);
    isFloat = ext->SubFormat == kKsFloat;
    isInt = ext->SubFormat == kKsPcm;
    // Samples narrower than their container are not taken: the decoder never makes them.
    if (ext->Samples.wValidBitsPerSample && ext->Samples.wValidBitsPerSample != wfe.wBitsPerSample) return false;
    mask = ext->dwChannelMask & kWaveSpeakers;
  }
  if (!isFloat && !isInt) return false;
  PcmFormat f;
  if (isFloat && wfe.wBitsPerSample == 32)
    f.kind = PcmSampleKind::kF32;
  else if (isFloat && wfe.wBitsPerSample == 64)
    f.kind = PcmSampleKind::kF64;
  else if (isInt && wfe.wBitsPerSample == 8)
    f.kind = PcmSampleKind::kU8;
  else if (isInt && wfe.wBitsPerSample == 16)
    f.kind = PcmSampleKind::kS16;
  else if (isInt && wfe.wBitsPerSample == 24)
    f.kind = PcmSampleKind::kS24;
  else if (isInt && wfe.wBitsPerSample == 32)
    f.kind = PcmSampleKind::kS32;
  else
    return false;
  f.channels = wfe.nChannels;
  // Clamped before the cast, or a rate such as 4000000000 would turn negative; clamped, it fails
  // the upper limit on the next line.
  f.rate = int(std::min<DWORD>(wfe.nSamplesPerSec, 0x7FFFFFFF));
  if (f.channels <= 0 || f.channels > 32 || f.rate <= 0 || f.rate > 768000) return false;
  if (wfe.nBlockAlign != f.BlockAlign()) return false;
  // A missing or miscounted mask does not refuse the type; the default for the channel count
  // replaces it.
  f.channelMask = Popcount(mask) == f.channels ? mask : DefaultChannelMask(f.channels);
  *format = f;
  return true;
}

// Puts each little-endian 24-bit sample in the upper three bytes of a 32-bit one, so that the sign
// and full scale carry over: bytes 00 00 80 become the lowest int32_t. Replaces the content of out
// instead of appending.
void Unpack24(const uint8_t* in, size_t samples, std::vector<int32_t>& out) {
  out.resize(samples);
  for (size_t i = 0; i < samples; ++i, in += 3)
    out[i] = int32_t(uint32_t(in[0]) << 8 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 24);
}

PcmConverter::~PcmConverter() {
  swr_free(&m_swr);
  av_channel_layout_uninit(&m_inLayout);
}

// Compares the input side only; after a change of the output format the caller has to call
// Configure whatever this returns.
bool PcmConverter::IsConfiguredFor(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int inRate) const {
  return m_swr && inFormat == m_inFormat && inRate == m_inRate &&
         av_channel_layout_compare(&inLayout, &m_inLayout) == 0;
}

bool PcmConverter::Configure(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int inRate,
                             const PcmFormat& out) {
  // The old resampler goes first, so a failure below leaves none: IsConfiguredFor then says false
  // and Run fails.
  swr_free(&m_swr);
  av_channel_layout_uninit(&m_inLayout);
  m_out = out;
  if (inLayout.nb_channels <= 0 || inLayout.nb_channels > 64 || inRate <= 0 || out.channels <= 0) return false;
  AVChannelLayout outLayout = {};
  ChannelLayoutOf(out, &outLayout);
  // A stream without a channel order of its own gets the default order of its count.
  AVChannelLayout in = {};
  if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, inLayout.nb_channels);
  else
    av_channel_layout_copy(&in, &inLayout);
  int rc =
      swr_alloc_set_opts2(&m_swr, &outLayout, SampleFormatOf(out.kind), out.rate, &in, inFormat, inRate, 0, nullptr);
  av_channel_layout_uninit(&outLayout);
  av_channel_layout_uninit(&in);
  if (rc < 0 || !m_swr || swr_init(m_swr) < 0) {
    swr_free(&m_swr);
    return false;
  }
  m_inFormat = inFormat;
  m_inRate = inRate;
  // Remembers the layout as the caller gave it, not the default put in its place, so that an
  // unspecified order compares equal on the next call.
  av_channel_layout_copy(&m_inLayout, &inLayout);
  return true;
}

bool PcmConverter::Run(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out) {
  if (!m_swr) return false;
  // An upper bound in samples per channel that includes what the resampler still holds; the output
  // is sized by it and trimmed afterwards.
  const int room = swr_get_out_samples(m_swr, frames);
  if (room < 0) return false;
  if (room == 0) return true;
  const bool pack24 = m_out.kind == PcmSampleKind::kS24;
  const size_t sampleBytes = pack24 ? 4 : size_t(m_out.BytesPerSample());
  // What the vector already holds stays in front; the new samples begin here, and a failed
  // conversion cuts back to here.
  const size_t at = out.size();
  uint8_t* target = nullptr;
  if (pack24) {
    m_wide.resize(size_t(room) * size_t(m_out.channels));
    target = reinterpret_cast<uint8_t*>(m_wide.data());
  } else {
    out.resize(at + size_t(room) * size_t(m_out.channels) * sampleBytes);
    target = out.data() + at;
  }
  const int made = swr_convert(m_swr, &target, room, const_cast<const uint8_t**>(planes), frames);
  if (made < 0) {
    out.resize(at);
    return false;
  }
  const size_t samples = size_t(made) * size_t(m_out.channels);
  if (pack24) {
    out.resize(at + samples * 3);
    uint8_t* p = out.data() + at;
    for (size_t i = 0; i < samples; ++i, p += 3) {
      // The lowest byte is cut off, not rounded: 0x12345678 is written as 56 34 12.
      const uint32_t v = uint32_t(m_wide[i]);
      p[0] = uint8_t(v >> 8), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 24);
    }
  } else {
    out.resize(at + samples * sampleBytes);
  }
  return true;
}

bool PcmConverter::Convert(const uint8_t* const* planes, int frames, std::vector<uint8_t>& out) {
  return frames <= 0 || Run(planes, frames, out);
}

// Null input makes libswresample give out the samples it holds back. Without a resampler there is
// nothing to drain, which counts as success.
bool PcmConverter::Drain(std::vector<uint8_t>& out) {
  return !m_swr || Run(nullptr, 0, out);
}

void PcmConverter::Reset() {
  if (!m_swr) return;
  // Re-initialising drops the resampler's history and whatever it still buffers.
  swr_close(m_swr);
  // If the restart fails the resampler is freed, so IsConfiguredFor turns false and the caller can
  // configure anew.
  if (swr_init(m_swr) < 0) swr_free(&m_swr);
}
