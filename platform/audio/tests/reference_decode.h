// libavcodec's own decode of a whole file, through its parser and its float decoder as its documents show,
// for comparing with what the kit and the decoder filter give: full dynamic range, DTS core only.
// Output: interleaved float in WAVE channel order (L R C LFE SL SR), libavcodec's own order for these.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace reference {

struct Pcm {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;
};

inline std::vector<uint8_t> ReadFixture(const wchar_t* name) {
  std::wstring path = std::wstring(ORVALON_AUDIO_FIXTURES) + L"\\" + name;
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

inline void AppendFrame(const AVFrame& frame, Pcm& out) {
  out.channels = frame.ch_layout.nb_channels;
  out.rate = frame.sample_rate;
  for (int i = 0; i < frame.nb_samples; ++i)
    for (int c = 0; c < out.channels; ++c) out.samples.push_back(reinterpret_cast<const float*>(frame.extended_data[c])[i]);
}

inline Pcm DecodeWith(const char* decoderName, const std::vector<uint8_t>& file) {
  Pcm out;
  const AVCodec* codec = avcodec_find_decoder_by_name(decoderName);
  if (!codec) return out;
  AVCodecParserContext* parser = av_parser_init(codec->id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "drc_scale", "0", 0);
  av_dict_set(&options, "core_only", "1", 0);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (parser && context && frame && packet && avcodec_open2(context, codec, &options) >= 0) {
    std::vector<uint8_t> padded(file);
    padded.resize(file.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* data = padded.data();
    int left = static_cast<int>(file.size());
    for (bool flushing = false;;) {
      uint8_t* packetData = nullptr;
      int packetSize = 0;
      const int used = av_parser_parse2(parser, context, &packetData, &packetSize, data, left, AV_NOPTS_VALUE,
                                        AV_NOPTS_VALUE, 0);
      data += used;
      left -= used;
      if (packetSize > 0) {
        packet->data = packetData;
        packet->size = packetSize;
        if (avcodec_send_packet(context, packet) >= 0)
          while (avcodec_receive_frame(context, frame) >= 0) {
            AppendFrame(*frame, out);
            av_frame_unref(frame);
          }
      }
      if (flushing && packetSize == 0) break;
      if (left == 0) flushing = true;
    }
  }
  av_dict_free(&options);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  if (parser) av_parser_close(parser);
  return out;
}

inline Pcm DecodeAc3Surround(std::vector<uint8_t> file) { return DecodeWith("ac3", file); }
inline Pcm DecodeDtsSurround(std::vector<uint8_t> file) { return DecodeWith("dca", file); }
inline Pcm DecodeMp2(std::vector<uint8_t> file) { return DecodeWith("mp2float", file); }
inline Pcm DecodeMp3(std::vector<uint8_t> file) { return DecodeWith("mp3float", file); }

// Frequency of a tone from its zero crossings, from skip frames after the
// channel first sounds (decoders start some channels later than others).
inline double ToneFrequency(const std::vector<float>& interleaved, int channels, int channel, int rate, size_t skip) {
  size_t frames = interleaved.size() / channels;
  size_t onset = 0;
  while (onset < frames && std::fabs(interleaved[onset * channels + channel]) < 0.01f) ++onset;
  skip += onset;
  int crossings = 0;
  for (size_t i = skip + 1; i < frames; ++i) {
    float a = interleaved[(i - 1) * channels + channel], b = interleaved[i * channels + channel];
    if ((a < 0) != (b < 0)) ++crossings;
  }
  return frames > skip + 1 ? crossings / 2.0 * rate / double(frames - skip - 1) : 0;
}

}  // namespace reference
