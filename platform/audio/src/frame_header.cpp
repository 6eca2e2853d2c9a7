/*
 * Reads the first bytes of an AC-3, DTS core or MPEG audio frame and works out the channel mask,
 * sample rate, length in bytes, samples per channel and S/PDIF burst type. ParseFrameHeader picks
 * the parser for a format, and FrameHeaderSize gives the least number of bytes that parser
 * accepts. Each parser refuses a wrong sync pattern and the codes its tables do not cover. No
 * state is kept between calls, so a caller may try one byte offset after another until a header
 * fits.
 */
#include <audio/frame_header.h>

#include <audio/speaker_format.h>

namespace audio {
namespace {

// AC-3 frame sizes in 16-bit words by frame-size code and sample-rate code.
const int kAc3Bitrates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
const int kAc3Rates[3] = {48000, 44100, 32000};
// acmod: 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2
const int kAc3Masks[8] = {MODE_STEREO, MODE_MONO, MODE_STEREO, MASK_L | MASK_C | MASK_R, MODE_STEREO | MASK_SL,
                          MASK_L | MASK_C | MASK_R | MASK_SL, MODE_STEREO | MASK_SL | MASK_SR, MODE_3_2};

// A zero marks a rate code that ParseDtsHeader refuses.
const int kDtsRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050, 44100, 0, 0, 12000, 24000, 48000, 0, 0};
// amode 0..9: mono, dual mono, stereo, sum-difference, total, 3/0, 2/1, 3/1, 2/2, 3/2
const int kDtsMasks[10] = {MODE_MONO,
                           MODE_STEREO,
                           MODE_STEREO,
                           MODE_STEREO,
                           MODE_STEREO,
                           MASK_L | MASK_C | MASK_R,
                           MODE_STEREO | MASK_SL,
                           MASK_L | MASK_C | MASK_R | MASK_SL,
                           MODE_STEREO | MASK_SL | MASK_SR,
                           MODE_3_2};

// kbit/s by [MPEG-1 or not][layer - 1][index]
const int kMpaBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
const int kMpaRates[3] = {44100, 48000, 32000};

}  // namespace

bool ParseAc3Header(const uint8_t* p, size_t size, FrameInfo& info) {
  if (size < 7 || p[0] != 0x0B || p[1] != 0x77) return false;
  int bsid = p[5] >> 3;
  if (bsid > 10) return false;  // E-AC-3 and later are another format
  int fscod = p[4] >> 6, frmsizecod = p[4] & 0x3F;
  // Rate code 3 would index past the three rates, and a size code of 38 or more, once halved, past
  // the 19 bitrates.
  if (fscod == 3 || frmsizecod >= 38) return false;
  int kbps = kAc3Bitrates[frmsizecod >> 1];
  // 1536 samples last 32 ms at 48 kHz and 48 ms at 32 kHz, which makes exactly 2 or 3 words per
  // kbit/s. At 44.1 kHz the length is not whole, so the low bit of the size code adds a word:
  // codes 30 and 31, both 448 kbit/s, give 975 and 976 words.
  int words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : (kbps * 320 / 147 + (frmsizecod & 1));
  int acmod = p[6] >> 5;
  // lfeon follows up to four mix-level bits, all within byte 6.
  int bit = 3;
  // A centre mix level is present with three front channels, a surround mix level from acmod 4 up,
  // and the Dolby Surround field only for 2/0. For 3/2 the position goes from 3 to 5 to 7, so
  // lfeon is the lowest bit of the byte.
  if ((acmod & 1) && acmod != 1) bit += 2;
  if (acmod & 4) bit += 2;
  int dsurmod = acmod == 2 ? (p[6] >> 3) & 3 : 0;
  if (acmod == 2) bit += 2;
  int lfeon = (p[6] >> (7 - bit)) & 1;
  info.format = FORMAT_AC3;
  info.mask = kAc3Masks[acmod] | (lfeon ? MASK_LFE : 0);
  info.relation = dsurmod == 2 ? RELATION_DOLBY : NO_RELATION;
  info.sample_rate = kAc3Rates[fscod];
  info.frame_size = size_t(words) * 2;
  info.samples = 1536;
  info.spdif_type = 1;
  return true;
}

bool ParseDtsHeader(const uint8_t* p, size_t size, FrameInfo& info) {
  // Only the 16-bit big-endian core sync form: what containers and S/PDIF carry.
  if (size < 14 || p[0] != 0x7F || p[1] != 0xFE || p[2] != 0x80 || p[3] != 0x01) return false;
  // The block count and the frame size are stored less one. A block field of 15 means 16 blocks of
  // 32 samples, which is 512 samples and burst type 11.
  int nblks = ((p[4] & 1) << 6 | p[5] >> 2) + 1;
  int fsize = ((p[5] & 3) << 12 | p[6] << 4 | p[7] >> 4) + 1;
  int amode = (p[7] & 0x0F) << 2 | p[8] >> 6;
  int sfreq = (p[8] >> 2) & 0x0F;
  int lff = (p[10] >> 1) & 3;
  // The amode limit keeps the index inside kDtsMasks; sfreq has four bits and cannot leave its
  // table of 16.
  if (nblks < 6 || fsize < 96 || amode > 9 || kDtsRates[sfreq] == 0 || lff == 3) return false;
  info.format = FORMAT_DTS;
  info.mask = kDtsMasks[amode] | (lff ? MASK_LFE : 0);
  info.relation = amode == 3 ? RELATION_SUMDIFF : NO_RELATION;
  info.sample_rate = kDtsRates[sfreq];
  info.frame_size = size_t(fsize);
  info.samples = nblks * 32;
  switch (info.samples) {
    case 512: info.spdif_type = 11; break;
    case 1024: info.spdif_type = 12; break;
    case 2048: info.spdif_type = 13; break;
    default: info.spdif_type = 0; break;  // no burst type: not wrapped
  }
  return true;
}

bool ParseMpaHeader(const uint8_t* p, size_t size, FrameInfo& info) {
  if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  int version = (p[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  int layer = 4 - ((p[1] >> 1) & 3);
  int index = p[2] >> 4, rateCode = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
  int mode = p[3] >> 6;
  // Bitrate index 0 is free format, whose frame length cannot be computed from the header. The
  // other values refused here are reserved or invalid, and would index outside the tables or give
  // a zero bitrate.
  if (version == 1 || layer == 4 || index == 0 || index == 15 || rateCode == 3) return false;
  bool mpeg1 = version == 3;
  // The table holds the MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, as 44100,
  // 22050 and 11025.
  int rate = kMpaRates[rateCode] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  int kbps = kMpaBitrates[mpeg1 ? 0 : 1][layer - 1][index];
  size_t bytes;
  int samples;
  if (layer == 1) {
    bytes = size_t(12 * kbps * 1000 / rate + padding) * 4;
    samples = 384;
  } else {
    samples = (layer == 3 && !mpeg1) ? 576 : 1152;
    // Here a slot is one byte: 128 kbit/s at 44100 Hz with 1152 samples gives 417 bytes, or 418
    // with padding.
    bytes = size_t(samples / 8 * kbps * 1000 / rate + padding);
  }
  info.format = FORMAT_MPA;
  info.mask = mode == 3 ? MODE_MONO : MODE_STEREO;
  info.relation = NO_RELATION;
  info.sample_rate = rate;
  info.frame_size = bytes;
  info.samples = samples;
  // IEC 61937: 4 layer 1, 5 layer 2/3 of MPEG-1, 6 MPEG-2 extension, 8 MPEG-2 low rate layer 1, 9 layers 2/3.
  info.spdif_type = mpeg1 ? (layer == 1 ? 4 : 5) : (layer == 1 ? 8 : 9);
  return bytes >= 4;
}

bool ParseFrameHeader(int format, const uint8_t* p, size_t size, FrameInfo& info) {
  switch (format) {
    case FORMAT_AC3: return ParseAc3Header(p, size, info);
    case FORMAT_DTS: return ParseDtsHeader(p, size, info);
    case FORMAT_MPA: return ParseMpaHeader(p, size, info);
    default: return false;
  }
}

// These sizes must stay equal to the minimum each parser checks for, or a caller that waits for
// this many bytes would see good headers refused.
size_t FrameHeaderSize(int format) {
  switch (format) {
    case FORMAT_AC3: return 7;
    case FORMAT_DTS: return 14;
    case FORMAT_MPA: return 4;
    default: return 0;
  }
}

}  // namespace audio
