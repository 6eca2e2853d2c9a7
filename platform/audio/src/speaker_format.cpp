/*
 * Answers questions about format codes and channel masks from fixed tables and switches, keeping
 * no state.
 */
#include <audio/speaker_format.h>

namespace audio {

const char* FormatName(int format) {
  static const char* const kNames[FORMAT_COUNT] = {
      "Raw data", "Linear PCM", "PCM16", "PCM24",   "PCM32",       "PCM16 BE", "PCM24 BE", "PCM32 BE", "PCM Float",
      "Unknown",  "MPEG Program Stream", "SPDIF", "MPEG Audio", "AC3", "DTS", "AAC", "OGG"};
  // A code outside the table is answered by name and never used as an index.
  return format >= 0 && format < FORMAT_COUNT ? kNames[format] : "Unknown";
}

int ChannelCount(int mask) {
  int n = 0;
  for (int bit = 0; bit < CH_COUNT; ++bit) n += (mask >> bit) & 1;
  return n;
}

// Zero means the format is not PCM; IsPcm rests on this, and so does the guard in ReadPcm.
int PcmSampleBytes(int format) {
  switch (format) {
    case FORMAT_PCM16:
    case FORMAT_PCM16_BE: return 2;
    case FORMAT_PCM24:
    case FORMAT_PCM24_BE: return 3;
    case FORMAT_PCM32:
    case FORMAT_PCM32_BE:
    case FORMAT_PCMFLOAT: return 4;
    default: return 0;
  }
}

bool IsPcm(int format) { return PcmSampleBytes(format) != 0; }

}  // namespace audio
