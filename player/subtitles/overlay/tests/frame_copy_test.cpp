/*
 * Checks the frame arithmetic of the overlay on small buffers in memory, without a filter graph.
 * The size rules are tested first, then CopyFrame with centred, cut, doubled and refused pictures,
 * and last the conversion of on-screen display rows. Expected values are worked out by hand or
 * from a generated gradient. Destinations are often filled beforehand with a value that the right
 * result would not contain, so that pixels left unwritten, or written by mistake, show up.
 */
#include "frame_copy.h"

#include <gtest/gtest.h>

#include <dshow_base.h>
#include <dsutil/media_guids.h>

#include <vector>

using overlay::CopyFrame;
using overlay::PixelLayout;

// The cases pin the edges of the rules. With limits of 384x288, a picture of exactly that size is
// still doubled and 400x300 is not. The first rule takes 330 up to 352, the next multiple of 32,
// and 241 up to 242. The second rule sets the height from the width: 640 gives 360 for value 1 and
// 480 for value 2. Value 2 leaves a height of 500 alone, while 0x82 also reduces it to 480.
TEST(OverlaySize, OutputSizeRules) {
  const struct {
    int rules[5];
    SIZE in, out;
    bool doubled;
  } cases[] = {
      {{0, 0, 2, 384, 288}, {320, 240}, {640, 480}, true},  {{0, 0, 2, 384, 288}, {384, 288}, {768, 576}, true},
      {{0, 0, 2, 384, 288}, {400, 300}, {400, 300}, false}, {{0, 0, 1, 0, 0}, {720, 576}, {1440, 1152}, true},
      {{1, 0, 0, 0, 0}, {330, 241}, {352, 242}, false},     {{0, 1, 0, 0, 0}, {640, 272}, {640, 360}, false},
      {{0, 2, 0, 0, 0}, {640, 272}, {640, 480}, false},     {{0, 2, 0, 0, 0}, {640, 500}, {640, 500}, false},
      {{0, 0x82, 0, 0, 0}, {640, 500}, {640, 480}, false},  {{0, 3, 0, 0, 0}, {640, 272}, {640, 480}, false},
      {{0, 4, 0, 0, 0}, {720, 400}, {720, 576}, false},
  };
  for (const auto& c : cases) {
    SIZE size = c.in;
    // The size is changed in place, so each case starts from its own copy; the return value tells
    // only whether it was doubled.
    EXPECT_EQ(overlay::AdjustFrameSize(size, c.rules), c.doubled) << c.in.cx << "x" << c.in.cy;
    EXPECT_EQ(size.cx, c.out.cx);
    EXPECT_EQ(size.cy, c.out.cy);
  }
}

namespace {

// An 8-bit plane whose pixel values tell their position.
std::vector<BYTE> Gradient(int w, int h) {
  std::vector<BYTE> p(static_cast<size_t>(w) * h);
  // Values stay within 20 to 219, so no source pixel can be mistaken for the 0x10 border or the
  // 0xEE of an untouched byte.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p[static_cast<size_t>(y) * w + x] = static_cast<BYTE>(20 + (x * 3 + y * 7) % 200);
  return p;
}

}  // namespace

// The left border is half the spare width, rounded down to an even number: a difference of 6 gives
// 3, then 2, and the rest goes to the right. The top border is half the spare height, rounded
// down. A negative top means that rows are cut.
TEST(OverlayFrameCopy, CentresWithFilledBordersAndCutsTallPictures) {
  const struct {
    int inW, inH, workW, workH, left, top;
  } cases[] = {
      {100, 60, 106, 70, 2, 5},     // width difference 6: borders 2 and 4
      {100, 60, 105, 60, 2, 0},     // difference 5: borders 2 and 3
      {100, 60, 100, 61, 0, 0},     // one spare row goes to the bottom
      {100, 100, 100, 80, 0, -10},  // cut equally at top and bottom
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workW << "x" << c.workH);
    std::vector<BYTE> in = Gradient(c.inW, c.inH);
    std::vector<BYTE> work(static_cast<size_t>(c.workW) * c.workH, 0xEE);
    ASSERT_TRUE(CopyFrame(work.data(), c.workW, c.workH, in.data(), in.size(), c.inW, c.inH, c.inW, PixelLayout::Bytes8,
                          overlay::kFillLuma));
    for (int y = 0; y < c.workH; y++) {
      for (int x = 0; x < c.workW; x++) {
        // Maps a working pixel back to its source: with top at -10, working row 0 shows source row
        // 10 and row 79 shows row 89.
        const int sx = x - c.left, sy = y - c.top;
        const bool inside = sx >= 0 && sx < c.inW && sy >= 0 && sy < c.inH;
        const BYTE expected = inside ? in[static_cast<size_t>(sy) * c.inW + sx] : 0x10;
        ASSERT_EQ(work[static_cast<size_t>(y) * c.workW + x], expected) << x << "," << y;
      }
    }
  }
}

// CopyFrame is given no doubling flag, only the two sizes. The row average is allowed a tolerance
// of 0.5, so 85 and 92 may give 88 or 89.
TEST(OverlayFrameCopy, DoublesWithAveragedPixelsAndRows) {
  // 320x240 into 720x576: doubled, 40 columns and 48 rows of border on each side.
  const int inW = 320, inH = 240, workW = 720, workH = 576;
  std::vector<BYTE> in = Gradient(inW, inH);
  std::vector<BYTE> work(static_cast<size_t>(workW) * workH, 0xEE);
  ASSERT_TRUE(CopyFrame(work.data(), workW, workH, in.data(), in.size(), inW, inH, inW, PixelLayout::Bytes8,
                        overlay::kFillLuma));
  auto at = [&](int x, int y) { return work[static_cast<size_t>(y) * workW + x]; };
  auto src = [&](int x, int y) { return in[static_cast<size_t>(y) * inW + x]; };
  // The picture covers columns 40 to 679 and rows 48 to 527; these four points lie just outside
  // it.
  EXPECT_EQ(at(39, 300), 0x10);
  EXPECT_EQ(at(680, 300), 0x10);
  EXPECT_EQ(at(300, 47), 0x10);
  EXPECT_EQ(at(300, 528), 0x10);
  EXPECT_EQ(at(40, 48), src(0, 0));
  // Even columns hold source pixels and odd ones the average with the next, rounded down: 20 and
  // 23 give 21.
  EXPECT_EQ(at(41, 48), (src(0, 0) + src(1, 0)) >> 1);
  EXPECT_EQ(at(40 + 2 * 10, 48 + 2 * 5), src(10, 5));
  EXPECT_EQ(at(40 + 639, 48), src(319, 0));  // the last pixel twice
  // A row between two doubled rows is their average; the last row copies the one above.
  EXPECT_NEAR(at(40 + 20, 48 + 11), (src(10, 5) + src(10, 6)) / 2.0, 0.5);
  EXPECT_EQ(at(40 + 20, 48 + 479), at(40 + 20, 48 + 478));
}

TEST(OverlayFrameCopy, DoublesYuy2PairsAndPacked16BitFields) {
  // YUY2: Y0 U Y1 V | Y2 U' Y3 V'
  const BYTE yuy2[8] = {10, 100, 30, 200, 50, 120, 70, 220};
  std::vector<BYTE> work(8 * 2 * 2, 0);
  ASSERT_TRUE(CopyFrame(work.data(), 8, 2, yuy2, sizeof(yuy2), 4, 1, 8, PixelLayout::Yuy2, overlay::kFillYuy2));
  // Luma is averaged with the next pixel even across pairs, so 30 and 50 give 40. Chroma is
  // averaged with the same component of the next pair, so U goes 100, 110, 120. The last luma and
  // the last chroma pair are repeated.
  const BYTE expected[16] = {10, 100, 20, 200, 30, 110, 40, 210, 50, 120, 60, 220, 70, 120, 70, 220};
  for (int i = 0; i < 16; i++) EXPECT_EQ(work[i], expected[i]) << i;

  // RGB565: red 31 and 1, green 63 and 1: averaged per field.
  const uint16_t rgb[2] = {static_cast<uint16_t>((31 << 11) | (63 << 5)), static_cast<uint16_t>((1 << 11) | (1 << 5))};
  std::vector<uint16_t> out(4 * 2, 0);
  ASSERT_TRUE(CopyFrame(reinterpret_cast<BYTE*>(out.data()), 4, 2, reinterpret_cast<const BYTE*>(rgb), sizeof(rgb), 2,
                        1, 4, PixelLayout::Rgb565, 0));
  // Red is (31 + 1) / 2 = 16 and green (63 + 1) / 2 = 32.
  EXPECT_EQ(out[1], (16 << 11) | (32 << 5));
  EXPECT_EQ(out[3], rgb[1]);
}

TEST(OverlayFrameCopy, BordersRepeatTheFillPatternFromEachBordersStart) {
  // 6 pixels into 10 (no doubling): borders of 2 pixels left and right, one row above and below.
  const BYTE yuy2[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<BYTE> work(10 * 2 * 3, 0);
  ASSERT_TRUE(CopyFrame(work.data(), 10, 3, yuy2, sizeof(yuy2), 6, 1, 12, PixelLayout::Yuy2, overlay::kFillYuy2));
  // Luma 0x10 on even bytes and neutral chroma 0x80 on odd ones, which is black in YUY2.
  const BYTE border[4] = {0x10, 0x80, 0x10, 0x80};
  for (int i = 0; i < 20; i++) EXPECT_EQ(work[i], border[i & 3]) << "top row " << i;
  // A working row is 20 bytes, so the middle one starts at byte 20: 4 bytes of border, 12 of
  // picture, then 4 of border.
  for (int i = 0; i < 4; i++) EXPECT_EQ(work[20 + i], border[i]) << "left border " << i;
  for (int i = 0; i < 12; i++) EXPECT_EQ(work[20 + 4 + i], yuy2[i]) << "picture " << i;
  for (int i = 0; i < 4; i++) EXPECT_EQ(work[20 + 16 + i], border[i]) << "right border " << i;
  for (int i = 0; i < 20; i++) EXPECT_EQ(work[40 + i], border[i & 3]) << "bottom row " << i;
}

TEST(OverlayFrameCopy, RefusesInputShorterThanItsRows) {
  std::vector<BYTE> in(100 * 59);
  std::vector<BYTE> work(100 * 60);
  // Sixty rows of 100 bytes need 6000 bytes, and the input has 5900.
  EXPECT_FALSE(CopyFrame(work.data(), 100, 60, in.data(), in.size(), 100, 60, 100, PixelLayout::Bytes8, 0));
  // 59 rows of 99 bytes would fit the input, but such a row is too short for 100 pixels.
  EXPECT_FALSE(CopyFrame(work.data(), 100, 60, in.data(), in.size(), 100, 59, 99, PixelLayout::Bytes8, 0));
}

// Surface alpha runs backwards: 0xFF leaves the destination as it was and 0 replaces it. The 7s
// put in beforehand show which pixels were skipped.
TEST(OverlayOsd, RowsConvertOnlyOpaqueSurfacePixels) {
  const uint32_t surface[2] = {0xFF123456, 0x00FFFFFF};  // transparent, then opaque white
  BYTE luma[2] = {7, 7};
  overlay::ConvertOsdRow(luma, surface, 2, overlay::OsdTarget::Luma8);
  EXPECT_EQ(luma[0], 7);
  // White becomes 235, the top of the video luma range, not 255.
  EXPECT_EQ(luma[1], 235);
  BYTE yuy2[4] = {7, 7, 7, 7};
  overlay::ConvertOsdRow(yuy2, surface, 2, overlay::OsdTarget::Yuy2);
  EXPECT_EQ(yuy2[0], 7);
  EXPECT_EQ(yuy2[2], 235);
  EXPECT_EQ(yuy2[3], 0x80);
  uint16_t rgb[2] = {7, 7};
  overlay::ConvertOsdRow(reinterpret_cast<BYTE*>(rgb), surface, 2, overlay::OsdTarget::Rgb565);
  EXPECT_EQ(rgb[0], 7);
  EXPECT_EQ(rgb[1], 0xFFFF);
  uint32_t rgb32[2] = {7, 7};
  overlay::ConvertOsdRow(reinterpret_cast<BYTE*>(rgb32), surface, 2, overlay::OsdTarget::Rgb32);
  // The opaque pixel is stored with its top byte zero.
  EXPECT_EQ(rgb32[1], 0x00FFFFFFu);
}
