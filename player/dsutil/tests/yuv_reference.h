#pragma once

// Straightforward per-pixel forms of the colour conversions, as the tests
// expect them: the BT.601 formula (the table form) and the YUY2 converter.

#include <cmath>
#include <cstdint>

namespace blit_test {

inline int Clamp255(int v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Nearest integer, halves away from zero (the factors have three decimals, so
// the division of exact integers gives exact halves).
inline int Nearest(int factorMilli, int value) {
  return static_cast<int>(std::lround(static_cast<double>(factorMilli) * value / 1000.0));
}

struct Bgr {
  int b, g, r;
};

inline Bgr TableForm(int y, int u, int v) {
  const int luma = Nearest(1164, y - 16);
  return {Clamp255(luma + Nearest(2018, u - 128)), Clamp255(luma + Nearest(-391, u - 128) + Nearest(-813, v - 128)),
          Clamp255(luma + Nearest(1596, v - 128))};
}

inline uint16_t TableForm16(int y, int u, int v) {
  const Bgr c = TableForm(y, u, v);
  return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 3) << 6) | (c.b >> 3));
}

// The SIMD converters work in 16-bit lanes with six fraction bits (factors
// rounded to 1/64, the shift truncates): over every Y, U and V they stay
// within this many levels of the formula. A sum that wraps instead of
// saturating is off by up to 255.
constexpr int kSimdLevels = 4;

// cu and cv are already doubled chroma offsets.
inline Bgr Yuy2Form(int y, int cu, int cv) {
  const int luma = 19077 * (y - 16) + 8192;
  return {Clamp255((luma + 16525 * cu) >> 14), Clamp255((luma - 3209 * cu - 6660 * cv) >> 14),
          Clamp255((luma + 13075 * cv) >> 14)};
}

}  // namespace blit_test
