/*
 * Expands the code lists of MPEG-2 video, written as bit strings, into arrays indexed by the next
 * bits of the stream, so that decoding a code is a lookup and not a search. Build makes the
 * single-level tables. The coefficient codes first go into a full 16-bit table in FullDctTable,
 * which TwoLevels then folds into a small first level and a few blocks. Tables owns the arrays,
 * and T builds it once, on first use; the public functions return references into it.
 */
#include "vlc_tables.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace mpeg2 {

namespace {

struct CodeDef {
  const char* bits;  // '0' and '1', spaces ignored
  int value;
};

// The two codes that are not coefficients, kEndOfBlock and kEscape, are carried in `run`, above
// the runs 0 to 31 listed here, with level 0.
struct DctDef {
  const char* bits;
  int run, level;
};

// Reads the string as a binary number and counts its digits: "0010 1" gives code 5 and length 5.
// The length has to be kept because leading zeros vanish from the number.
int CodeLength(const char* s, unsigned* code) {
  int n = 0;
  *code = 0;
  for (; *s; ++s) {
    if (*s == ' ') continue;
    *code = *code << 1 | unsigned(*s == '1');
    ++n;
  }
  return n;
}

// Each code fills every index that begins with it, so the bits after a code do not matter. In the
// 11-bit motion table "01" has 9 free bits and fills entries 512 to 1023. `bits` must be at least
// the longest code's length, or the shift count turns negative. The result points into `store`,
// which must outlive it and not be resized.
template <size_t N>
VlcTable Build(const CodeDef (&defs)[N], int bits, std::vector<VlcEntry>& store) {
  // Indexes that no code reaches keep length 0, which is how a reader recognises an invalid code.
  store.assign(size_t(1) << bits, VlcEntry{0, 0});
  for (const CodeDef& d : defs) {
    unsigned code;
    const int n = CodeLength(d.bits, &code);
    const unsigned first = code << (bits - n), count = 1u << (bits - n);
    for (unsigned i = 0; i < count; ++i) store[first + i] = VlcEntry{int16_t(d.value), uint8_t(n)};
  }
  return VlcTable{bits, store.data()};
}

// The longest codes here have 11 bits, the width this table is built with; a longer code would
// need that width raised in Tables.
const CodeDef kAddressIncrement[] = {
    {"1", 1},            {"011", 2},          {"010", 3},          {"0011", 4},         {"0010", 5},
    {"0001 1", 6},       {"0001 0", 7},       {"0000 111", 8},     {"0000 110", 9},     {"0000 1011", 10},
    {"0000 1010", 11},   {"0000 1001", 12},   {"0000 1000", 13},   {"0000 0111", 14},   {"0000 0110", 15},
    {"0000 0101 11", 16}, {"0000 0101 10", 17}, {"0000 0101 01", 18}, {"0000 0101 00", 19},
    {"0000 0100 11", 20}, {"0000 0100 10", 21}, {"0000 0100 011", 22}, {"0000 0100 010", 23},
    {"0000 0100 001", 24}, {"0000 0100 000", 25}, {"0000 0011 111", 26}, {"0000 0011 110", 27},
    {"0000 0011 101", 28}, {"0000 0011 100", 29}, {"0000 0011 011", 30}, {"0000 0011 010", 31},
    {"0000 0011 001", 32}, {"0000 0011 000", 33}, {"0000 0001 000", 34},
};

// Flags are combined per code: "01" means an intra macroblock that also brings a new quantiser
// scale.
const CodeDef kTypeI[] = {{"1", kMbIntra}, {"01", kMbIntra | kMbQuant}};
const CodeDef kTypeP[] = {
    {"1", kMbForward | kMbPattern},
    {"01", kMbPattern},
    {"001", kMbForward},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbPattern},
    {"0000 1", kMbQuant | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};
const CodeDef kTypeB[] = {
    {"10", kMbForward | kMbBackward},
    {"11", kMbForward | kMbBackward | kMbPattern},
    {"010", kMbBackward},
    {"011", kMbBackward | kMbPattern},
    {"0010", kMbForward},
    {"0011", kMbForward | kMbPattern},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbBackward | kMbPattern},
    {"0000 11", kMbQuant | kMbForward | kMbPattern},
    {"0000 10", kMbQuant | kMbBackward | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};

// The value has one bit per block, the first block highest: 60 is 111100 in binary, the four
// luminance blocks coded and neither of the chrominance ones.
const CodeDef kCodedBlockPattern[] = {
    {"111", 60},        {"1101", 4},        {"1100", 8},        {"1011", 16},       {"1010", 32},
    {"1001 1", 12},     {"1001 0", 48},     {"1000 1", 20},     {"1000 0", 40},     {"0111 1", 28},
    {"0111 0", 44},     {"0110 1", 52},     {"0110 0", 56},     {"0101 1", 1},      {"0101 0", 61},
    {"0100 1", 2},      {"0100 0", 62},     {"0011 11", 24},    {"0011 10", 36},    {"0011 01", 3},
    {"0011 00", 63},    {"0010 111", 5},    {"0010 110", 9},    {"0010 101", 17},   {"0010 100", 33},
    {"0010 011", 6},    {"0010 010", 10},   {"0010 001", 18},   {"0010 000", 34},   {"0001 1111", 7},
    {"0001 1110", 11},  {"0001 1101", 19},  {"0001 1100", 35},  {"0001 1011", 13},  {"0001 1010", 49},
    {"0001 1001", 21},  {"0001 1000", 41},  {"0001 0111", 14},  {"0001 0110", 50},  {"0001 0101", 22},
    {"0001 0100", 42},  {"0001 0011", 15},  {"0001 0010", 51},  {"0001 0001", 23},  {"0001 0000", 43},
    {"0000 1111", 25},  {"0000 1110", 37},  {"0000 1101", 26},  {"0000 1100", 38},  {"0000 1011", 29},
    {"0000 1010", 45},  {"0000 1001", 53},  {"0000 1000", 57},  {"0000 0111", 30},  {"0000 0110", 46},
    {"0000 0101", 54},  {"0000 0100", 58},  {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

// Magnitudes; the sign bit follows every code but the one of 0.
const CodeDef kMotionCode[] = {
    {"1", 0},           {"01", 1},          {"001", 2},         {"0001", 3},        {"0000 11", 4},
    {"0000 101", 5},    {"0000 100", 6},    {"0000 011", 7},    {"0000 0101 1", 8}, {"0000 0101 0", 9},
    {"0000 0100 1", 10}, {"0000 0100 01", 11}, {"0000 0100 00", 12}, {"0000 0011 11", 13},
    {"0000 0011 10", 14}, {"0000 0011 01", 15}, {"0000 0011 00", 16},
};

// The value is the number of bits of the DC difference that follow the code; 0 means no bits and a
// difference of 0.
const CodeDef kDcLuma[] = {
    {"100", 0},  {"00", 1},      {"01", 2},       {"101", 3},        {"110", 4},         {"1110", 5},
    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
const CodeDef kDcChroma[] = {
    {"00", 0},       {"01", 1},        {"10", 2},          {"110", 3},          {"1110", 4},
    {"1111 0", 5},   {"1111 10", 6},   {"1111 110", 7},    {"1111 1110", 8},    {"1111 1111 0", 9},
    {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

// Codes shared by both coefficient tables (the long ones).
const DctDef kDctCommon[] = {
    {"0000 0000 0111 11", 0, 16}, {"0000 0000 0111 10", 0, 17}, {"0000 0000 0111 01", 0, 18},
    {"0000 0000 0111 00", 0, 19}, {"0000 0000 0110 11", 0, 20}, {"0000 0000 0110 10", 0, 21},
    {"0000 0000 0110 01", 0, 22}, {"0000 0000 0110 00", 0, 23}, {"0000 0000 0101 11", 0, 24},
    {"0000 0000 0101 10", 0, 25}, {"0000 0000 0101 01", 0, 26}, {"0000 0000 0101 00", 0, 27},
    {"0000 0000 0100 11", 0, 28}, {"0000 0000 0100 10", 0, 29}, {"0000 0000 0100 01", 0, 30},
    {"0000 0000 0100 00", 0, 31}, {"0000 0000 0011 000", 0, 32}, {"0000 0000 0010 111", 0, 33},
    {"0000 0000 0010 110", 0, 34}, {"0000 0000 0010 101", 0, 35}, {"0000 0000 0010 100", 0, 36},
    {"0000 0000 0010 011", 0, 37}, {"0000 0000 0010 010", 0, 38}, {"0000 0000 0010 001", 0, 39},
    {"0000 0000 0010 000", 0, 40}, {"0000 0000 0011 111", 1, 8},  {"0000 0000 0011 110", 1, 9},
    {"0000 0000 0011 101", 1, 10}, {"0000 0000 0011 100", 1, 11}, {"0000 0000 0011 011", 1, 12},
    {"0000 0000 0011 010", 1, 13}, {"0000 0000 0011 001", 1, 14}, {"0000 0000 0001 0011", 1, 15},
    {"0000 0000 0001 0010", 1, 16}, {"0000 0000 0001 0001", 1, 17}, {"0000 0000 0001 0000", 1, 18},
    {"0000 0000 0001 0100", 6, 3}, {"0000 0000 0001 1010", 11, 2}, {"0000 0000 0001 1001", 12, 2},
    {"0000 0000 0001 1000", 13, 2}, {"0000 0000 0001 0111", 14, 2}, {"0000 0000 0001 0110", 15, 2},
    {"0000 0000 0001 0101", 16, 2}, {"0000 0000 0001 1111", 27, 1}, {"0000 0000 0001 1110", 28, 1},
    {"0000 0000 0001 1101", 29, 1}, {"0000 0000 0001 1100", 30, 1}, {"0000 0000 0001 1011", 31, 1},
    {"0000 0000 1011 0", 1, 6},    {"0000 0000 1010 1", 1, 7},    {"0000 0000 1010 0", 2, 5},
    {"0000 0000 1001 1", 3, 4},    {"0000 0000 1001 0", 5, 3},    {"0000 0000 1000 1", 9, 2},
    {"0000 0000 1000 0", 10, 2},   {"0000 0000 1111 1", 22, 1},   {"0000 0000 1111 0", 23, 1},
    {"0000 0000 1110 1", 24, 1},   {"0000 0000 1110 0", 25, 1},   {"0000 0000 1101 1", 26, 1},
    {"0000 0001 1100", 3, 3},      {"0000 0001 0010", 4, 3},      {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},      {"0000 0001 0001", 8, 2},      {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},     {"0000 0001 1001", 19, 1},     {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},     {"0000 01", kEscape, 0},
};

// Codes stand without their sign bit. The one-bit code that the standard allows for run 0, level 1
// as the first coefficient of a non-intra block is not in this list, since "10" is the end of the
// block here; a reader has to handle it before the lookup.
const DctDef kDctZero[] = {
    {"10", kEndOfBlock, 0}, {"11", 0, 1},       {"011", 1, 1},       {"0100", 0, 2},      {"0101", 2, 1},
    {"0010 1", 0, 3},       {"0011 1", 3, 1},   {"0011 0", 4, 1},    {"0001 10", 1, 2},   {"0001 11", 5, 1},
    {"0001 01", 6, 1},      {"0001 00", 7, 1},  {"0000 110", 0, 4},  {"0000 100", 2, 2},  {"0000 111", 8, 1},
    {"0000 101", 9, 1},     {"0010 0110", 0, 5}, {"0010 0001", 0, 6}, {"0010 0101", 1, 3}, {"0010 0100", 3, 2},
    {"0010 0111", 10, 1},   {"0010 0011", 11, 1}, {"0010 0010", 12, 1}, {"0010 0000", 13, 1},
    {"0000 0010 10", 0, 7}, {"0000 0011 00", 1, 4}, {"0000 0010 11", 2, 3}, {"0000 0011 11", 4, 2},
    {"0000 0010 01", 5, 2}, {"0000 0011 10", 14, 1}, {"0000 0011 01", 15, 1}, {"0000 0010 00", 16, 1},
    {"0000 0001 1101", 0, 8}, {"0000 0001 1000", 0, 9}, {"0000 0001 0011", 0, 10}, {"0000 0001 0000", 0, 11},
    {"0000 0001 1011", 1, 5}, {"0000 0001 0100", 2, 4}, {"0000 0000 1101 0", 0, 12},
    {"0000 0000 1100 1", 0, 13}, {"0000 0000 1100 0", 0, 14}, {"0000 0000 1011 1", 0, 15},
};

// End of block is "0110" here, and "10" is run 0, level 1, so picking the wrong table misreads a
// block from its first code on.
const DctDef kDctOne[] = {
    {"0110", kEndOfBlock, 0}, {"10", 0, 1},      {"010", 1, 1},       {"110", 0, 2},       {"0010 1", 2, 1},
    {"0111", 0, 3},          {"0011 1", 3, 1},  {"0001 10", 4, 1},   {"0011 0", 1, 2},    {"0001 11", 5, 1},
    {"0000 110", 6, 1},      {"0000 100", 7, 1}, {"1110 0", 0, 4},   {"0000 111", 2, 2},  {"0000 101", 8, 1},
    {"1111 000", 9, 1},      {"1110 1", 0, 5},  {"0001 01", 0, 6},   {"1111 001", 1, 3},  {"0010 0110", 3, 2},
    {"1111 010", 10, 1},     {"0010 0001", 11, 1}, {"0010 0101", 12, 1}, {"0010 0100", 13, 1},
    {"0001 00", 0, 7},       {"0010 0111", 1, 4}, {"1111 1100", 2, 3}, {"1111 1101", 4, 2},
    {"0000 0010 0", 5, 2},   {"0000 0010 1", 14, 1}, {"0000 0011 1", 15, 1}, {"0000 0011 01", 16, 1},
    {"1111 011", 0, 8},      {"1111 100", 0, 9}, {"0010 0011", 0, 10}, {"0010 0010", 0, 11},
    {"0010 0000", 1, 5},     {"0000 0011 00", 2, 4}, {"1111 1010", 0, 12}, {"1111 1011", 0, 13},
    {"1111 1110", 0, 14},    {"1111 1111", 0, 15},
};

// The 16-bit table's entries in two levels; the same entry for every 16 bits.
struct TwoLevels {
  // `lookup` points into these two vectors. A copy of the struct would still point into the
  // original's, so objects are built in place and left there.
  std::vector<DctEntry> first, second;
  DctLookup lookup;
  // Splits the 65536 entries into 1024 groups of 64 that share their first 10 bits. A group of
  // equal entries, be it one short code or no code at all, shrinks to a single first-level entry;
  // the others keep their 64 entries in `second`.
  explicit TwoLevels(const std::vector<DctEntry>& full) {
    for (size_t prefix = 0; prefix < 1024; ++prefix) {
      const DctEntry* block = &full[prefix * 64];
      bool same = true;
      for (int i = 1; i < 64 && same; ++i)
        same = block[i].run == block[0].run && block[i].length == block[0].length && block[i].level == block[0].level;
      if (same) {
        first.push_back(block[0]);
      } else {
        // The offset has to fit an int16_t. With these lists the first 8 prefixes need a block, so
        // the largest offset is 448. Example: 0000 0001 1100 (run 3, level 3) has prefix 7, block
        // offset 448, and fills the block's entries 0 to 15.
        first.push_back(DctEntry{0, DctLookup::kLonger, int16_t(second.size())});
        second.insert(second.end(), block, block + 64);
      }
    }
    // Taken after the loop, because a growing vector moves its data and would leave earlier
    // pointers dangling.
    lookup = DctLookup{first.data(), second.data()};
  }
};

// `defs` and `counts` run in parallel, one pair per list. The lists must be free of common
// prefixes together, as a later code would silently overwrite an earlier one's entries. "11" has
// 14 free bits and fills 49152 to 65535.
std::vector<DctEntry> FullDctTable(const std::vector<const DctDef*>& defs, const std::vector<size_t>& counts) {
  std::vector<DctEntry> t(65536, DctEntry{0, 0, 0});
  for (size_t k = 0; k < defs.size(); ++k)
    for (size_t j = 0; j < counts[k]; ++j) {
      const DctDef& d = defs[k][j];
      unsigned code;
      const int n = CodeLength(d.bits, &code);
      const unsigned first = code << (16 - n), count = 1u << (16 - n);
      for (unsigned i = 0; i < count; ++i) t[first + i] = DctEntry{uint8_t(d.run), uint8_t(n), int16_t(d.level)};
    }
  return t;
}

// The VlcTable members point into the vectors of the same object, so this struct must not be
// copied either.
struct Tables {
  std::vector<VlcEntry> address, typeI, typeP, typeB, cbp, motion, dcLuma, dcChroma;
  VlcTable addressT, typeIT, typePT, typeBT, cbpT, motionT, dcLumaT, dcChromaT;
  TwoLevels zero, one;
  Tables()
      : zero(FullDctTable({kDctCommon, kDctZero}, {std::size(kDctCommon), std::size(kDctZero)})),
        one(FullDctTable({kDctCommon, kDctOne}, {std::size(kDctCommon), std::size(kDctOne)})) {
    addressT = Build(kAddressIncrement, 11, address);
    typeIT = Build(kTypeI, 6, typeI);
    typePT = Build(kTypeP, 6, typeP);
    typeBT = Build(kTypeB, 6, typeB);
    cbpT = Build(kCodedBlockPattern, 9, cbp);
    motionT = Build(kMotionCode, 11, motion);
    dcLumaT = Build(kDcLuma, 9, dcLuma);
    dcChromaT = Build(kDcChroma, 10, dcChroma);
  }
};

// A function-local static is built on the first call, with the language guarding against two
// threads doing so at once. Later calls only read it, and the references handed out stay valid
// until the program ends.
const Tables& T() {
  static const Tables tables;
  return tables;
}

}  // namespace

const VlcTable& AddressIncrementTable() { return T().addressT; }
// A picture type other than 1 or 2 gets the B table, so the caller must have checked the type.
const VlcTable& MacroblockTypeTable(int pictureType) {
  return pictureType == 1 ? T().typeIT : pictureType == 2 ? T().typePT : T().typeBT;
}
const VlcTable& CodedBlockPatternTable() { return T().cbpT; }
const VlcTable& MotionCodeTable() { return T().motionT; }
const VlcTable& DcSizeTable(bool chroma) { return chroma ? T().dcChromaT : T().dcLumaT; }
const DctLookup& DctTable(bool tableOne) { return tableOne ? T().one.lookup : T().zero.lookup; }

}  // namespace mpeg2
