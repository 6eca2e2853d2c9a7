// The audio kit's description of a stream: what it is, which speakers it
// carries, at what rate and full-scale level.
#pragma once

namespace audio {

enum FormatNumber {
  FORMAT_RAWDATA = 0,
  FORMAT_LINEAR = 1,
  FORMAT_PCM16 = 2,
  FORMAT_PCM24 = 3,
  FORMAT_PCM32 = 4,
  FORMAT_PCM16_BE = 5,
  FORMAT_PCM24_BE = 6,
  FORMAT_PCM32_BE = 7,
  FORMAT_PCMFLOAT = 8,
  FORMAT_PES = 10,
  FORMAT_SPDIF = 11,
  FORMAT_MPA = 12,
  FORMAT_AC3 = 13,
  FORMAT_DTS = 14,
  FORMAT_AAC = 15,
  FORMAT_OGG = 16,
  FORMAT_COUNT = 17,
};

// Channel bits, also the kit's channel order: left, centre, right,
// surround left, surround right, low frequency.
enum ChannelBit {
  CH_L = 0,
  CH_C = 1,
  CH_R = 2,
  CH_SL = 3,
  CH_SR = 4,
  CH_LFE = 5,
  CH_COUNT = 6,
};
enum ChannelMask {
  MASK_L = 1,
  MASK_C = 2,
  MASK_R = 4,
  MASK_SL = 8,
  MASK_SR = 16,
  MASK_LFE = 32,
  MODE_MONO = MASK_C,
  MODE_STEREO = MASK_L | MASK_R,
  MODE_3_2 = MASK_L | MASK_C | MASK_R | MASK_SL | MASK_SR,
  MODE_5_1 = MODE_3_2 | MASK_LFE,
  MASK_ALL = 63,
};

enum Relation { NO_RELATION = 0, RELATION_DOLBY = 1, RELATION_DOLBY2 = 2, RELATION_SUMDIFF = 3 };

struct SpeakerFormat {
  int format = FORMAT_RAWDATA;
  int mask = 0;
  int sample_rate = 0;
  int relation = NO_RELATION;
  double level = 1.0;

  bool operator==(const SpeakerFormat& o) const {
    return format == o.format && mask == o.mask && sample_rate == o.sample_rate && relation == o.relation &&
           level == o.level;
  }
  bool operator!=(const SpeakerFormat& o) const { return !(*this == o); }
};

// The name of a format number ("PCM16", "AC3", ...); "Unknown" outside the table.
const char* FormatName(int format);
int ChannelCount(int mask);
// Bytes a sample takes in an interleaved PCM format; 0 for other formats.
int PcmSampleBytes(int format);
bool IsPcm(int format);
// A mask the kit can carry: at least one channel, no bit past the low-frequency one.
inline bool IsValidMask(int mask) { return mask > 0 && mask <= MASK_ALL; }

}  // namespace audio
