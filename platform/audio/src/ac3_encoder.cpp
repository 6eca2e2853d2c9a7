/*
 * Turns planar float blocks of any length into AC-3 frames, handing libavcodec 1536 samples per
 * channel at a time. Open fixes the channel mask and rate and maps the kit's channel order to
 * libavcodec's. Encode appends each plane to its m_held queue through that map, and EncodeHeld
 * takes whole frames off the queues. Flush completes a partial frame with silence, so it has to
 * come before Close, which discards what is held.
 */
#include "ac3_encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace audio {
namespace {
constexpr int kFrameSamples = 1536;

// libavcodec orders channels by its own speaker bits: left, right, centre,
// low frequency, then the side (surround) pair.
uint64_t AvLayout(int mask) {
  uint64_t layout = 0;
  if (mask & MASK_L) layout |= AV_CH_FRONT_LEFT;
  if (mask & MASK_R) layout |= AV_CH_FRONT_RIGHT;
  if (mask & MASK_C) layout |= AV_CH_FRONT_CENTER;
  if (mask & MASK_LFE) layout |= AV_CH_LOW_FREQUENCY;
  // A lone SL is one shared surround, passed on as back centre; it is one channel either way.
  if ((mask & MASK_SL) && (mask & MASK_SR)) layout |= AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT;
  else if (mask & MASK_SL) layout |= AV_CH_BACK_CENTER;
  return layout;
}
}  // namespace

Ac3Encoder::~Ac3Encoder() { Close(); }

void Ac3Encoder::Close() {
  // The libav free calls also null the pointers, so Close can be repeated and IsOpen turns false.
  if (m_context) avcodec_free_context(&m_context);
  if (m_frame) av_frame_free(&m_frame);
  if (m_packet) av_packet_free(&m_packet);
  for (auto& h : m_held) h.clear();
}

bool Ac3Encoder::Open(int mask, int sampleRate, int bitrate) {
  Close();
  if (sampleRate != 48000 && sampleRate != 44100 && sampleRate != 32000) return false;
  if (!IsValidMask(mask)) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
  if (!codec) return false;
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_context || !m_frame || !m_packet) {
    Close();
    return false;
  }
  m_context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_context->sample_rate = sampleRate;
  m_context->bit_rate = bitrate;
  av_channel_layout_from_mask(&m_context->ch_layout, AvLayout(mask));
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    Close();
    return false;
  }
  m_mask = mask;
  m_channels = ChannelCount(mask);
  // Where each kit channel goes in libavcodec's order.
  static const int kAvOrder[6] = {CH_L, CH_R, CH_C, CH_LFE, CH_SL, CH_SR};
  int kitIndex[CH_COUNT];
  // Planes are packed, so an absent channel takes no number. With L, C and R present, kit planes
  // 0, 1, 2 go to slots 0, 2, 1.
  for (int bit = 0, n = 0; bit < CH_COUNT; ++bit) kitIndex[bit] = (mask & (1 << bit)) ? n++ : -1;
  for (int k = 0, n = 0; k < 6; ++k)
    if (kitIndex[kAvOrder[k]] >= 0) m_kitToAv[kitIndex[kAvOrder[k]]] = n++;
  return true;
}

bool Ac3Encoder::EncodeHeld(std::vector<std::vector<uint8_t>>& frames) {
  // Encode adds and this loop removes equally many samples per channel, so the length of m_held[0]
  // speaks for all.
  while (m_held[0].size() >= size_t(kFrameSamples)) {
    av_frame_unref(m_frame);
    m_frame->nb_samples = kFrameSamples;
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = m_context->sample_rate;
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout) < 0) return false;
    if (av_frame_get_buffer(m_frame, 0) < 0) return false;
    for (int c = 0; c < m_channels; ++c) {
      std::memcpy(m_frame->data[c], m_held[c].data(), kFrameSamples * sizeof(float));
      m_held[c].erase(m_held[c].begin(), m_held[c].begin() + kFrameSamples);
    }
    if (avcodec_send_frame(m_context, m_frame) < 0) return false;
    while (avcodec_receive_packet(m_context, m_packet) == 0) {
      frames.emplace_back(m_packet->data, m_packet->data + m_packet->size);
      av_packet_unref(m_packet);
    }
  }
  return true;
}

bool Ac3Encoder::Encode(const PlanarBlock& block, std::vector<std::vector<uint8_t>>& frames) {
  if (!m_context || block.mask != m_mask) return false;
  for (int c = 0; c < m_channels; ++c) {
    auto& held = m_held[m_kitToAv[c]];
    held.insert(held.end(), block.planes[c].begin(), block.planes[c].begin() + block.frames);
  }
  return EncodeHeld(frames);
}

bool Ac3Encoder::Flush(std::vector<std::vector<uint8_t>>& frames) {
  if (!m_context || m_held[0].empty()) return true;
  // A successful EncodeHeld leaves fewer than 1536 samples, so this only pads: 500 held samples
  // gain 1036 zeros.
  for (int c = 0; c < m_channels; ++c) m_held[c].resize(kFrameSamples, 0.0f);
  return EncodeHeld(frames);
}

}  // namespace audio
