#include <codecs/audio/audio_decode_session.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

bool Fail(std::wstring* why, const wchar_t* text) {
  if (why) *why = text;
  return false;
}

PcmSampleKind KindOf(AVSampleFormat format, int rawBits) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
      return PcmSampleKind::kS16;
    case AV_SAMPLE_FMT_S32:
      return rawBits > 16 && rawBits <= 24 ? PcmSampleKind::kS24 : PcmSampleKind::kF32;
    default:
      return PcmSampleKind::kF32;
  }
}

// A channel count the renderers take: more is mixed down to 7.1.
constexpr int kMaxOutputChannels = 8;

}  // namespace

AudioDecodeSession::~AudioDecodeSession() {
  Close();
}

void AudioDecodeSession::Close() {
  av_parser_close(m_parser);
  m_parser = nullptr;
  avcodec_free_context(&m_context);
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  m_headers.clear();
  m_clock.Reset();
  m_unstamped.clear();
  m_holding = m_restartPending = false;
}

bool AudioDecodeSession::Open(const AudioStreamConfig& config, std::wstring* why) {
  Close();
  m_config = config;
  m_errors = 0;
  if (config.channels < 0 || config.channels > kMaxAudioChannels || config.rate < 0 || config.rate > kMaxAudioRate ||
      config.extradata.size() > kMaxAudioExtradata)
    return Fail(why, L"stream parameters out of bounds");
  if (!avcodec_find_decoder(config.codec)) return Fail(why, L"libavcodec has no decoder for the codec");
  m_packet = av_packet_alloc();
  m_frame = av_frame_alloc();
  if (!m_packet || !m_frame) return Fail(why, L"out of memory");
  if (config.headersInBand) return true;  // opened when the headers have come
  return OpenCodec(why);
}

bool AudioDecodeSession::OpenCodec(std::wstring* why) {
  const AVCodec* codec = avcodec_find_decoder(m_config.codec);
  if (!codec) return Fail(why, L"libavcodec has no decoder for the codec");
  m_context = avcodec_alloc_context3(codec);
  if (!m_context) return Fail(why, L"out of memory");
  if (m_config.channels > 0) {
    if (m_config.channelMask && av_popcount(m_config.channelMask) == m_config.channels)
      av_channel_layout_from_mask(&m_context->ch_layout, m_config.channelMask);
    else
      av_channel_layout_default(&m_context->ch_layout, m_config.channels);
  }
  m_context->sample_rate = m_config.rate;
  m_context->block_align = m_config.blockAlign;
  m_context->bit_rate = m_config.bitRate;
  m_context->bits_per_coded_sample = m_config.bitsPerCodedSample;
  m_context->pkt_timebase = AVRational{1, 10000000};
  m_context->thread_count = 1;
  if (!m_config.extradata.empty()) {
    m_context->extradata = static_cast<uint8_t*>(av_mallocz(m_config.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!m_context->extradata) return Fail(why, L"out of memory");
    memcpy(m_context->extradata, m_config.extradata.data(), m_config.extradata.size());
    m_context->extradata_size = int(m_config.extradata.size());
  }
  if (avcodec_open2(m_context, codec, nullptr) < 0) {
    avcodec_free_context(&m_context);
    return Fail(why, L"libavcodec refused the stream's configuration");
  }
  if (m_config.parse) m_parser = av_parser_init(m_config.codec);
  return true;
}

PcmFormat AudioDecodeSession::NativeFormat() const {
  PcmFormat f;
  f.kind = PcmSampleKind::kF32;
  f.channels = m_config.channels;
  f.rate = m_config.rate;
  f.channelMask = m_config.channelMask;
  if (m_context) {
    if (m_context->sample_fmt != AV_SAMPLE_FMT_NONE)
      f.kind = KindOf(m_context->sample_fmt, m_context->bits_per_raw_sample);
    if (m_context->ch_layout.nb_channels > 0) {
      f.channels = m_context->ch_layout.nb_channels;
      f.channelMask = WaveChannelMask(m_context->ch_layout);
    }
    if (m_context->sample_rate > 0) f.rate = m_context->sample_rate;
  }
  if (f.channels > kMaxOutputChannels) {
    f.channels = kMaxOutputChannels;
    f.channelMask = 0;
  }
  if (!f.channelMask || av_popcount(f.channelMask) != f.channels) f.channelMask = DefaultChannelMask(f.channels);
  return f;
}

bool AudioDecodeSession::TakeInBandHeader(const uint8_t* data, size_t size) {
  // Vorbis headers are the packets whose first byte is odd: 1, 3 and 5 in that order.
  if (size == 0 || !(data[0] & 1)) return false;
  const size_t next = m_headers.size();
  if (next < 3 && data[0] == 2 * next + 1) m_headers.emplace_back(data, data + size);
  if (m_headers.size() == 3 && !m_context) {
    const uint8_t* headers[3] = {m_headers[0].data(), m_headers[1].data(), m_headers[2].data()};
    const size_t sizes[3] = {m_headers[0].size(), m_headers[1].size(), m_headers[2].size()};
    m_config.extradata = XiphLacedHeaders(headers, sizes);
    if (m_config.extradata.size() > kMaxAudioExtradata || !OpenCodec(nullptr)) {
      ++m_errors;
      m_headers.clear();
    }
  }
  return true;
}

void AudioDecodeSession::RestartTimes() {
  // A held packet still belongs to the old times.
  if (m_holding)
    m_restartPending = true;
  else
    m_clock.Reset();
}

bool AudioDecodeSession::DecodeHeld(const Sink& sink) {
  if (!m_holding) return true;
  m_holding = false;
  const bool go = SendPacket(m_held.data(), m_held.size(), m_heldStart, sink);
  if (m_restartPending) m_clock.Reset();
  m_restartPending = false;
  return go;
}

bool AudioDecodeSession::Decode(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                                const Sink& sink) {
  // Vorbis and Opus alone: their last packet's output runs past the stream's end, which only its stop
  // says (Ogg's last granule position, Matroska's discard padding, MP4's last duration). Other codecs'
  // stops are left alone: their references keep what the container trims.
  const bool trimmed = m_config.codec == AV_CODEC_ID_VORBIS || m_config.codec == AV_CODEC_ID_OPUS;
  if (!trimmed || m_parser || !m_packet || stop <= start + 1 || (m_config.headersInBand && size && (data[0] & 1)))
    return DecodeHeld(sink) && Decode(data, size, true, start, sink);
  if (!m_context || size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return true;
  if (!DecodeHeld(sink)) return false;
  m_held.assign(data, data + size);
  m_heldStart = start;
  m_heldStop = stop;
  m_holding = true;
  return true;
}

bool AudioDecodeSession::Decode(const uint8_t* data, size_t size, bool timed, REFERENCE_TIME start, const Sink& sink) {
  if (!m_packet) return true;
  if (!DecodeHeld(sink)) return false;
  if (m_config.headersInBand && TakeInBandHeader(data, size)) return true;
  if (!m_context || size == 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return true;
  int64_t pts = timed ? start : AV_NOPTS_VALUE;
  if (!m_parser) return SendPacket(data, int(size), pts, sink);
  // A parser may take nothing and give nothing once: the MLP parser does so as it finds a major sync
  // at the front of the data, and reads the access unit there on the next call. Twice in a row, it is
  // stuck.
  for (int idle = 0; size > 0 && idle < 2;) {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    const int used = av_parser_parse2(m_parser, m_context, &frame, &frameSize, data, int(size), pts, AV_NOPTS_VALUE, 0);
    if (used < 0) break;
    data += used;
    size -= size_t(used);
    // The stamp belongs to the packet's first bytes: given again with the rest, the parser would put
    // it on a later frame of the same packet too.
    pts = AV_NOPTS_VALUE;
    if (frameSize > 0 && !SendPacket(frame, size_t(frameSize), m_parser->pts, sink)) return false;
    idle = used == 0 && frameSize == 0 ? idle + 1 : 0;
  }
  return true;
}

bool AudioDecodeSession::SendPacket(const uint8_t* data, size_t size, int64_t pts, const Sink& sink) {
  // libavcodec reads a little past the end of a packet: the copy is padded with zeros.
  m_padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
  memcpy(m_padded.data(), data, size);
  memset(m_padded.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  av_packet_unref(m_packet);
  m_packet->data = m_padded.data();
  m_packet->size = int(size);
  m_packet->pts = pts;
  int rc = avcodec_send_packet(m_context, m_packet);
  if (rc == AVERROR(EAGAIN)) {
    if (!ReceiveFrames(sink)) return false;
    rc = avcodec_send_packet(m_context, m_packet);
  }
  if (rc < 0 && rc != AVERROR_EOF) ++m_errors;
  m_packet->data = nullptr;
  m_packet->size = 0;
  return ReceiveFrames(sink);
}

bool AudioDecodeSession::ReceiveFrames(const Sink& sink) {
  for (;;) {
    const int rc = avcodec_receive_frame(m_context, m_frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      ++m_errors;
      return true;
    }
    const bool go = Emit(m_frame, sink);
    av_frame_unref(m_frame);
    if (!go) return false;
  }
}

bool AudioDecodeSession::Emit(AVFrame* frame, const Sink& sink) {
  if (m_output.channels <= 0 || m_output.rate <= 0 || frame->nb_samples <= 0) return true;
  const AVSampleFormat format = AVSampleFormat(frame->format);
  PcmFormat wanted = m_output;
  wanted.channels = std::min(frame->ch_layout.nb_channels, kMaxOutputChannels);
  wanted.channelMask = frame->ch_layout.nb_channels > kMaxOutputChannels ? DefaultChannelMask(wanted.channels)
                                                                         : WaveChannelMask(frame->ch_layout);
  wanted.rate = frame->sample_rate;
  if (wanted != m_output && wanted != m_refused && wanted.channels > 0 && wanted.rate > 0 && m_formatChange) {
    // What went before is delivered in the old form first.
    m_pcm.clear();
    m_converter.Drain(m_pcm);
    if (!Deliver(sink)) return false;
    // PCM still waiting for the stream's first stamp is in the old form: it goes.
    if (!m_clock.Anchored()) m_unstamped.clear();
    if (m_formatChange(wanted)) {
      m_output = wanted;
      m_clock.ChangeRate(wanted.rate);
    } else
      m_refused = wanted;
  }
  if (!m_converter.IsConfiguredFor(format, frame->ch_layout, frame->sample_rate) || m_converter.Output() != m_output) {
    // What the resampler held belongs to the old format: it goes out before the change.
    m_pcm.clear();
    m_converter.Drain(m_pcm);
    if (!Deliver(sink)) return false;
    if (!m_converter.Configure(format, frame->ch_layout, frame->sample_rate, m_output)) {
      ++m_errors;
      return true;
    }
  }
  if (frame->pts != AV_NOPTS_VALUE) {
    if (!m_clock.Anchored() && !m_unstamped.empty()) {
      // The frames decoded before the first stamp came just before this one.
      const int64_t held = int64_t(m_unstamped.size() / size_t(m_output.BlockAlign()));
      m_clock.Offer(frame->pts - held * 10000000 / m_output.rate, m_output.rate);
      if (!ReleaseUnstamped(sink)) return false;
    } else
      m_clock.Offer(frame->pts, m_output.rate);
  }
  int frames = frame->nb_samples;
  if (m_cutting) {
    // The output of the stream's last packet lasts as long as its times say, counted from where that
    // output starts (a container's times may be a millisecond off); the decoder's rate counts. Both
    // times are rounded down from whole samples: to the nearest sample again.
    const int64_t allowed = (m_cutSpan * frame->sample_rate + 5000000) / 10000000 - m_cutTaken;
    frames = int(std::min<int64_t>(frames, allowed));
    if (frames <= 0) return true;
    m_cutTaken += frames;
  }
  m_pcm.clear();
  if (!m_converter.Convert(frame->extended_data, frames, m_pcm)) {
    ++m_errors;
    return true;
  }
  return Deliver(sink);
}

bool AudioDecodeSession::Deliver(const Sink& sink) {
  const size_t block = size_t(m_output.BlockAlign());
  if (m_pcm.empty() || block == 0) return true;
  if (!m_clock.Anchored()) {
    // Before the first stamp after a start or a seek the times are unknown: the output waits for
    // that stamp and is then counted back from it. A stream that brings no stamp in a second has
    // none: it counts from the segment's start.
    m_unstamped.insert(m_unstamped.end(), m_pcm.begin(), m_pcm.end() - long(m_pcm.size() % block));
    m_pcm.clear();
    if (m_unstamped.size() / block < size_t(m_output.rate)) return true;
    m_clock.Offer(0, m_output.rate);
    return ReleaseUnstamped(sink);
  }
  REFERENCE_TIME start = 0, stop = 0;
  m_clock.Take(int64_t(m_pcm.size() / block), &start, &stop);
  const bool go = sink(m_pcm.data(), m_pcm.size() - m_pcm.size() % block, start, stop);
  m_pcm.clear();
  return go;
}

bool AudioDecodeSession::ReleaseUnstamped(const Sink& sink) {
  if (m_unstamped.empty()) return true;
  m_pcm.swap(m_unstamped);
  m_unstamped.clear();
  return Deliver(sink);
}

bool AudioDecodeSession::Drain(const Sink& sink) {
  if (!m_context) return true;
  m_cutting = m_holding;
  m_cutSpan = std::max<REFERENCE_TIME>(m_heldStop - m_heldStart, 0);
  m_cutTaken = 0;
  const bool held = DecodeHeld(sink);
  m_cutting = false;
  if (!held) return false;
  if (m_parser) {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    av_parser_parse2(m_parser, m_context, &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (frameSize > 0 && !SendPacket(frame, size_t(frameSize), m_parser->pts, sink)) return false;
  }
  avcodec_send_packet(m_context, nullptr);
  const bool go = ReceiveFrames(sink);
  m_pcm.clear();
  m_converter.Drain(m_pcm);
  bool delivered = go && Deliver(sink);
  // A stream that ended before its first stamp had none.
  if (delivered && !m_unstamped.empty()) {
    m_clock.Offer(0, m_output.rate);
    delivered = ReleaseUnstamped(sink);
  }
  Flush();
  return delivered;
}

void AudioDecodeSession::Flush() {
  if (m_context) avcodec_flush_buffers(m_context);
  if (m_parser) {
    av_parser_close(m_parser);
    m_parser = av_parser_init(m_config.codec);
  }
  m_converter.Reset();
  m_pcm.clear();
  m_unstamped.clear();
  m_clock.Reset();
  m_holding = m_restartPending = false;
}
