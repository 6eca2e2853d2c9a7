#pragma once

// Straightforward per-pixel forms of the colour conversions, as the tests
// expect them: table form, SIMD form and the YUY2 converter.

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

inline int Wrap16(int v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

inline Bgr SimdForm(int y, int u, int v) {
  const int ys = Wrap16(74 * (y - 16));
  const int us = u - 128, vs = v - 128;
  const int cb = Wrap16(129 * us), cg = Wrap16(Wrap16(-25 * us) + Wrap16(-52 * vs)), cr = Wrap16(102 * vs);
  return {Clamp255(Wrap16(ys + cb) >> 6), Clamp255(Wrap16(ys + cg) >> 6), Clamp255(Wrap16(ys + cr) >> 6)};
}

// cu and cv are already doubled chroma offsets.
inline Bgr Yuy2Form(int y, int cu, int cv) {
  const int luma = 19077 * (y - 16) + 8192;
  return {Clamp255((luma + 16525 * cu) >> 14), Clamp255((luma - 3209 * cu - 6660 * cv) >> 14),
          Clamp255((luma + 13075 * cv) >> 14)};
}

}  // namespace blit_test
