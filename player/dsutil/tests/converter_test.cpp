/*
 * Checks the table-driven YUV to RGB converters in two stages. The shared lookup tables are tested
 * first, entry by entry, and then the row converters built on them are compared with the per-pixel
 * reference functions. The tables are process-wide state, so a test that alters an entry has to
 * put it back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "yuv_reference.h"
#include "yuv_rgb_convert.h"

namespace blit_test {
namespace {

TEST(YuvRgbTables, BuiltOnceWithTheDocumentedEntries) {
  InitYuvRgbTables();
  // Chroma entries are (index - 128) times a coefficient, so index 0 holds the most negative
  // product and index 128 holds zero.
  EXPECT_EQ(-128 * 104595, g_VToR[0]);
  EXPECT_EQ(127 * 53281, g_VToG[255]);
  EXPECT_EQ(0, g_UToG[128]);
  EXPECT_EQ(-128 * 132252, g_UToB[0]);
  EXPECT_EQ(255 * 16829, g_RToY[255]);
  EXPECT_EQ(33039, g_GToY[1]);
  EXPECT_EQ(6416 * 100, g_BToY[100]);
  // The clip table is biased by 256 so that sums below zero or above 255 can index it directly:
  // entry 300 is 44, entry 600 is 255.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(i < 256 ? 0 : (i < 512 ? i - 256 : 255), g_ClipTable[i]) << i;
  // Luma of white through the forward tables: (sum + 0x108000) >> 16.
  EXPECT_EQ(235, (g_RToY[255] + g_GToY[255] + g_BToY[255] + 0x108000) >> 16);
  g_ClipTable[300] = 0;
  InitYuvRgbTables();  // a second call leaves the tables alone
  EXPECT_EQ(0, g_ClipTable[300]);
  // Restores 300 - 256 by hand, because the repeated call above does not rebuild the table.
  g_ClipTable[300] = 44;
}

// Every Y, U and V value once through each table converter, against the reference.
TEST(YuvRowConverters, TableFormsCoverEveryValue) {
  const int n = 128;  // chroma samples: pixels 0 ... 255
  std::vector<uint8_t> y(2 * n), yNext(2 * n), u(n), v(n);
  for (int i = 0; i < 2 * n; ++i) {
    y[i] = static_cast<uint8_t>(i);
    yNext[i] = static_cast<uint8_t>(255 - i);
  }
  // One row has only 128 chroma samples, so round 0 takes the even U values and round 1 the odd
  // ones, with V running the opposite way.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < n; ++i) {
      u[i] = static_cast<uint8_t>(2 * i + round);
      v[i] = static_cast<uint8_t>(255 - 2 * i - round);
    }
    std::vector<uint8_t> out32(8 * n), next32(8 * n), out24(6 * n), next24(6 * n), out16(4 * n), next16(4 * n);
    I420ToRgb32RowsTable(next32.data(), out32.data(), yNext.data(), y.data(), u.data(), v.data(), n);
    I420ToRgb24RowsTable(next24.data(), out24.data(), yNext.data(), y.data(), u.data(), v.data(), n);
    I420ToRgb16RowsTable(next16.data(), out16.data(), yNext.data(), y.data(), u.data(), v.data(), n);
    for (int x = 0; x < 2 * n; ++x) {
      for (int row = 0; row < 2; ++row) {
        // Both luma rows share the chroma sample at x / 2.
        const int luma = row ? yNext[x] : y[x];
        const Bgr c = TableForm(luma, u[x / 2], v[x / 2]);
        const uint8_t* p32 = (row ? next32 : out32).data() + 4 * x;
        const uint8_t* p24 = (row ? next24 : out24).data() + 3 * x;
        const uint8_t* p16 = (row ? next16 : out16).data() + 2 * x;
        ASSERT_EQ(c.b, p32[0]) << x;
        ASSERT_EQ(c.g, p32[1]) << x;
        ASSERT_EQ(c.r, p32[2]) << x;
        ASSERT_EQ(0, p32[3]) << x;
        ASSERT_EQ(0, memcmp(p32, p24, 3)) << x;
        ASSERT_EQ(TableForm16(luma, u[x / 2], v[x / 2]), p16[0] | (p16[1] << 8)) << x;
      }
    }
  }
}

TEST(YuvRowConverters, TableRoundsHalvesAwayFromZero) {
  // 1.164 x 125 and 1.596 x 125 are exact halves: 145.5 -> 146, 199.5 -> 200, -199.5 -> -200.
  struct {
    uint8_t y, u, v;
    // The channel is a byte index into the RGB32 pixel: 0 is blue, 2 is red. In the last case luma
    // gives 255 and V gives -200, hence 55.
    int channel, expected;
  } const cases[] = {{141, 128, 128, 0, 146}, {141, 128, 128, 2, 146}, {16, 128, 253, 2, 200}, {235, 128, 3, 2, 55}};
  for (const auto& c : cases) {
    const uint8_t y[2] = {c.y, c.y}, u[1] = {c.u}, v[1] = {c.v};
    uint8_t out[8], next[8];
    I420ToRgb32RowsTable(next, out, y, y, u, v, 1);
    EXPECT_EQ(c.expected, out[c.channel]) << int(c.y) << " " << int(c.u) << " " << int(c.v);
  }
}

}  // namespace
}  // namespace blit_test
