/*
 * Checks the blending deinterlacer and the odd-row interpolators against scalar models. The
 * instruction-set paths round differently, so each test first works out which path the feature
 * word, alignment and pitch select, and hands that choice to the model. Blending writes to a
 * second picture, while interpolation works in place and needs a snapshot taken beforehand. The
 * 16-bit interpolators are checked channel by channel with colour masks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "blit_test_support.h"
#include <dsutil/frame_blit.h>

namespace blit_test {
namespace {

int Up(int a, int b) {
  // Halves round up: 1 and 2 give 2. This is the rounding of the packed byte average instruction.
  return (a + b + 1) >> 1;
}

std::vector<uint8_t> ReferenceBlend(const TestImage& src, int rowBytes, int h, bool sse2) {
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * h);
  // Bytes handled in groups of 16; in a row of 37 the last 5 take the tail formula.
  const int whole = rowBytes & ~15;
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < rowBytes; ++x) {
      int value;
      if (h == 1) {
        value = src.Row(0)[x];
      } else if (r == 0 || r == h - 1) {
        // The outer rows have one neighbour and are averaged with it alone, so with two rows both
        // outputs are equal.
        value = r == 0 ? Up(src.Row(0)[x], src.Row(1)[x]) : Up(src.Row(h - 2)[x], src.Row(h - 1)[x]);
      } else {
        const int a = src.Row(r - 1)[x], b = src.Row(r)[x], c = src.Row(r + 1)[x];
        if (!sse2) {
          // The exact 1:2:1 blend rounded to nearest: 0, 255, 0 gives 512 >> 2 = 128.
          value = (a + 2 * b + c + 2) >> 2;
        } else if (x < whole) {
          const int upper = Up(a, b);
          // Lowering the first average by one offsets the second rounding up, except where it is
          // already zero. For 0, 0, 1 the averages are 0 and 1, so a whole group yields 1 while
          // the tail formula below yields 0.
          value = Up(upper > 0 ? upper - 1 : 0, Up(b, c));
        } else {
          value = (Up(a, b) + Up(b, c)) >> 1;
        }
      }
      out[static_cast<size_t>(r) * rowBytes + x] = static_cast<uint8_t>(value);
    }
  }
  return out;
}

// Runs each TEST_P body once per code path, as the expected rounding depends on it.
class DeinterlaceTest : public ::testing::TestWithParam<CodePath> {};

TEST_P(DeinterlaceTest, BlendMatchesReference) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  struct Case {
    int rowBytes, h, srcPitch, dstPitch, misalign;
  } const cases[] = {{16, 2, 16, 16, 0},     {32, 5, 32, 40, 0}, {37, 6, 48, 37, 0}, {5, 4, 16, 8, 0},
                     {64, 9, 64, 64, 4},     {24, 3, 24, 24, 0}, {8, 7, 8, 8, 0},    {40, 1, 48, 48, 0},
                     {100, 8, 112, -100, 0}, {48, 6, -48, 48, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rowBytes) + " x " + std::to_string(c.h) + " pitches " + std::to_string(c.srcPitch) +
                 " " + std::to_string(c.dstPitch) + " misalign " + std::to_string(c.misalign));
    TestImage src(c.rowBytes, c.h, c.srcPitch, c.misalign), dst(c.rowBytes, c.h, c.dstPitch, c.misalign);
    src.FillRandom(c.rowBytes * 31 + c.h);
    // The destination pitch comes before the source pitch.
    DeinterlaceByBlending(dst.Data(), src.Data(), c.rowBytes, c.h, c.dstPitch, c.srcPitch);
    // The two-step form needs aligned source rows, hence both the start and the source pitch
    // count. The destination pitch does not: 32 bytes per row with a destination pitch of 40 still
    // uses it.
    const bool sse2 = PathHas(GetParam().flags, CCpuFeatures::SSE2) && c.misalign == 0 && c.srcPitch % 16 == 0;
    EXPECT_EQ("", FirstDifference(ReferenceBlend(src, c.rowBytes, c.h, sse2), dst.Pixels(), c.rowBytes));
    EXPECT_TRUE(dst.OnlyRowsWritten());
  }
}

TEST_P(DeinterlaceTest, AlternatingBlackAndWhiteRowsBlendToMidGrey) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  // Width 16 is one whole group, while 40 adds a tail of 8 bytes. The edge, exact, two-step and
  // tail formulas all give 128 here.
  for (int rowBytes : {16, 40}) {
    TestImage src(rowBytes, 6, 48), dst(rowBytes, 6, 48);
    for (int r = 0; r < 6; ++r) std::fill(src.Row(r), src.Row(r) + rowBytes, r % 2 ? 255 : 0);
    DeinterlaceByBlending(dst.Data(), src.Data(), rowBytes, 6, 48, 48);
    EXPECT_EQ(std::vector<uint8_t>(rowBytes * 6, 128), dst.Pixels()) << rowBytes;
  }
}

// The plane is taken by value, so the model edits its own copy and returns it.
std::vector<uint8_t> ReferenceInterpolate(std::vector<uint8_t> out, int h, int bytes, bool roundDownWholeGroups) {
  auto at = [&](int r, int x) -> uint8_t& { return out[static_cast<size_t>(r) * bytes + x]; };
  // Only odd rows with a row below are averaged. Their neighbours are even rows, which stay
  // unchanged, so the order of the rows does not matter.
  for (int r = 1; r + 1 < h; r += 2) {
    for (int x = 0; x < bytes; ++x) {
      const int sum = at(r - 1, x) + at(r + 1, x);
      // The MMX form rounds down in whole groups of eight: 1 and 2 give 1 there but 2 in the tail.
      // A row of 20 bytes has 16 in groups.
      at(r, x) = static_cast<uint8_t>(roundDownWholeGroups && x < (bytes & ~7) ? sum >> 1 : (sum + 1) >> 1);
    }
  }
  // With an even height the last row is odd and has nothing below it, so it repeats the row above.
  if (h >= 2 && h % 2 == 0) {
    for (int x = 0; x < bytes; ++x) at(h - 1, x) = at(h - 2, x);
  }
  return out;
}

TEST_P(DeinterlaceTest, InterpolateOddRowsMatchesReference) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  struct Case {
    int h, pitch, misalign;
  } const cases[] = {{1, 16, 0}, {2, 16, 0}, {4, 32, 0}, {5, 32, 0}, {7, 24, 0},
                     {6, 20, 0}, {8, 64, 8}, {3, 13, 0}, {9, -48, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("h " + std::to_string(c.h) + " pitch " + std::to_string(c.pitch));
    // The interpolator is given no width and processes the whole pitch, so the picture is made
    // exactly that wide.
    const int bytes = std::abs(c.pitch);
    TestImage plane(bytes, c.h, c.pitch, c.misalign);
    plane.FillRandom(c.h * 7 + bytes);
    // Has to be taken before the call, which overwrites the odd rows.
    const std::vector<uint8_t> before = plane.Pixels();
    const bool sse2 = PathHas(GetParam().flags, CCpuFeatures::SSE2) && c.misalign == 0 && c.pitch % 16 == 0;
    // MMX also serves the SSE2 path when a plane is unsuitable, such as one with pitch 24 or a
    // start 8 bytes off the boundary.
    const bool mmx = !sse2 && PathHas(GetParam().flags, CCpuFeatures::MMX);
    InterpolateOddRows(plane.Data(), c.h, c.pitch);
    EXPECT_EQ("", FirstDifference(ReferenceInterpolate(before, c.h, bytes, mmx), plane.Pixels(), bytes));
    EXPECT_TRUE(plane.OnlyRowsWritten());
  }
}

TEST(InterpolateOddRows, RowWalkOfFourAndFiveRows) {
  // h = 4: row 1 averaged, row 3 a copy of row 2; h = 5: rows 1 and 3 averaged, row 4 untouched.
  for (int h : {4, 5}) {
    std::vector<uint8_t> plane(16 * h);
    // Rows hold 10, 20, 30 and so on, so the averages are exact and the result does not depend on
    // the rounding of the active path.
    for (int r = 0; r < h; ++r) std::fill(plane.begin() + 16 * r, plane.begin() + 16 * (r + 1), 10 * r + 10);
    InterpolateOddRows(plane.data(), h, 16);
    EXPECT_EQ(20, plane[16 * 1]) << h;
    EXPECT_EQ(h == 4 ? 30 : 40, plane[16 * 3]) << h;
    if (h == 5) {
      EXPECT_EQ(50, plane[16 * 4]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, DeinterlaceTest, ::testing::ValuesIn(AllCodePaths()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 16-bit interpolators ----

struct Rgb16Layout {
  // One mask per colour channel, matching the pixel layout that the function pointer handles.
  unsigned mask1, mask2, mask3;
  void (*interpolate)(uint8_t*, int, int);
};

TEST(InterpolateOddRows16, AveragesEachChannelRoundingDown) {
  const Rgb16Layout layouts[] = {{0x7C00, 0x03E0, 0x001F, InterpolateOddRowsRgb555},
                                 {0xF800, 0x07E0, 0x001F, InterpolateOddRowsRgb565}};
  for (const Rgb16Layout& l : layouts) {
    for (int h : {1, 2, 5, 6}) {
      const int pitch = 14;  // seven pixels, no whole group of eight bytes at the end
      TestImage plane(pitch, h, pitch);
      plane.FillRandom(h + l.mask1);
      std::vector<uint8_t> expected = plane.Pixels();
      auto px = [&](int r, int x) { return expected[r * pitch + 2 * x] | (expected[r * pitch + 2 * x + 1] << 8); };
      for (int r = 1; r + 1 < h; r += 2) {
        for (int x = 0; x < pitch / 2; ++x) {
          unsigned v = 0;
          // Averaging under a mask keeps carries out of the neighbouring channel, and the second
          // mask removes the half bit shifted out below. With 0x03E0, 0x0020 and 0x0040 sum to
          // 0x60, shift to 0x30 and end as 0x20.
          for (unsigned m : {l.mask1, l.mask2, l.mask3}) v |= (((px(r - 1, x) & m) + (px(r + 1, x) & m)) >> 1) & m;
          expected[r * pitch + 2 * x] = static_cast<uint8_t>(v);
          expected[r * pitch + 2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
      // The last row is copied as raw bytes, so bit 15 survives there.
      if (h >= 2 && h % 2 == 0)
        std::copy_n(expected.begin() + (h - 2) * pitch, pitch, expected.begin() + (h - 1) * pitch);
      l.interpolate(plane.Data(), h, pitch);
      EXPECT_EQ(expected, plane.Pixels()) << std::hex << l.mask1 << " h " << h;
    }
  }
  // Bit 15 of RGB555 is dropped from averaged rows.
  uint8_t rgb555[6] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
  // Three rows of one pixel each; the middle one is averaged from two 0xFFFF pixels.
  InterpolateOddRowsRgb555(rgb555, 3, 2);
  EXPECT_EQ(0x7FFF, rgb555[2] | (rgb555[3] << 8));
}

}  // namespace
}  // namespace blit_test
