/*
 * Decodes a layer III frame header from four bytes through two rate tables, in which 0 marks a
 * value to refuse; `header` may be partly filled on failure, so use it only after a true result.
 */
#include "mpeg_audio_header.h"

namespace {

const int kBitRates[2][16] = {{1, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                              {1, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
const int kSamplingRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

}  // namespace

bool ParseMp3FrameHeader(const BYTE* b, Mp3FrameHeader& header) {
  // The MPEG-2.5 bit is accepted either way.
  if (((b[0] << 4) | ((b[1] | 0x10) >> 4)) != 0xFFF) return false;
  const int version = (b[1] >> 3) & 3;
  if (4 - ((b[1] >> 1) & 3) != 3) return false;
  header.bitRate = kBitRates[version & 1][b[2] >> 4] * 1000;
  header.samplingRate = kSamplingRates[version][(b[2] >> 2) & 3];
  if (header.bitRate == 0 || header.samplingRate == 0) return false;
  header.channels = (b[3] >> 6) == 3 ? 1 : 2;
  // At 128000 bit/s and 44100 Hz this is 417 bytes, or 418 with the padding bit.
  header.frameLength = ((version & 1) ? 144 : 72) * header.bitRate / header.samplingRate + ((b[2] >> 1) & 1);
  return true;
}
