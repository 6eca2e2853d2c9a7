/*
 * Turns an escaped H.264 sequence parameter set into profile, level and picture size.
 * RemoveEmulationPrevention first copies the payload without its escape bytes, and
 * ReadSequenceParameters then reads that copy in order. Exp-Golomb fields have no fixed width, so
 * unneeded fields are still read to reach the size.
 */
#include "avc_sequence_parameters.h"

#include "rbsp_reader.h"

#include <algorithm>
#include <cstdint>

namespace avc {

size_t RemoveEmulationPrevention(const BYTE* nal, size_t size, BYTE* out, size_t capacity) {
  size_t written = 0;
  int zeros = 0;
  for (size_t i = 0; i < size && written < capacity; ++i) {
    // 00 00 03 01 becomes 00 00 01; restarting the count lets a second escape soon after be found
    // too.
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    out[written++] = nal[i];
  }
  return written;
}

void ReadSequenceParameters(const BYTE* set, size_t size, AvcHeader& h) {
  BYTE rbsp[kMaxSequenceSetBytes];
  const size_t length = RemoveEmulationPrevention(set, size, rbsp, sizeof(rbsp));
  RbspReader r(rbsp, length);
  h.profile = BYTE(r.Bits(8));
  r.Bits(8);
  h.level = BYTE(r.Bits(8));
  r.UnsignedExpGolomb();
  uint32_t chromaFormat = 1;
  // Lower profiles are read as having no chroma field and keep 1, which is 4:2:0.
  if (h.profile >= 100) {
    chromaFormat = r.UnsignedExpGolomb();
    if (chromaFormat == 3 && r.Bits(1)) chromaFormat = 0;  // colour planes coded apart: no subsampling
    r.UnsignedExpGolomb();
    r.UnsignedExpGolomb();
    r.Bits(1);
    if (r.Bits(1)) {
      for (int i = 0; i < 8; ++i) {
        if (!r.Bits(1)) continue;
        const int count = i < 6 ? 16 : 64;
        int8_t last = 8, next = 8;
        // A next value of 0 ends the list's coded data, so reading on would take bits of later
        // fields.
        for (int j = 0; j < count && next != 0; ++j) {
          next = int8_t(last + r.SignedExpGolomb());
          if (next != 0) last = next;
        }
      }
    }
  }
  r.UnsignedExpGolomb();
  const uint32_t pocType = r.UnsignedExpGolomb();
  if (pocType == 0) {
    r.UnsignedExpGolomb();
  } else if (pocType == 1) {
    r.Bits(1);
    r.SignedExpGolomb();
    r.SignedExpGolomb();
    // Bounded by the syntax's 255 and by the data: a hostile count ends with the set.
    const uint32_t cycle = r.UnsignedExpGolomb();
    for (uint32_t i = 0; i < cycle && i < 256 && !r.AtEnd(); ++i) r.SignedExpGolomb();
  }
  r.UnsignedExpGolomb();
  r.Bits(1);
  const uint64_t w = r.UnsignedExpGolomb();
  const uint64_t hm = r.UnsignedExpGolomb();
  const uint64_t frameMbsOnly = r.Bits(1);
  if (!frameMbsOnly) r.Bits(1);
  r.Bits(1);
  // The coded size is whole macroblocks; the cropping gives the picture's (360 lines of 368).
  uint64_t cropX = 0, cropY = 0;
  if (r.Bits(1)) {
    const uint64_t unitX = chromaFormat == 1 || chromaFormat == 2 ? 2 : 1;
    // With frames only, 68 rows of macroblocks make 1088 lines; a bottom crop of 4 in units of 2
    // leaves 1080. Field coding doubles both the rows and the unit.
    const uint64_t unitY = (chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const uint64_t left = r.UnsignedExpGolomb(), right = r.UnsignedExpGolomb();
    const uint64_t top = r.UnsignedExpGolomb(), bottom = r.UnsignedExpGolomb();
    cropX = unitX * (left + right);
    cropY = unitY * (top + bottom);
  }
  const uint64_t codedWidth = (w + 1) * 16, codedHeight = (2 - frameMbsOnly) * (hm + 1) * 16;
  // A crop as large as the coded size is ignored, since the subtraction would give zero or wrap.
  h.width = DWORD(cropX < codedWidth ? codedWidth - cropX : codedWidth);
  h.height = DWORD(cropY < codedHeight ? codedHeight - cropY : codedHeight);
}

}  // namespace avc
