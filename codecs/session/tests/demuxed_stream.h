// For the decoders' tests: a fixture's stream as libavformat (and so ffprobe) reads it, and that
// stream cut into packets as MPEG program and transport streams carry it.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace codectest {

// The packets' bytes one after the other, where each begins and its time (100 ns), in file order.
struct DemuxedStream {
  std::shared_ptr<AVCodecParameters> parameters;
  std::vector<uint8_t> bytes;
  std::vector<size_t> offsets;
  std::vector<int64_t> times;
};

inline DemuxedStream Demux(const std::string& utf8Path, AVMediaType kind) {
  DemuxedStream s;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, utf8Path.c_str(), nullptr, nullptr) < 0) return s;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, kind, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVStream* stream = format->streams[index];
    s.parameters.reset(avcodec_parameters_alloc(), [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
    avcodec_parameters_copy(s.parameters.get(), stream->codecpar);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
        s.offsets.push_back(s.bytes.size());
        s.times.push_back(av_rescale_q(packet->pts, stream->time_base, AVRational{1, 10000000}));
        s.bytes.insert(s.bytes.end(), packet->data, packet->data + packet->size);
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return s;
}

// The bytes from `begin` on in packets of `size`, each stamped with the time of the first frame that
// begins in it (none when none does), the first `unstamped` ones without a stamp whatever they hold.
using PacketSink = std::function<void(const uint8_t* data, size_t size, bool stamped, int64_t time)>;
inline void CutAsMpegPackets(const DemuxedStream& s, size_t begin, size_t size, int unstamped, const PacketSink& sink) {
  size_t frame = 0;
  int packet = 0;
  for (size_t at = begin; at < s.bytes.size(); at += size, ++packet) {
    const size_t end = at + size < s.bytes.size() ? at + size : s.bytes.size();
    while (frame < s.offsets.size() && s.offsets[frame] < at) ++frame;
    const bool stamped = packet >= unstamped && frame < s.offsets.size() && s.offsets[frame] < end;
    sink(s.bytes.data() + at, end - at, stamped, stamped ? s.times[frame] : 0);
  }
}

}  // namespace codectest
