/*
 * Checks the copying and RGB depth-changing blits on pictures with varied sizes, pitches and
 * alignments. The copy tests run once per code path by forcing the global feature word, while the
 * RGB tests use whatever path is active. Sources are filled with pseudo-random bytes, blitted, and
 * compared with either the source itself or a per-pixel model. Sentinel bytes around each
 * destination picture reveal writes outside its rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "blit_test_support.h"
#include <dsutil/frame_blit.h>

namespace blit_test {
namespace {

// The parameter is the code path, so each TEST_P body runs once for plain, MMX, SSE and SSE2.
class CopyTest : public ::testing::TestWithParam<CodePath> {};

TEST_P(CopyTest, FastCopyBytesCopiesExactlyTheBytes) {
  // Has to outlive the blits below: its destructor restores the feature word, also when the next
  // line skips the test.
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  // Around the 64- and 128-byte block sizes, at every alignment class.
  for (size_t size : {0u, 1u, 7u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 1000u, 4096u + 77u}) {
    // Offset 0 is a 16-byte boundary, 8 only an 8-byte one, and 3 and 5 are neither. The odd
    // offsets differ, so source and destination cannot be brought into alignment together.
    for (int srcOffset : {0, 8, 3}) {
      for (int dstOffset : {0, 8, 5}) {
        // With size 0 the picture has no bytes, and the sentinel check then demands that nothing
        // at all is written.
        TestImage src(static_cast<int>(size), 1, static_cast<int>(size), srcOffset);
        TestImage dst(static_cast<int>(size), 1, static_cast<int>(size), dstOffset);
        src.FillRandom(static_cast<unsigned>(size));
        FastCopyBytes(dst.Data(), src.Data(), size);
        EXPECT_EQ(src.Pixels(), dst.Pixels()) << size << " " << srcOffset << " " << dstOffset;
        EXPECT_TRUE(dst.OnlyRowsWritten()) << size << " " << srcOffset << " " << dstOffset;
      }
    }
  }
}

struct PlaneCopyCase {
  // Pitches are in bytes, and a negative one makes a bottom-up picture.
  int w, h, srcPitch, dstPitch;
};

TEST_P(CopyTest, BlitI420ToI420CopiesEveryPlane) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  const PlaneCopyCase cases[] = {{16, 8, 16, 16},  {64, 6, 64, 64}, {6, 4, 8, 12},      {32, 5, 32, 48},
                                 {32, 5, -48, 32}, {8, 3, 16, -16}, {128, 4, 144, 128}, {2, 2, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.srcPitch) + " " +
                 std::to_string(c.dstPitch));
    // Rows are compared over the shorter pitch, not the width: width 6 with pitches 8 and 12 must
    // copy 8 bytes, padding included.
    const int bytes = std::min(std::abs(c.srcPitch), std::abs(c.dstPitch));
    // Only when the width equals both signed pitches are the planes contiguous enough to be copied
    // whole. A 32x5 picture with pitches 32 and 48 goes row by row and has 3 chroma rows.
    const bool oneBlock = c.w == c.srcPitch && c.w == c.dstPitch;
    // Chroma rows: ceil(h / 2) row by row; the whole-plane copy takes pitch x (h / 2) / 2 bytes.
    const int chromaRows = oneBlock ? c.h / 2 : (c.h + 1) / 2;
    // Halving the signed pitch keeps the chroma planes bottom-up whenever the luma plane is.
    TestImage sy(bytes, c.h, c.srcPitch), su(bytes / 2, chromaRows, c.srcPitch / 2),
        sv(bytes / 2, chromaRows, c.srcPitch / 2);
    TestImage dy(bytes, c.h, c.dstPitch), du(bytes / 2, chromaRows, c.dstPitch / 2),
        dv(bytes / 2, chromaRows, c.dstPitch / 2);
    // Different seeds give the planes different contents, so a swap of U and V would show.
    sy.FillRandom(1);
    su.FillRandom(2);
    sv.FillRandom(3);
    ASSERT_TRUE(BlitI420ToI420(c.w, c.h, dy.Data(), du.Data(), dv.Data(), c.dstPitch, sy.Data(), su.Data(), sv.Data(),
                               c.srcPitch));
    EXPECT_EQ(sy.Pixels(), dy.Pixels());
    EXPECT_EQ(su.Pixels(), du.Pixels());
    EXPECT_EQ(sv.Pixels(), dv.Pixels());
    EXPECT_TRUE(dy.OnlyRowsWritten() && du.OnlyRowsWritten() && dv.OnlyRowsWritten());
  }
  std::vector<uint8_t> plane(64);
  // An odd width is refused even though the pitch of 8 has room for it.
  EXPECT_FALSE(
      BlitI420ToI420(7, 2, plane.data(), plane.data(), plane.data(), 8, plane.data(), plane.data(), plane.data(), 8));
}

TEST_P(CopyTest, BlitYuy2ToYuy2CopiesRows) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  const PlaneCopyCase cases[] = {{32, 4, 32, 32}, {8, 3, 16, 16}, {8, 5, 16, 24}, {40, 4, -80, 96}, {4, 2, 12, -8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " " + std::to_string(c.srcPitch) + " " + std::to_string(c.dstPitch));
    // The shorter pitch again sets the bytes per row: pitches 12 and -8 give 8.
    const int bytes = std::min(std::abs(c.srcPitch), std::abs(c.dstPitch));
    TestImage src(bytes, c.h, c.srcPitch), dst(bytes, c.h, c.dstPitch);
    src.FillRandom(9);
    ASSERT_TRUE(BlitYuy2ToYuy2(c.w, c.h, dst.Data(), c.dstPitch, src.Data(), c.srcPitch));
    EXPECT_EQ(src.Pixels(), dst.Pixels());
    EXPECT_TRUE(dst.OnlyRowsWritten());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CopyTest, ::testing::ValuesIn(AllCodePaths()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RGB to RGB ----

uint32_t ReadPixel(const uint8_t* p, int bpp) {
  // Bytes are joined low byte first, so B, G, R in memory become 0x00RRGGBB. Each depth reads just
  // its own bytes, which keeps the last pixel of a row inside the picture.
  switch (bpp) {
    case 16:
      return p[0] | (p[1] << 8);
    case 24:
      return p[0] | (p[1] << 8) | (p[2] << 16);
    default:
      // Without the cast, a fourth byte of 0x80 or more would be shifted into the sign bit of an
      // int.
      return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
}

// The expected destination pixel, as bytes B, G, R (and the fourth byte) or a 5-6-5 word.
uint32_t ConvertPixel(uint32_t s, int srcBpp, int dstBpp) {
  // An equal depth is a plain copy, so the fourth byte of a 32-bit pixel survives; a conversion to
  // 32 bits leaves it zero.
  if (srcBpp == dstBpp) return s;
  int b, g, r;
  if (srcBpp == 16) {
    b = (s & 0x1F) << 3;
    g = ((s >> 5) & 0x3F) << 2;
    r = ((s >> 11) & 0x1F) << 3;
  } else {
    b = s & 0xFF;
    g = (s >> 8) & 0xFF;
    r = (s >> 16) & 0xFF;
  }
  // Narrowing drops the low bits without rounding: blue 15 becomes 1, not 2.
  if (dstBpp == 16) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  return b | (g << 8) | (r << 16);
}

TEST(BlitRgbToRgb, ConvertsEverySupportedPair) {
  const int depths[] = {16, 24, 32};
  struct Layout {
    // Padding is in bytes and is added to the tight row size to form the pitch.
    int w, h, srcPad, dstPad;
    bool flipDst;
  } const layouts[] = {
      {1, 1, 0, 0, false}, {5, 3, 0, 0, false}, {8, 4, 4, 12, true}, {33, 7, 2, 0, false}, {64, 2, 0, 0, true}};
  for (int srcBpp : depths) {
    for (int dstBpp : depths) {
      for (const Layout& l : layouts) {
        SCOPED_TRACE(std::to_string(srcBpp) + " -> " + std::to_string(dstBpp) + " " + std::to_string(l.w) + "x" +
                     std::to_string(l.h));
        const int srcBytes = l.w * srcBpp / 8, dstBytes = l.w * dstBpp / 8;
        TestImage src(srcBytes, l.h, srcBytes + l.srcPad);
        // A flipped destination has its row 0 last in memory and a negative pitch.
        TestImage dst(dstBytes, l.h, (l.flipDst ? -1 : 1) * (dstBytes + l.dstPad));
        src.FillRandom(srcBpp + l.w);
        ASSERT_TRUE(BlitRgbToRgb(l.w, l.h, dst.Data(), dst.Pitch(), dstBpp, src.Data(), src.Pitch(), srcBpp));
        for (int r = 0; r < l.h; ++r) {
          for (int x = 0; x < l.w; ++x) {
            // Multiplying before dividing gives the byte offset: pixel 3 at 24 bits starts at byte
            // 9.
            const uint32_t expected = ConvertPixel(ReadPixel(src.Row(r) + x * srcBpp / 8, srcBpp), srcBpp, dstBpp);
            ASSERT_EQ(expected, ReadPixel(dst.Row(r) + x * dstBpp / 8, dstBpp)) << "row " << r << " pixel " << x;
          }
        }
        EXPECT_TRUE(dst.OnlyRowsWritten());
      }
    }
  }
}

TEST(BlitRgbToRgb, Rgb565WhiteWidensWithLowBitsZero) {
  const uint8_t white[] = {0xFF, 0xFF};
  uint8_t out[4] = {1, 1, 1, 1};
  ASSERT_TRUE(BlitRgbToRgb(1, 1, out, 3, 24, white, 2, 16));
  EXPECT_EQ(0xF8, out[0]);
  EXPECT_EQ(0xFC, out[1]);
  EXPECT_EQ(0xF8, out[2]);
  // The destination holds one three-byte pixel, so the fourth byte must keep its old value.
  EXPECT_EQ(1, out[3]);
}

TEST(BlitRgbToRgb, RefusesOtherPairsAndSizes) {
  std::vector<uint8_t> src(64, 7), dst(64, 0);
  // Each pair is source depth, then destination depth; the call below takes them in the opposite
  // order.
  const int refused[][2] = {{8, 16}, {16, 8}, {15, 16}, {32, 15}, {0, 0}, {12, 12}};
  for (const auto& pair : refused) {
    EXPECT_FALSE(BlitRgbToRgb(2, 2, dst.data(), 8, pair[1], src.data(), 8, pair[0])) << pair[0] << " " << pair[1];
  }
  EXPECT_FALSE(BlitRgbToRgb(0, 2, dst.data(), 8, 32, src.data(), 8, 32));
  EXPECT_FALSE(BlitRgbToRgb(2, -1, dst.data(), 8, 32, src.data(), 8, 32));
  // Covers the refused calls above together: none of them may have touched the destination.
  EXPECT_EQ(std::vector<uint8_t>(64, 0), dst);
}

}  // namespace
}  // namespace blit_test
