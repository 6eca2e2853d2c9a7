/*
 * Runs the frame blits on generated pictures and compares the output with per-pixel reference
 * conversions built on the formulas in yuv_reference.h. The parameterised suites repeat for each
 * entry of AllCodePaths: a ScopedCodePath is set first, an unsupported one skips, and the path's
 * flags then tell which form to expect. I420 to RGB may differ by kSimdLevels where SIMD rows are
 * used; the other reference comparisons are exact. Refused calls must return false and leave the
 * sentinel bytes in the destination. The YuvColours tests force no path and use fixed colours.
 */
#include <gtest/gtest.h>

#include <vector>

#include "blit_test_support.h"
#include <dsutil/frame_blit.h>
#include "yuv_reference.h"

namespace blit_test {
namespace {

// A planar 4:2:0 source with its chroma planes at half the luma pitch.
struct I420Source {
  TestImage y, u, v;
  I420Source(int w, int h, int pitch, int misalign)
      : y(w, h, pitch, misalign),
        u(w / 2, (h + 1) / 2, pitch / 2, misalign),
        v(w / 2, (h + 1) / 2, pitch / 2, misalign) {
    // Each plane has its own seed so that a blit reading u in place of v, or the wrong plane
    // altogether, shows up as a difference.
    y.FillRandom(1);
    u.FillRandom(2);
    v.FillRandom(3);
  }
};

struct PictureCase {
  int w, h;
  int srcPad;    // added to the tight source pitch
  int dstPad;    // added to the tight destination pitch
  bool flipSrc;  // negative source pitch
  bool flipDst;  // negative destination pitch
  int misalign;  // offset of every row 0 from a 16-byte boundary
};

std::string Describe(const PictureCase& c) {
  return std::to_string(c.w) + "x" + std::to_string(c.h) + " srcPad " + std::to_string(c.srcPad) + " dstPad " +
         std::to_string(c.dstPad) + (c.flipSrc ? " srcFlip" : "") + (c.flipDst ? " dstFlip" : "") + " misalign " +
         std::to_string(c.misalign);
}

// Sizes, pitches and alignments shared by the YUV blits; odd widths and
// heights where a blit takes them.
const PictureCase kPictures[] = {
    {2, 2, 0, 0, false, false, 0},   {6, 4, 0, 0, false, false, 0},   {8, 2, 0, 0, false, false, 0},
    {8, 6, 8, 4, false, true, 0},    {16, 4, 0, 0, false, false, 0},  {16, 6, 16, 16, true, false, 0},
    {30, 10, 2, 6, false, true, 0},  {32, 4, 0, 0, false, false, 0},  {32, 8, 32, 0, false, false, 0},
    {40, 6, 8, 16, false, false, 0}, {48, 12, 16, 0, true, true, 0},  {64, 2, 0, 0, false, false, 4},
    {64, 10, 0, 0, false, false, 0}, {72, 8, 24, 8, false, false, 8}, {96, 12, 0, 32, false, false, 0},
    {24, 14, 0, 0, false, false, 2},
};

// The pad widens the pitch before the sign is applied: a tight 32 with pad 4 becomes 36, or -36
// when flipped.
int SignedPitch(int tight, int pad, bool flip) {
  return flip ? -(tight + pad) : tight + pad;
}

// ---- I420 -> RGB ----

// The formula for every pixel; the SIMD paths write their green into the fourth byte of RGB32.
std::vector<uint8_t> ReferenceI420ToRgb(const I420Source& src, int w, int h, int bpp, bool simd) {
  const int bytes = bpp / 8;
  std::vector<uint8_t> out(static_cast<size_t>(w) * bytes * h);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      // One chroma sample covers a 2x2 block, so row 3, pixel 5 reads chroma row 1, sample 2.
      const int yv = src.y.Row(r)[x], uv = src.u.Row(r / 2)[x / 2], vv = src.v.Row(r / 2)[x / 2];
      uint8_t* p = &out[(static_cast<size_t>(r) * w + x) * bytes];
      if (bpp == 16) {
        const uint16_t px = TableForm16(yv, uv, vv);
        // RGB16 pixels are stored low byte first, so the comparison can stay bytewise.
        p[0] = static_cast<uint8_t>(px);
        p[1] = static_cast<uint8_t>(px >> 8);
        continue;
      }
      const Bgr c = TableForm(yv, uv, vv);
      p[0] = static_cast<uint8_t>(c.b);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.r);
      if (bytes == 4) p[3] = static_cast<uint8_t>(simd ? c.g : 0);
    }
  }
  return out;
}

// Whether a blit of this width and depth takes the SIMD rows on this path.
bool TakesSimdRows(unsigned flags, int w, int bpp) {
  // RGB16 has table rows only, and the SIMD rows need a width that is a multiple of 8: width 30
  // stays on the table form even with MMX, width 32 does not.
  return bpp != 16 && w % 8 == 0 && PathHas(flags, CCpuFeatures::MMX);
}

class BlitI420ToRgbTest : public ::testing::TestWithParam<CodePath> {};

TEST_P(BlitI420ToRgbTest, MatchesReferenceForEverySize) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  for (const PictureCase& c : kPictures) {
    for (int bpp : {16, 24, 32}) {
      SCOPED_TRACE(Describe(c) + " bpp " + std::to_string(bpp));
      // The mask keeps the luma pitch even, so that half of it is an exact chroma pitch.
      I420Source src(c.w, c.h, SignedPitch(c.w, c.srcPad & ~1, c.flipSrc), c.misalign);
      const int rowBytes = c.w * bpp / 8;
      TestImage dst(rowBytes, c.h, SignedPitch(rowBytes, c.dstPad, c.flipDst), c.misalign);
      // Only the luma pitch is passed; the blit has to step u and v by half of it, which is the
      // layout I420Source builds.
      ASSERT_TRUE(BlitI420ToRgb(c.w, c.h, dst.Data(), dst.Pitch(), bpp, src.y.Data(), src.u.Data(), src.v.Data(),
                                src.y.Pitch()));
      const bool simd = TakesSimdRows(GetParam().flags, c.w, bpp);
      // Table rows must match exactly, while SIMD rows get the tolerance. The reference also needs
      // the flag, because the fourth byte of RGB32 differs between the forms.
      EXPECT_EQ("", FirstDifference(ReferenceI420ToRgb(src, c.w, c.h, bpp, simd), dst.Pixels(), rowBytes,
                                    simd ? kSimdLevels : 0));
      EXPECT_TRUE(dst.OnlyRowsWritten());
    }
  }
}

// Every combination of the edges of the legal and the full ranges, one 2x2
// block each: bright saturated colours are where 16-bit sums overflow.
TEST_P(BlitI420ToRgbTest, ExtremeColoursFollowTheFormula) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  const uint8_t levels[] = {0, 1, 16, 128, 235, 240, 254, 255};
  // Three components with 8 levels each give 512 blocks. The resulting width of 1024 is a multiple
  // of 8, so 24 and 32 bits take the SIMD rows when the path has MMX.
  const int blocks = 8 * 8 * 8, w = 2 * blocks;
  I420Source src(w, 2, w, 0);
  for (int b = 0; b < blocks; ++b) {
    // The block number is read as three octal digits, u then v then y. Block 83 is 1, 2, 3 in
    // octal, so u = 1, v = 16 and y = 128.
    src.u.Row(0)[b] = levels[b / 64];
    src.v.Row(0)[b] = levels[b / 8 % 8];
    // All four luma samples of the block are equal, so each colour is tried in both rows and in
    // both pixels of a pair.
    for (int r = 0; r < 2; ++r) src.y.Row(r)[2 * b] = src.y.Row(r)[2 * b + 1] = levels[b % 8];
  }
  for (int bpp : {16, 24, 32}) {
    SCOPED_TRACE("bpp " + std::to_string(bpp));
    const int rowBytes = w * bpp / 8;
    TestImage dst(rowBytes, 2, rowBytes);
    ASSERT_TRUE(
        BlitI420ToRgb(w, 2, dst.Data(), dst.Pitch(), bpp, src.y.Data(), src.u.Data(), src.v.Data(), src.y.Pitch()));
    const bool simd = TakesSimdRows(GetParam().flags, w, bpp);
    EXPECT_EQ("", FirstDifference(ReferenceI420ToRgb(src, w, 2, bpp, simd), dst.Pixels(), rowBytes,
                                  simd ? kSimdLevels : 0));
  }
}

TEST_P(BlitI420ToRgbTest, RefusesBadSizesAndDepths) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  I420Source src(8, 8, 8, 0);
  TestImage dst(32, 8, 32);
  struct {
    // Each entry breaks a single rule: odd, zero or negative width or height, or a depth other
    // than 16, 24 and 32.
    int w, h, bpp;
  } const refused[] = {{7, 8, 32}, {8, 7, 32}, {0, 8, 32}, {8, 0, 32}, {-8, 8, 32}, {8, -2, 32}, {8, 8, 8}, {8, 8, 15}};
  for (const auto& r : refused) {
    EXPECT_FALSE(BlitI420ToRgb(r.w, r.h, dst.Data(), 32, r.bpp, src.y.Data(), src.u.Data(), src.v.Data(), 8))
        << r.w << "x" << r.h << " bpp " << r.bpp;
  }
  EXPECT_TRUE(dst.OnlyRowsWritten());
  // The refusal has to come before the first write, since even one converted pixel would replace
  // sentinel bytes.
  EXPECT_EQ(std::vector<uint8_t>(32 * 8, TestImage::kSentinel), dst.Pixels());
}

INSTANTIATE_TEST_SUITE_P(Paths, BlitI420ToRgbTest, ::testing::ValuesIn(AllCodePaths()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- I420 -> YUY2 ----

// Chroma row (or the pair of rows to average) for each output row.
struct ChromaChoice {
  int first, second;  // second < 0: no average
};

ChromaChoice ChooseChroma(int row, int h, bool interlaced) {
  if (!interlaced) {
    // Even rows lie on their chroma row and copy it; odd rows average it with the next one. With h
    // = 6, row 3 gives {1, 2}, while row 5 has no following chroma row and gives {2, -1}.
    const int k = row / 2, pairs = h / 2;
    if (row % 2 == 0 || k + 1 == pairs) return {k, -1};
    return {k, k + 1};
  }
  // Interlaced rows go in groups of four that hold two chroma rows, one per field. An even height
  // that is not a multiple of 4 leaves two rows over, and both copy the last chroma row: with h =
  // 6, rows 4 and 5 use row 2.
  const int groups = h / 4;
  if (row >= groups * 4) return {h / 2 - 1, -1};
  // Row parity selects the field. The first two rows of a group copy their field's chroma; the
  // last two average it with the same field's row in the next group, two rows on. With h = 12, row
  // 5 gives {3, -1}, row 7 gives {3, 5}, and row 11 in the last group gives {5, -1}.
  const int g = row / 4, c = 2 * g + (row % 2);
  if (row % 4 < 2 || g + 1 == groups) return {c, -1};
  return {c, c + 2};
}

// Averages of two chroma rows round up in every form.
std::vector<uint8_t> ReferenceI420ToYuy2(const I420Source& src, int w, int h, bool interlaced) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * 2 * h);
  for (int r = 0; r < h; ++r) {
    const ChromaChoice ch = ChooseChroma(r, h, interlaced);
    for (int x = 0; x < w; x += 2) {
      int u = src.u.Row(ch.first)[x / 2], v = src.v.Row(ch.first)[x / 2];
      if (ch.second >= 0) {
        // The added 1 makes halves go up: 3 and 4 give 4. A truncating average would give 3 and
        // fail the exact comparison.
        u = (u + src.u.Row(ch.second)[x / 2] + 1) >> 1;
        v = (v + src.v.Row(ch.second)[x / 2] + 1) >> 1;
      }
      uint8_t* p = &out[(static_cast<size_t>(r) * w + x) * 2];
      // YUY2 stores a pair of pixels as Y, U, Y, V, so x advances by two and each step writes four
      // bytes.
      p[0] = src.y.Row(r)[x];
      p[1] = static_cast<uint8_t>(u);
      p[2] = src.y.Row(r)[x + 1];
      p[3] = static_cast<uint8_t>(v);
    }
  }
  return out;
}

class BlitI420ToYuy2Test : public ::testing::TestWithParam<CodePath> {};

TEST_P(BlitI420ToYuy2Test, MatchesReferenceForEverySize) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  for (const PictureCase& c : kPictures) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(Describe(c) + (interlaced ? " interlaced" : " progressive"));
      const int srcPitch = SignedPitch(c.w, c.srcPad & ~1, c.flipSrc);
      I420Source src(c.w, c.h, srcPitch, c.misalign);
      TestImage dst(c.w * 2, c.h, SignedPitch(c.w * 2, c.dstPad, c.flipDst), c.misalign);
      ASSERT_TRUE(BlitI420ToYuy2(c.w, c.h, dst.Data(), dst.Pitch(), src.y.Data(), src.u.Data(), src.v.Data(), srcPitch,
                                 interlaced));
      // No tolerance is passed: packing only copies bytes or averages them with a fixed rounding,
      // so each path must agree exactly.
      EXPECT_EQ("", FirstDifference(ReferenceI420ToYuy2(src, c.w, c.h, interlaced), dst.Pixels(), c.w * 2));
      EXPECT_TRUE(dst.OnlyRowsWritten());
    }
  }
}

TEST_P(BlitI420ToYuy2Test, ZeroSourcePitchMeansWidth) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  // Width 34 is a multiple of neither 16 nor 32, so the default pitch is also tried where a row
  // does not divide into whole SIMD blocks.
  for (int w : {16, 32, 34}) {
    I420Source src(w, 6, w, 0);
    TestImage dst(w * 2, 6, w * 2);
    // The planes really are w bytes apart, but the call passes 0; the blit has to substitute the
    // width before it derives the chroma pitch.
    ASSERT_TRUE(BlitI420ToYuy2(w, 6, dst.Data(), dst.Pitch(), src.y.Data(), src.u.Data(), src.v.Data(), 0, false));
    EXPECT_EQ("", FirstDifference(ReferenceI420ToYuy2(src, w, 6, false), dst.Pixels(), w * 2)) << w;
  }
}

// Where the renderer's buffer lies decides the form, never the bytes.
TEST_P(BlitI420ToYuy2Test, EveryDestinationAlignmentGivesThePlainFormsBytes) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  const int w = 64, h = 12;
  I420Source src(w, h, w, 0);
  for (bool interlaced : {false, true}) {
    std::vector<uint8_t> plain;
    {
      // The first code path supplies the bytes to compare with. The inner block limits this
      // override to one blit, so that the loop below runs on the path under test again.
      ScopedCodePath plainPath(AllCodePaths().front());
      TestImage dst(w * 2, h, w * 2);
      ASSERT_TRUE(BlitI420ToYuy2(w, h, dst.Data(), dst.Pitch(), src.y.Data(), src.u.Data(), src.v.Data(), w,
                                 interlaced));
      plain = dst.Pixels();
    }
    // Rows are 128 bytes apart, a multiple of 16, so the chosen offset holds for every row and not
    // just for row 0.
    for (int misalign : {0, 4, 8, 12}) {
      TestImage dst(w * 2, h, w * 2, misalign);
      ASSERT_TRUE(BlitI420ToYuy2(w, h, dst.Data(), dst.Pitch(), src.y.Data(), src.u.Data(), src.v.Data(), w,
                                 interlaced));
      EXPECT_EQ("", FirstDifference(plain, dst.Pixels(), w * 2)) << "misalign " << misalign << " interlaced "
                                                                 << interlaced;
    }
  }
}

TEST_P(BlitI420ToYuy2Test, RefusesOddOrEmptySizes) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  I420Source src(8, 8, 8, 0);
  TestImage dst(16, 8, 16);
  // The first element is spelled as a pair so that the list's type can be deduced; the others
  // convert to it.
  for (auto [w, h] : {std::pair{7, 8}, {8, 5}, {0, 8}, {8, 0}, {-8, 8}}) {
    EXPECT_FALSE(BlitI420ToYuy2(w, h, dst.Data(), 16, src.y.Data(), src.u.Data(), src.v.Data(), 8, false))
        << w << "x" << h;
  }
  EXPECT_TRUE(dst.OnlyRowsWritten());
  EXPECT_EQ(std::vector<uint8_t>(16 * 8, TestImage::kSentinel), dst.Pixels());
}

INSTANTIATE_TEST_SUITE_P(Paths, BlitI420ToYuy2Test, ::testing::ValuesIn(AllCodePaths()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- YUY2 -> RGB ----

std::vector<uint8_t> ReferenceYuy2ToRgb(const TestImage& src, int w, int h, int bpp) {
  const int bytes = bpp / 8;
  std::vector<uint8_t> out(static_cast<size_t>(w) * bytes * h);
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = src.Row(r);
    for (int x = 0; x < w; ++x) {
      // The last pair has no successor and is its own neighbour, which turns the odd-pixel sum
      // below into the plain doubled offset.
      const int pair = x / 2, next = pair + 1 < w / 2 ? pair + 1 : pair;
      const int u = s[4 * pair + 1], v = s[4 * pair + 3];
      // Offsets stay doubled so that the mean of two samples loses no half. For u = 60 followed by
      // 100 an odd pixel gets 60 + 100 - 256 = -96, twice the mean offset of -48.
      const int cu = x % 2 ? u + s[4 * next + 1] - 256 : 2 * (u - 128);
      const int cv = x % 2 ? v + s[4 * next + 3] - 256 : 2 * (v - 128);
      const Bgr c = Yuy2Form(s[2 * x], cu, cv);
      uint8_t* p = &out[(static_cast<size_t>(r) * w + x) * bytes];
      p[0] = static_cast<uint8_t>(c.b);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.r);
      // This converter fills the fourth byte with 0xFF, unlike the I420 ones, which leave 0 or
      // green there.
      if (bytes == 4) p[3] = 0xFF;
    }
  }
  return out;
}

class BlitYuy2ToRgbTest : public ::testing::TestWithParam<CodePath> {};

TEST_P(BlitYuy2ToRgbTest, MatchesReferenceForEverySize) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  const bool mmx = PathHas(GetParam().flags, CCpuFeatures::MMX);
  // This conversion has a separate list because it works row by row and accepts odd heights, down
  // to a single row; widths stay even, as a YUY2 pair cannot be split.
  const PictureCase sizes[] = {{2, 1, 0, 0, false, false, 0},  {4, 3, 0, 4, false, true, 0},
                               {6, 2, 4, 0, true, false, 1},   {8, 5, 0, 0, false, false, 0},
                               {10, 4, 6, 2, false, false, 0}, {16, 7, 0, 0, true, true, 3},
                               {30, 3, 2, 0, false, false, 0}, {64, 9, 16, 8, false, true, 0}};
  for (const PictureCase& c : sizes) {
    for (int bpp : {24, 32}) {
      SCOPED_TRACE(Describe(c) + " bpp " + std::to_string(bpp));
      TestImage src(c.w * 2, c.h, SignedPitch(c.w * 2, c.srcPad, c.flipSrc), c.misalign);
      src.FillRandom(7);
      const int rowBytes = c.w * bpp / 8;
      TestImage dst(rowBytes, c.h, SignedPitch(rowBytes, c.dstPad, c.flipDst), c.misalign);
      const bool done = BlitYuy2ToRgb(c.w, c.h, dst.Data(), dst.Pitch(), bpp, src.Data(), src.Pitch());
      // There is no table form to fall back on: without MMX the blit must return false, and the
      // check after it then covers an untouched destination.
      EXPECT_EQ(mmx, done);
      if (done) {
        EXPECT_EQ("", FirstDifference(ReferenceYuy2ToRgb(src, c.w, c.h, bpp), dst.Pixels(), rowBytes));
      }
      EXPECT_TRUE(dst.OnlyRowsWritten());
    }
  }
}

TEST_P(BlitYuy2ToRgbTest, RefusesOtherDepthsAndSizes) {
  ScopedCodePath path(GetParam());
  SKIP_UNLESS_SUPPORTED(path);
  TestImage src(16, 2, 16);
  TestImage dst(32, 2, 32);
  // RGB16 is refused here although the I420 blit accepts it.
  for (int bpp : {8, 15, 16}) EXPECT_FALSE(BlitYuy2ToRgb(8, 2, dst.Data(), 32, bpp, src.Data(), 16)) << bpp;
  for (int w : {0, -8, 7}) EXPECT_FALSE(BlitYuy2ToRgb(w, 2, dst.Data(), 32, 32, src.Data(), 16)) << w;
  EXPECT_FALSE(BlitYuy2ToRgb(8, 0, dst.Data(), 32, 32, src.Data(), 16));
  EXPECT_EQ(std::vector<uint8_t>(32 * 2, TestImage::kSentinel), dst.Pixels());
}

INSTANTIATE_TEST_SUITE_P(Paths, BlitYuy2ToRgbTest, ::testing::ValuesIn(AllCodePaths()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Known colours through the public blits ----

struct KnownColour {
  const char* name;
  uint8_t y, u, v;
  // The table and SIMD results are listed separately, because the SIMD factors are coarser: white
  // reaches 255 in one form and 253 in the other.
  int tableB, tableG, tableR;
  int simdB, simdG, simdR;
};

TEST(YuvColours, KnownValuesInTableAndSimdForms) {
  const KnownColour colours[] = {
      {"black", 16, 128, 128, 0, 0, 0, 0, 0, 0},
      {"white", 235, 128, 128, 255, 255, 255, 253, 253, 253},
      {"red", 81, 90, 240, 0, 0, 255, 0, 0, 253},
  };
  for (const KnownColour& c : colours) {
    // Width 6 takes the table form on every processor, width 8 the SIMD form with MMX.
    for (int w : {6, 8}) {
      // Two rows need w * 2 luma samples but just one chroma row of w / 2, and the output takes
      // four bytes per pixel.
      std::vector<uint8_t> y(w * 2, c.y), u(w / 2, c.u), v(w / 2, c.v), out(w * 2 * 4);
      ASSERT_TRUE(BlitI420ToRgb(w, 2, out.data(), w * 4, 32, y.data(), u.data(), v.data(), w));
      // No path is forced here, so the expected form follows from the flags currently in effect.
      const bool simd = w == 8 && PathHas(g_CpuFeatures.GetFlags(), CCpuFeatures::MMX);
      const int b = simd ? c.simdB : c.tableB, g = simd ? c.simdG : c.tableG, r = simd ? c.simdR : c.tableR;
      for (int p = 0; p < w * 2; ++p) {
        ASSERT_EQ(b, out[4 * p]) << c.name << " w " << w;
        ASSERT_EQ(g, out[4 * p + 1]) << c.name << " w " << w;
        ASSERT_EQ(r, out[4 * p + 2]) << c.name << " w " << w;
      }
    }
  }
}

TEST(YuvColours, WhiteInRgb16KeepsGreenLowBitClear) {
  std::vector<uint8_t> y(16, 255), u(4, 128), v(4, 128), out(32);
  ASSERT_TRUE(BlitI420ToRgb(8, 2, out.data(), 16, 16, y.data(), u.data(), v.data(), 8));
  // Each channel clamps to 255 and keeps 31 after the shift by 3. 31 << 11, 31 << 6 and 31 combine
  // to 0xFFDF; the clear bit is 0x20, the lowest of green's six.
  for (int p = 0; p < 16; ++p) EXPECT_EQ(0xFFDF, out[2 * p] | (out[2 * p + 1] << 8));
}

TEST(YuvColours, Yuy2WhiteAndBlackAndMeanChroma) {
  // Black, white, then chroma that changes from pair to pair.
  const uint8_t row[] = {16, 128, 16, 128, 235, 128, 235, 128, 128, 60, 128, 200, 128, 100, 128, 40};
  uint8_t out[8 * 4];
  ASSERT_TRUE(BlitYuy2ToRgb(8, 1, out, 32, 32, row, 16));
  const uint8_t black[] = {0, 0, 0, 0xFF}, white[] = {255, 255, 255, 0xFF};
  EXPECT_EQ(0, memcmp(out, black, 4));
  EXPECT_EQ(0, memcmp(out + 8, white, 4));
  // Pixel 1 is odd and averages with the white pair, but both pairs have neutral chroma, so it
  // stays black.
  EXPECT_EQ(0, memcmp(out + 4, black, 4));
  // Pixel 5: mean of (60, 200) and (100, 40); pixel 7, the last: its own pair only.
  const Bgr mean = Yuy2Form(128, 60 + 100 - 256, 200 + 40 - 256);
  const Bgr last = Yuy2Form(128, 2 * (100 - 128), 2 * (40 - 128));
  EXPECT_EQ(mean.b, out[5 * 4]);
  EXPECT_EQ(mean.r, out[5 * 4 + 2]);
  EXPECT_EQ(last.b, out[7 * 4]);
  EXPECT_EQ(last.r, out[7 * 4 + 2]);
  // Pixels 4 and 5 have the same luma. Pixel 4 uses its own chroma and its blue clamps to 0, while
  // the mean gives pixel 5 a blue of 34; repeating one chroma value for the pair would make them
  // equal.
  EXPECT_NE(out[5 * 4], out[4 * 4]);
}

}  // namespace
}  // namespace blit_test
