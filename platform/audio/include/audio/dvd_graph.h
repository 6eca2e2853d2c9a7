// The kit's decoding graph: takes PCM or compressed audio, decodes it,
// processes it and gives PCM in the user's format, or S/PDIF bursts of the
// compressed frames (passed through or encoded to AC-3).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <audio/audio_processor.h>
#include <audio/filter.h>
#include <audio/frame_header.h>
#include <audio/syncer.h>

namespace audio {

class FrameDecoder;
class Ac3Encoder;
struct PlanarBlock;

struct SpdifSettings {
  bool query_sink = true;
  bool use_spdif = false;
  int passthrough = 0x6000;  // bit n: format n goes out as it is (AC3 and DTS)
  bool as_pcm = false;
  bool use_encoder = true;
  bool keep_stereo_pcm = true;
  bool check_rate = true;
  bool allow_48 = true;
  bool allow_44 = true;
  bool allow_32 = true;
};

enum SpdifStatus { SPDIF_NO_DATA = 0, SPDIF_DISABLED = 1, SPDIF_PASSTHROUGH = 2, SPDIF_ENCODE = 3 };

class DvdGraph : public Filter {
 public:
  DvdGraph();
  ~DvdGraph() override;

  void reset() override;
  bool query_input(const SpeakerFormat& spk) const override;
  bool set_input(const SpeakerFormat& spk) override;
  SpeakerFormat get_input() const override { return m_input; }
  bool process(const Chunk& chunk) override;
  SpeakerFormat get_output() const override;
  bool is_empty() const override { return m_queue.empty(); }
  bool get_chunk(Chunk& chunk) override;

  bool query_user(const SpeakerFormat& spk) const;
  bool set_user(const SpeakerFormat& spk);
  SpeakerFormat get_user() const { return m_user; }

  const SpdifSettings& spdif() const { return m_spdif; }
  void set_spdif(const SpdifSettings& settings);
  int spdif_status() const { return m_status; }
  // The sink could not take S/PDIF: the chain falls back to PCM until the input changes.
  void refuse_spdif();

  void frame_counts(int* frames, int* errors) const;
  std::string info_text() const;
  static const char* build_info();

  AudioProcessor proc;
  Syncer syncer;

 private:
  struct Owned {
    SpeakerFormat spk;
    bool sync = false;
    double time = 0;
    bool eos = false;
    std::vector<uint8_t> data;
  };
  enum Mode { MODE_NONE, MODE_PCM, MODE_PASSTHROUGH, MODE_ENCODE };

  SpeakerFormat OutputPcmFormat(int rate) const;
  bool RateAllowed(int rate) const;
  void Decide(int inputMask, int rate, bool compressed);
  void ParseFrames(bool eos);
  void HandleFrame(const uint8_t* frame, const FrameInfo& info);
  void EmitLinear(PlanarBlock& block);
  void EmitSpdif(const uint8_t* frame, const FrameInfo& info);
  void Push(Owned&& chunk, size_t frames, int rate);
  void Drain();

  SpeakerFormat m_input;
  SpeakerFormat m_user;
  SpdifSettings m_spdif;
  bool m_refused = false;
  Mode m_mode = MODE_NONE;
  int m_status = SPDIF_NO_DATA;
  int m_decidedMask = 0, m_decidedRate = 0;
  int m_procIn = -1, m_procOut = -1, m_procRate = -1;

  std::unique_ptr<FrameDecoder> m_decoder;
  std::unique_ptr<Ac3Encoder> m_encoder;
  std::unique_ptr<PlanarBlock> m_block, m_mixed;
  std::vector<uint8_t> m_buffer;  // compressed bytes not yet parsed
  std::vector<uint8_t> m_scratch;
  FrameInfo m_lastFrame;
  bool m_pendingSync = false;
  double m_pendingTime = 0;
  int m_frames = 0, m_errors = 0;

  std::deque<Owned> m_queue;
  Owned m_current;
  // The bytes of chunks already handed out, kept for later PCM output to write into: one input sample
  // may make a hundred frames before any is taken.
  std::vector<std::vector<uint8_t>> m_spares;
};

}  // namespace audio
