#include <audio/spdif.h>

#include <audio/speaker_format.h>

namespace audio {
namespace {
void PutWord(uint8_t* p, uint16_t w) {
  p[0] = uint8_t(w);
  p[1] = uint8_t(w >> 8);
}
}  // namespace

bool WrapSpdifBurst(const uint8_t* frame, const FrameInfo& info, std::vector<uint8_t>& out) {
  out.clear();
  if (info.spdif_type == 0 || info.samples <= 0) return false;
  size_t period = size_t(info.samples) * 4;
  if (info.frame_size + 8 + (info.frame_size & 1) > period) return false;
  out.assign(period, 0);
  PutWord(&out[0], kSpdifSyncA);
  PutWord(&out[2], kSpdifSyncB);
  PutWord(&out[4], uint16_t(info.spdif_type));
  PutWord(&out[6], uint16_t(info.frame_size * 8));  // Pd: payload length in bits
  // The frames are big-endian 16-bit words; the link carries little-endian samples.
  size_t n = info.frame_size;
  for (size_t i = 0; i + 1 < n; i += 2) {
    out[8 + i] = frame[i + 1];
    out[8 + i + 1] = frame[i];
  }
  if (n & 1) out[8 + n] = frame[n - 1];
  return true;
}

}  // namespace audio
