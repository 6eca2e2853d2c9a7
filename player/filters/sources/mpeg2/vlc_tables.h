// The variable-length codes of MPEG-2 video as lookup tables indexed by the next bits of the stream.
#pragma once

#include <cstdint>

namespace mpeg2 {

struct VlcEntry {
  int16_t value;
  uint8_t length;  // 0: no such code
};

// A code table read through the next `bits` bits.
struct VlcTable {
  int bits;
  const VlcEntry* entries;
};

// Macroblock type flags.
enum : int16_t {
  kMbQuant = 1,
  kMbForward = 2,
  kMbBackward = 4,
  kMbPattern = 8,
  kMbIntra = 16,
};

const VlcTable& AddressIncrementTable();  // 1..33, 34 for the escape (+33)
const VlcTable& MacroblockTypeTable(int pictureType);  // 1 I, 2 P, 3 B
const VlcTable& CodedBlockPatternTable();
const VlcTable& MotionCodeTable();   // magnitude 0..16 (the sign bit follows)
const VlcTable& DcSizeTable(bool chroma);

struct DctEntry {
  uint8_t run;     // kEndOfBlock, kEscape
  uint8_t length;  // without the sign bit; 0: no such code
  int16_t level;
};
enum : uint8_t { kEndOfBlock = 64, kEscape = 65 };
// Indexed by the next 16 bits; table one serves intra blocks when intra_vlc_format is set.
const DctEntry* DctTable(bool tableOne);

}  // namespace mpeg2
