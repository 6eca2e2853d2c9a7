#include "frame_decoders.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace audio {
namespace {

// The kit's channel bit of one of libavcodec's speakers; -1 for one the kit has no place for. A single
// surround channel (2/1 and 3/1) takes the left surround's place, as the kit's masks say.
int KitChannel(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT: return CH_L;
    case AV_CHAN_FRONT_RIGHT: return CH_R;
    case AV_CHAN_FRONT_CENTER: return CH_C;
    case AV_CHAN_LOW_FREQUENCY: return CH_LFE;
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_BACK_CENTER: return CH_SL;
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT: return CH_SR;
    default: return -1;
  }
}

// The first frame of many MP3 files holds the encoder's "Xing", "Info" or "VBRI" tag in place of audio:
// it decodes to nothing, not to a frame of silence.
bool IsTagFrame(const uint8_t* frame, size_t size) {
  if (size < 40 || ((frame[1] >> 1) & 3) != 1) return false;
  const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
  const bool mono = ((frame[3] >> 6) & 3) == 3;
  const size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  return std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0 ||
         std::memcmp(frame + 36, "VBRI", 4) == 0;
}

// One codec context of libavcodec's float decoders, made when first needed.
class Context {
 public:
  ~Context() { Close(); }
  bool Open(const char* decoderName) {
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName);
    if (!codec) return false;
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_frame || !m_packet) return false;
    m_context->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
    // A frame that fails its checksum or cannot be decoded whole is refused and counted, not played as noise
    // or patched with concealment.
    m_context->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    AVDictionary* options = nullptr;
    // Full dynamic range, as the kit has always decoded; the kit's own gain stages do the rest.
    if (codec->id == AV_CODEC_ID_AC3) av_dict_set(&options, "drc_scale", "0", 0);
    // The core channels only: the kit carries at most 5.1 and the frame header gives the core's layout.
    if (codec->id == AV_CODEC_ID_DTS) av_dict_set(&options, "core_only", "1", 0);
    const int opened = avcodec_open2(m_context, codec, &options);
    av_dict_free(&options);
    return opened >= 0;
  }
  bool IsOpen() const { return m_context != nullptr; }
  void Flush() {
    if (m_context) avcodec_flush_buffers(m_context);
  }

  // One whole frame; appends what it decodes to `out`. False when libavcodec refuses it.
  bool Decode(const uint8_t* frame, size_t size, PlanarBlock& out) {
    // libavcodec may read past the end of a packet: it gets a padded copy. The copy is a buffer of its
    // own kind, so that libavcodec takes a reference to it rather than copying it again; it is written
    // afresh only while libavcodec holds no reference to it.
    const size_t padded = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!m_copy || !av_buffer_is_writable(m_copy) || size_t(m_copy->size) < padded) {
      av_buffer_unref(&m_copy);
      m_copy = av_buffer_alloc(padded);
      if (!m_copy) return false;
    }
    std::memcpy(m_copy->data, frame, size);
    std::memset(m_copy->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_packet->buf = av_buffer_ref(m_copy);
    if (!m_packet->buf) return false;
    m_packet->data = m_copy->data;
    m_packet->size = static_cast<int>(size);
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0) return false;
    bool any = false;
    while (avcodec_receive_frame(m_context, m_frame) >= 0) {
      const bool taken = Append(*m_frame, out);
      av_frame_unref(m_frame);
      if (!taken) return false;
      any = true;
    }
    return any;
  }

 private:
  bool Append(const AVFrame& frame, PlanarBlock& out) {
    if (frame.format != AV_SAMPLE_FMT_FLTP || frame.nb_samples <= 0) return false;
    const int channels = frame.ch_layout.nb_channels;
    if (channels < 1 || channels > CH_COUNT) return false;
    int mask = 0, bits[CH_COUNT];
    for (int i = 0; i < channels; ++i) {
      const int bit = KitChannel(av_channel_layout_channel_from_index(&frame.ch_layout, static_cast<unsigned>(i)));
      if (bit < 0 || (mask & (1 << bit))) return false;
      bits[i] = bit;
      mask |= 1 << bit;
    }
    size_t at = out.frames;
    if (out.mask != mask || out.sample_rate != frame.sample_rate) {
      if (out.frames) return false;  // a frame of one layout and rate decodes to one layout and rate
      at = 0;
    }
    out.Resize(mask, at + static_cast<size_t>(frame.nb_samples));
    out.sample_rate = frame.sample_rate;
    for (int i = 0; i < channels; ++i)
      std::memcpy(out.Plane(bits[i]) + at, frame.extended_data[i], sizeof(float) * static_cast<size_t>(frame.nb_samples));
    return true;
  }

  void Close() {
    av_buffer_unref(&m_copy);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
  }

  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  AVBufferRef* m_copy = nullptr;
};

class AvFrameDecoder : public FrameDecoder {
 public:
  explicit AvFrameDecoder(int format) : m_format(format) {}
  bool Start() {
    // MPEG audio opens the layer of each frame when it first comes; the others open now.
    if (m_format == FORMAT_AC3) return m_contexts[0].Open("ac3");
    if (m_format == FORMAT_DTS) return m_contexts[0].Open("dca");
    return avcodec_find_decoder_by_name("mp3float") != nullptr;
  }
  const char* LibraryName() const override { return "libavcodec"; }
  void Reset() override {
    for (Context& c : m_contexts) c.Flush();
  }

  bool Decode(const uint8_t* frame, const FrameInfo& info, PlanarBlock& out) override {
    // Emptied with its planes kept at their size: a frame like the last one then needs no zero filling.
    out.frames = 0;
    out.sample_rate = 0;
    Context* context = &m_contexts[0];
    if (m_format == FORMAT_MPA) {
      if (info.frame_size < 4) return false;
      if (IsTagFrame(frame, info.frame_size)) return true;
      // The layer bits of the header: 3 is layer I, 2 layer II, 1 layer III.
      const int layer = 4 - ((frame[1] >> 1) & 3);
      if (layer < 1 || layer > 3) return false;
      static const char* const kNames[3] = {"mp1float", "mp2float", "mp3float"};
      context = &m_contexts[layer - 1];
      if (!context->IsOpen() && !context->Open(kNames[layer - 1])) return false;
    }
    if (!context->Decode(frame, info.frame_size, out)) {
      out.frames = 0;
      return false;
    }
    return true;
  }

 private:
  int m_format;
  Context m_contexts[3];
};

}  // namespace

std::unique_ptr<FrameDecoder> CreateFrameDecoder(int format) {
  if (format != FORMAT_AC3 && format != FORMAT_DTS && format != FORMAT_MPA) return nullptr;
  std::unique_ptr<AvFrameDecoder> decoder(new AvFrameDecoder(format));
  if (!decoder->Start()) return nullptr;
  return decoder;
}

}  // namespace audio
