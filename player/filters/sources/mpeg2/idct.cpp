#include <filters/sources/mpeg2/idct.h>

#include <algorithm>
#include <cmath>

#include "idct_tables.h"

namespace mpeg2 {

namespace {

const double kPi = 3.14159265358979323846;

int16_t Clamp256(double v) {
  const double r = std::floor(v + 0.5);
  return int16_t(r < -256 ? -256 : r > 255 ? 255 : r);
}

}  // namespace

bool NothingToTransform(const int16_t* b) {
  for (int i = 0; i < 63; ++i)
    if (b[i]) return false;
  return b[63] == 0 || b[63] == 1;
}

ReferenceTable::ReferenceTable() {
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x) c[u][x] = (u ? 0.5 : std::sqrt(0.125)) * std::cos((2 * x + 1) * u * kPi / 16);
}

FloatConstants::FloatConstants() {
  for (int x = 0; x < 4; ++x)
    for (int k = 0; k < 4; ++k) {
      const double a = k ? 0.5 : std::sqrt(0.125);
      even[x][k] = float(a * std::cos((2 * x + 1) * (2 * k) * kPi / 16));
      odd[x][k] = float(0.5 * std::cos((2 * x + 1) * (2 * k + 1) * kPi / 16));
    }
}

FixedTables::FixedTables() {
  static const int kColumnAngle[8] = {0, 1, 2, 3, 4, 3, 2, 1};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) {
        const double cv = v ? 0.5 : std::sqrt(0.125), cu = u ? 0.5 : std::sqrt(0.125);
        row[v][u][x] = int32_t(std::lround(131072.0 * cv * cu * std::cos(kColumnAngle[v] * kPi / 16) *
                                           std::cos((2 * x + 1) * u * kPi / 16)));
      }
}

const ReferenceTable& ReferenceTable::Get() {
  static const ReferenceTable t;
  return t;
}

const FloatConstants& FloatConstants::Get() {
  static const FloatConstants k;
  return k;
}

const FixedTables& FixedTables::Get() {
  static const FixedTables t;
  return t;
}

namespace {

void Float1D(const float* in, int step, float* out, int outStep, const FloatConstants& k) {
  const float x0 = in[0], x1 = in[step], x2 = in[2 * step], x3 = in[3 * step];
  const float x4 = in[4 * step], x5 = in[5 * step], x6 = in[6 * step], x7 = in[7 * step];
  for (int x = 0; x < 4; ++x) {
    const float e = k.even[x][0] * x0 + k.even[x][1] * x2 + k.even[x][2] * x4 + k.even[x][3] * x6;
    const float o = k.odd[x][0] * x1 + k.odd[x][1] * x3 + k.odd[x][2] * x5 + k.odd[x][3] * x7;
    out[x * outStep] = e + o;
    out[(7 - x) * outStep] = e - o;
  }
}

// 64-bit products: coefficients are not limited to 12 bits, so 32 bits could overflow.
inline int64_t MulHigh(int64_t a, int32_t c) { return (a * c) >> 16; }

}  // namespace

void IdctReference(int16_t* b) {
  if (NothingToTransform(b)) {
    std::fill(b, b + 64, int16_t(0));
    return;
  }
  const ReferenceTable& t = ReferenceTable::Get();
  double tmp[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += t.c[u][x] * b[v * 8 + u];
      tmp[v * 8 + x] = s;
    }
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += t.c[v][y] * tmp[v * 8 + x];
      b[y * 8 + x] = Clamp256(s);
    }
}

void IdctFloat(int16_t* b) {
  if (NothingToTransform(b)) {
    std::fill(b, b + 64, int16_t(0));
    return;
  }
  const FloatConstants& k = FloatConstants::Get();
  float in[64], rows[64], out[64];
  for (int i = 0; i < 64; ++i) in[i] = b[i];
  for (int v = 0; v < 8; ++v) Float1D(in + v * 8, 1, rows + v * 8, 1, k);
  for (int x = 0; x < 8; ++x) Float1D(rows + x, 8, out + x, 8, k);
  for (int i = 0; i < 64; ++i) b[i] = Clamp256(out[i]);
}

void IdctFixed(int16_t* b) {
  const FixedTables& t = FixedTables::Get();
  // Coefficients are within 12 bits (the decoder saturates them), so 32-bit row sums cannot overflow.
  int32_t r[64];
  for (int v = 0; v < 8; ++v) {
    const int16_t* in = b + v * 8;
    int32_t* out = r + v * 8;
    if (!(in[0] | in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7])) {
      for (int x = 0; x < 8; ++x) out[x] = kRowRounding[v] >> 11;
      continue;
    }
    for (int x = 0; x < 8; ++x) {
      int32_t s = kRowRounding[v];
      for (int u = 0; u < 8; ++u) s += t.row[v][u][x] * in[u];
      out[x] = s >> 11;
    }
  }
  for (int x = 0; x < 8; ++x) {
    const int64_t x0 = r[x], x1 = r[8 + x], x2 = r[16 + x], x3 = r[24 + x];
    const int64_t x4 = r[32 + x], x5 = r[40 + x], x6 = r[48 + x], x7 = r[56 + x];
    const int64_t tp17 = x1 + MulHigh(x7, kTan1), tm17 = MulHigh(x1, kTan1) - x7;
    const int64_t tp35 = x3 + x5 + MulHigh(x5, kTan3Minus1), tm35 = x3 + MulHigh(x3, kTan3Minus1) - x5;
    const int64_t b0 = tp17 + tp35, b3 = tm17 - tm35;
    const int64_t d = tp17 - tp35, s = tm17 + tm35;
    const int64_t b1 = ((d + s) * kCos4) >> 15, b2 = ((d - s) * kCos4) >> 15;
    const int64_t tp26 = x2 + MulHigh(x6, kTan2), tm26 = MulHigh(x2, kTan2) - x6;
    const int64_t tp04 = x0 + x4, tm04 = x0 - x4;
    const int64_t a0 = tp04 + tp26, a3 = tp04 - tp26, a1 = tm04 + tm26, a2 = tm04 - tm26;
    const int64_t y[8] = {a0 + b0, a1 + b1, a2 + b2, a3 + b3, a3 - b3, a2 - b2, a1 - b1, a0 - b0};
    for (int i = 0; i < 8; ++i) b[i * 8 + x] = int16_t(std::min<int64_t>(255, std::max<int64_t>(-256, y[i] >> 6)));
  }
}

IdctFunction IdctFor(int choice, bool sse2) {
  switch (choice) {
    case 1:
    case 2:
      return sse2 ? &IdctFixedSse2 : &IdctFixed;
    case 3:
      return sse2 ? &IdctFloatSse2 : &IdctFloat;
    case 4:
      return sse2 ? &IdctReferenceSse2 : &IdctReference;
    default:
      return nullptr;
  }
}

}  // namespace mpeg2
