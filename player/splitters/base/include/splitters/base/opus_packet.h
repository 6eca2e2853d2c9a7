// What an Opus packet's table-of-contents byte says of its length, for the splitters that time
// packets the container leaves untimed or trims.
#pragma once

#include <cstddef>
#include <cstdint>

// The samples of a packet at 48 kHz: frame size by configuration, times the frames that the last two
// bits count. 0 for a packet too short to say.
inline int64_t OpusPacketSamples(const unsigned char* data, size_t length) {
  if (length == 0) return 0;
  static const int64_t kSilk[4] = {480, 960, 1920, 2880};  // 10, 20, 40, 60 ms
  const int config = data[0] >> 3;
  int64_t frame;
  if (config < 12)
    frame = kSilk[config & 3];
  else if (config < 16)
    frame = int64_t(480) << (config & 1);  // hybrid: 10, 20 ms
  else
    frame = int64_t(120) << (config & 3);  // 2.5, 5, 10, 20 ms
  switch (data[0] & 3) {
    case 0:
      return frame;
    case 1:
    case 2:
      return 2 * frame;
    default:
      return length < 2 ? 0 : frame * (data[1] & 0x3F);
  }
}
