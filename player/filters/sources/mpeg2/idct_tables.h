// The weights the inverse transforms share with their SSE2 forms: made once, by the plain code, so
// that both read the very same values.
#pragma once

#include <cstdint>

namespace mpeg2 {

// An all-zero block, or one whose only nonzero value is a 1 in the last place, transforms to zeros.
bool NothingToTransform(const int16_t* b);

struct ReferenceTable {
  double c[8][8];  // c[u][x]
  ReferenceTable();
  static const ReferenceTable& Get();
};

struct FloatConstants {
  float even[4][4];  // even part: cos((2x+1)uπ/16) weights for u = 0, 2, 4, 6
  float odd[4][4];   // odd part: u = 1, 3, 5, 7
  FloatConstants();
  static const FloatConstants& Get();
};

// Fixed point: a row pass into 32-bit values scaled for a column pass that works with the tangents
// of the angles (so that each column needs only three multiplications and one by cos(π/4)).
struct FixedTables {
  int32_t row[8][8][8];  // [row v][u][x]
  FixedTables();
  static const FixedTables& Get();
};

const int32_t kRowRounding[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};
const int32_t kTan1 = 13036, kTan2 = 27146, kTan3Minus1 = -21746, kCos4 = 23170;

}  // namespace mpeg2
