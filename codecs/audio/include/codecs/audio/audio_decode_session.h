// One audio stream through libavcodec: packets in (with their times, cut into
// frames by libavcodec's parser where the stream is a byte stream), PCM out in
// the format asked for, converted by libswresample, with times counted in
// samples. Knows nothing of DirectShow; decoding errors are concealed and the
// stream goes on.
#pragma once

#include <codecs/audio/audio_codec_table.h>
#include <codecs/audio/pcm_format.h>
#include <codecs/audio/sample_clock.h>

#include <functional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

class AudioDecodeSession {
 public:
  // Delivered PCM: `bytes` is a whole number of output frames. Returning false stops the delivery.
  using Sink = std::function<bool(const uint8_t* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop)>;

  AudioDecodeSession() = default;
  ~AudioDecodeSession();
  AudioDecodeSession(const AudioDecodeSession&) = delete;
  AudioDecodeSession& operator=(const AudioDecodeSession&) = delete;

  // Opens the decoder (for Vorbis with in-band headers: once they have come). False with the reason.
  bool Open(const AudioStreamConfig& config, std::wstring* why = nullptr);
  void Close();

  // What the stream decodes to, as far as known: the decoder's own sample kind (16-bit, 24-bit or
  // float), channels and rate.
  PcmFormat NativeFormat() const;
  void SetOutputFormat(const PcmFormat& format) { m_output = format; }
  // Asked once for each new form the decoded stream takes (channels, their mask or rate) that the
  // output does not have: true when the output may take it; otherwise the stream is converted into
  // the output as it is.
  using FormatChange = std::function<bool(const PcmFormat& wanted)>;
  void SetFormatChange(FormatChange change) { m_formatChange = std::move(change); }
  const PcmFormat& OutputFormat() const { return m_output; }

  // One packet; `timed` when start is its time. False only when the sink stopped the delivery.
  bool Decode(const uint8_t* data, size_t size, bool timed, REFERENCE_TIME start, const Sink& sink);
  // A packet with its stop. A Vorbis or Opus packet whose stop is where its output ends is held until
  // the next one comes, so that the stream's last packet is cut there (the container's end trim) when
  // Drain decodes it; any other packet goes as the one above.
  bool Decode(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop, const Sink& sink);
  // End of stream: what the parser, the decoder and the resampler still hold.
  bool Drain(const Sink& sink);
  // A seek or a break in the stream: everything held is dropped and the times start again.
  void Flush();
  // A break in the stream: the next stamp anchors the times again, the decoder keeps its state.
  void RestartTimes();

  // Packets libavcodec refused since the open (the stream went on).
  int Errors() const { return m_errors; }

 private:
  bool OpenCodec(std::wstring* why);
  bool TakeInBandHeader(const uint8_t* data, size_t size);
  bool SendPacket(const uint8_t* data, size_t size, int64_t pts, const Sink& sink);
  bool DecodeHeld(const Sink& sink);
  bool ReceiveFrames(const Sink& sink);
  bool Emit(AVFrame* frame, const Sink& sink);
  bool Deliver(const Sink& sink);
  bool ReleaseUnstamped(const Sink& sink);

  AudioStreamConfig m_config;
  std::vector<std::vector<uint8_t>> m_headers;  // Vorbis headers that came in the stream
  AVCodecContext* m_context = nullptr;
  AVCodecParserContext* m_parser = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  std::vector<uint8_t> m_padded;
  PcmConverter m_converter;
  PcmFormat m_output;
  FormatChange m_formatChange;
  PcmFormat m_refused;  // the last form the output did not take
  std::vector<uint8_t> m_pcm;
  SampleClock m_clock;
  std::vector<uint8_t> m_unstamped;  // output before the first stamp after a start or a seek
  // The packet held back (its bytes and times) and whether the times restart before its output.
  std::vector<uint8_t> m_held;
  REFERENCE_TIME m_heldStart = 0, m_heldStop = 0;
  bool m_holding = false;
  bool m_restartPending = false;
  // While the last packet is decoded: how long its output lasts and the samples of it given so far.
  bool m_cutting = false;
  REFERENCE_TIME m_cutSpan = 0;
  int64_t m_cutTaken = 0;
  int m_errors = 0;
};
