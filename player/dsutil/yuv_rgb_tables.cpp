/*
 * Converts pairs of I420 rows to RGB with table lookups, and holds the separate fixed-point tables
 * of the subpicture code. The row converters share one template: it looks up the chroma terms once
 * per sample, and a store function adds them to each pixel's luma and clips through a table. Their
 * tables are compile-time constants and need no setup, whereas the g_ tables stay zero until
 * InitYuvRgbTables has run.
 */
#include <atomic>

#include "yuv_rgb_convert.h"

namespace {

// Nearest integer to factor / 1000 x value, halves away from zero.
constexpr int RoundScaled(int factorMilli, int value) {
  // Integer division truncates towards zero, so negative products are rounded as positive ones and
  // negated: 1164 * -16 = -18624 gives -19.
  const int product = factorMilli * value;
  return product >= 0 ? (product + 500) / 1000 : -((-product + 500) / 1000);
}

struct ConverterTables {
  int luma[256];
  int blueFromU[256];
  int greenFromU[256];
  int redFromV[256];
  int greenFromV[256];
  // Every sum of a luma and chroma entry, -277 ... 534.
  static constexpr int kClipLow = -277;
  // Blue has the widest chroma term and sets both ends: -19 - 258 = -277 and 278 + 256 = 534.
  // Changing a factor means checking these bounds again.
  static constexpr int kClipHigh = 534;
  uint8_t clip8[kClipHigh - kClipLow + 1];
  uint8_t clip5[kClipHigh - kClipLow + 1];

  constexpr ConverterTables() : luma(), blueFromU(), greenFromU(), redFromV(), greenFromV(), clip8(), clip5() {
    for (int i = 0; i < 256; ++i) {
      luma[i] = RoundScaled(1164, i - 16);
      blueFromU[i] = RoundScaled(2018, i - 128);
      greenFromU[i] = RoundScaled(-391, i - 128);
      redFromV[i] = RoundScaled(1596, i - 128);
      greenFromV[i] = RoundScaled(-813, i - 128);
    }
    for (int s = kClipLow; s <= kClipHigh; ++s) {
      const int c = s < 0 ? 0 : (s > 255 ? 255 : s);
      clip8[s - kClipLow] = static_cast<uint8_t>(c);
      clip5[s - kClipLow] = static_cast<uint8_t>(c >> 3);
    }
  }
};

constexpr ConverterTables kTables;
static_assert(kTables.luma[0] == -19 && kTables.luma[255] == 278, "luma table range");
static_assert(kTables.luma[0] + kTables.blueFromU[0] >= ConverterTables::kClipLow, "clip table covers the sums");
static_assert(kTables.luma[255] + kTables.blueFromU[255] <= ConverterTables::kClipHigh, "clip table covers the sums");

// The index is not checked; the sum must be one luma entry plus one chroma term, which the bounds
// cover.
inline uint8_t Clip8(int sum) {
  return kTables.clip8[sum - ConverterTables::kClipLow];
}
inline uint8_t Clip5(int sum) {
  return kTables.clip5[sum - ConverterTables::kClipLow];
}

struct Chroma {
  int blue, green, red;
};

inline Chroma LookUpChroma(uint8_t u, uint8_t v) {
  // Green's two parts are rounded separately and then added, as in the formula the tests use;
  // rounding their sum could differ by one.
  return {kTables.blueFromU[u], kTables.greenFromU[u] + kTables.greenFromV[v], kTables.redFromV[v]};
}

inline void Store32(uint8_t* p, const Chroma& c, uint8_t y) {
  const int luma = kTables.luma[y];
  p[0] = Clip8(luma + c.blue);
  p[1] = Clip8(luma + c.green);
  p[2] = Clip8(luma + c.red);
  p[3] = 0;
}

inline void Store24(uint8_t* p, const Chroma& c, uint8_t y) {
  const int luma = kTables.luma[y];
  p[0] = Clip8(luma + c.blue);
  p[1] = Clip8(luma + c.green);
  p[2] = Clip8(luma + c.red);
}

inline void Store16(uint8_t* p, const Chroma& c, uint8_t y) {
  const int luma = kTables.luma[y];
  // Each channel keeps five bits. Green is shifted by 6, not 5, so the lowest bit of its six-bit
  // field stays 0.
  const unsigned pixel = (Clip5(luma + c.red) << 11) | (Clip5(luma + c.green) << 6) | Clip5(luma + c.blue);
  p[0] = static_cast<uint8_t>(pixel);
  p[1] = static_cast<uint8_t>(pixel >> 8);
}

template <int kBytes, void (*kStore)(uint8_t*, const Chroma&, uint8_t)>
void ConvertRows(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                 const uint8_t* v, int chromaCount) {
  for (int i = 0; i < chromaCount; ++i) {
    // One lookup serves a 2x2 block. For i = 3 that is pixels 6 and 7 of both rows, at byte 24 and
    // 28 with four bytes per pixel.
    const Chroma c = LookUpChroma(u[i], v[i]);
    kStore(dst + 2 * i * kBytes, c, y[2 * i]);
    kStore(dst + (2 * i + 1) * kBytes, c, y[2 * i + 1]);
    kStore(dstNext + 2 * i * kBytes, c, yNext[2 * i]);
    kStore(dstNext + (2 * i + 1) * kBytes, c, yNext[2 * i + 1]);
  }
}

std::atomic<bool> g_tablesBuilt{false};

}  // namespace

void I420ToRgb32RowsTable(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount) {
  ConvertRows<4, Store32>(dstNext, dst, yNext, y, u, v, chromaCount);
}

void I420ToRgb24RowsTable(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount) {
  ConvertRows<3, Store24>(dstNext, dst, yNext, y, u, v, chromaCount);
}

void I420ToRgb16RowsTable(uint8_t* dstNext, uint8_t* dst, const uint8_t* yNext, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, int chromaCount) {
  ConvertRows<2, Store16>(dstNext, dst, yNext, y, u, v, chromaCount);
}

int32_t g_VToR[256];
int32_t g_VToG[256];
int32_t g_UToG[256];
int32_t g_UToB[256];
int32_t g_RToY[256];
int32_t g_GToY[256];
int32_t g_BToY[256];
uint8_t g_ClipTable[768];

void InitYuvRgbTables() {
  // Acquire pairs with the release store at the end: a thread that sees true also sees the filled
  // tables.
  if (g_tablesBuilt.load(std::memory_order_acquire)) return;
  for (int i = 0; i < 768; ++i) g_ClipTable[i] = static_cast<uint8_t>(i < 256 ? 0 : (i < 512 ? i - 256 : 255));
  for (int i = 0; i < 256; ++i) {
    g_VToR[i] = (i - 128) * 104595;
    // Both green tables rise with chroma, although chroma lowers green, so their entries are meant
    // to be subtracted.
    g_VToG[i] = (i - 128) * 53281;
    g_UToG[i] = (i - 128) * 25625;
    g_UToB[i] = (i - 128) * 132252;
    // The luma entries contain neither the offset of 16 nor a rounding term: white sums to 255 *
    // 56284, which is 219 after the shift by 16.
    g_RToY[i] = i * 16829;
    g_GToY[i] = i * 33039;
    g_BToY[i] = i * 6416;
  }
  g_tablesBuilt.store(true, std::memory_order_release);
}
