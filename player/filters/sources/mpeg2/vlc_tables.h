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

// A coefficient table in two levels, small enough to stay in the cache: the first indexed by the
// next 10 bits; codes longer than that go on in a block of 64 entries for their first 10 bits.
struct DctLookup {
  enum : uint8_t { kLonger = 0xFF };  // a first-level length: `level` is the block's offset in `second`
  const DctEntry* first;
  const DctEntry* second;
  // The entry of the code in the next 16 bits.
  const DctEntry& At(uint32_t next16) const {
    const DctEntry& e = first[next16 >> 6];
    return e.length != kLonger ? e : second[e.level + (next16 & 63)];
  }
};
// Table one serves intra blocks when intra_vlc_format is set.
const DctLookup& DctTable(bool tableOne);

}  // namespace mpeg2
