// Linear audio to AC-3 frames, through libavcodec's encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "planar_block.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace audio {

class Ac3Encoder {
 public:
  ~Ac3Encoder();
  // Rates 48000, 44100 and 32000 Hz; false for others or when the encoder cannot open.
  bool Open(int mask, int sampleRate, int bitrate = 448000);
  void Close();
  bool IsOpen() const { return m_context != nullptr; }
  // Takes the block; every finished frame is appended to frames.
  bool Encode(const PlanarBlock& block, std::vector<std::vector<uint8_t>>& frames);
  // Pads what is held to a whole frame.
  bool Flush(std::vector<std::vector<uint8_t>>& frames);

 private:
  bool EncodeHeld(std::vector<std::vector<uint8_t>>& frames);
  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int m_mask = 0;
  int m_channels = 0;
  std::vector<float> m_held[6];  // libavcodec's channel order
  int m_kitToAv[6] = {};
};

}  // namespace audio
