// The skin renderer and the paint buffer on memory canvases whose pixels the tests read back.
#include <gtest/gtest.h>
#include <skin/mem_dc.h>
#include <skin/orva_renderer.h>

namespace {

// A 24-bit memory canvas filled with one colour.
class Canvas {
 public:
  // The DIB section gives direct access to its memory: the helper fills in stride_ and bits_,
  // which At() later reads. The bitmap that was in the DC before is kept in old_, because GDI does
  // not delete a bitmap while it is selected, so the destructor has to put the old one back first.
  Canvas(int w, int h, COLORREF fill) : w_(w), h_(h) {
    dc_.CreateCompatibleDC(nullptr);
    bitmap_ = CreateDibSectionBitmap(dc_.m_hDC, w, h, 24, &stride_, &bits_);
    old_ = ::SelectObject(dc_.m_hDC, bitmap_);
    RECT all = {0, 0, w, h};
    dc_.FillSolidRect(&all, fill);
  }
  ~Canvas() {
    ::SelectObject(dc_.m_hDC, old_);
    ::DeleteObject(bitmap_);
  }
  CDC* dc() { return &dc_; }
  // Hands the bitmap to the caller, who must delete it. A 1 x 1 bitmap takes its place, so the
  // destructor still has a bitmap of its own to deselect and delete.
  HBITMAP Detach() {
    ::SelectObject(dc_.m_hDC, old_);
    HBITMAP b = bitmap_;
    bitmap_ = ::CreateCompatibleBitmap(dc_.m_hDC, 1, 1);
    old_ = ::SelectObject(dc_.m_hDC, bitmap_);
    return b;
  }
  void Fill(const RECT& r, COLORREF c) { dc_.FillSolidRect(&r, c); }
  COLORREF At(int x, int y) {
    ::GdiFlush();
    // Rows are stored bottom-up, so y = 0 is the last one in memory: on a canvas 8 high, At(x, 3)
    // reads row 4. GDI may batch its drawing, hence the flush before touching the memory. The
    // three bytes lie in the order blue, green, red and are swapped for RGB().
    const BYTE* p = bits_ + static_cast<size_t>(h_ - 1 - y) * stride_ + x * 3;
    return RGB(p[2], p[1], p[0]);
  }

 private:
  CDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  int w_, h_, stride_ = 0;
  BYTE* bits_ = nullptr;
};

// A skin bitmap: the left half magenta (the key), the right half red.
HBITMAP KeyedFace(int w, int h) {
  Canvas face(w, h, kSkinColorKey);
  // With w = 8 the columns 0 to 3 keep the key colour and 4 to 7 become red.
  face.Fill({w / 2, 0, w, h}, RGB(255, 0, 0));
  return face.Detach();
}

HBITMAP SolidFace(int w, int h, COLORREF c) {
  Canvas face(w, h, c);
  return face.Detach();
}

const COLORREF kBlue = RGB(0, 0, 255);

// Runs the same face through both keyed paths and expects the same pixels from each, so the two
// cannot drift apart unnoticed.
TEST(OrvaRenderer, KeyedTransfersLeaveTheTargetWhereTheSkinIsMagenta) {
  HBITMAP face = KeyedFace(8, 4);
  for (bool masked : {true, false}) {
    Canvas target(16, 8, kBlue);
    COrvaRenderer renderer;
    ASSERT_TRUE(renderer.BeginDraw(target.dc(), 16, 8));
    renderer.SelectBitmap(face);
    // The destination is as large as the face, so face column 0 lands on x = 2. The magenta half
    // covers x = 2 to 5 and the red half 6 to 9, which is why 3, 8 and 11 are probed below.
    RECT dst = {2, 2, 10, 6};
    if (masked) {
      renderer.DrawBitmap(0, 0, &dst, kSkinColorKey);
    } else {
      EXPECT_TRUE(renderer.DrawKeyed(0, 0, &dst, kSkinColorKey));
    }
    renderer.EndDraw();
    SCOPED_TRACE(masked ? "DrawBitmap" : "DrawKeyed");
    EXPECT_EQ(target.At(3, 3), kBlue);          // magenta part of the face
    EXPECT_EQ(target.At(8, 3), RGB(255, 0, 0));  // red part
    EXPECT_EQ(target.At(11, 3), kBlue);         // outside
  }
  ::DeleteObject(face);
}

TEST(OrvaRenderer, OpaqueCopyWithoutKey) {
  HBITMAP face = KeyedFace(8, 4);
  Canvas target(16, 8, kBlue);
  COrvaRenderer renderer;
  ASSERT_TRUE(renderer.BeginDraw(target.dc(), 16, 8));
  renderer.SelectBitmap(face);
  RECT dst = {0, 0, 8, 4};
  // With no key argument magenta is a colour like the rest and must arrive in the target.
  renderer.DrawBitmap(0, 0, &dst);
  renderer.EndDraw();
  EXPECT_EQ(target.At(1, 1), kSkinColorKey);
  ::DeleteObject(face);
}

TEST(OrvaRenderer, DrawKeyedOffsetMovesTheFaceDiagonally) {
  HBITMAP face = SolidFace(2, 2, RGB(0, 255, 0));
  // The offset is added to both the left and the top of the destination: 4 + 1 starts the face at
  // (5, 5), 4 - 1 at (3, 3). The 2 x 2 face then covers two diagonal pixels, and the pixel on
  // either side must still be blue, which checks the size as well as the place.
  const struct {
    int offset;
    int first;  // first covered column and row
  } cases[] = {{0, 4}, {1, 5}, {-1, 3}};
  for (const auto& c : cases) {
    Canvas target(12, 12, kBlue);
    COrvaRenderer renderer;
    ASSERT_TRUE(renderer.BeginDraw(target.dc(), 12, 12));
    renderer.SelectBitmap(face);
    RECT dst = {4, 4, 10, 10};
    EXPECT_TRUE(renderer.DrawKeyed(0, 0, &dst, kSkinColorKey, c.offset));
    renderer.EndDraw();
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(target.At(c.first, c.first), RGB(0, 255, 0));
    EXPECT_EQ(target.At(c.first + 1, c.first + 1), RGB(0, 255, 0));
    EXPECT_EQ(target.At(c.first - 1, c.first - 1), kBlue);
    EXPECT_EQ(target.At(c.first + 2, c.first + 2), kBlue);
  }
  ::DeleteObject(face);
}

TEST(OrvaRenderer, DrawOutsideTheDestinationIsRefused) {
  HBITMAP face = SolidFace(2, 2, RGB(0, 255, 0));
  Canvas target(8, 8, kBlue);
  COrvaRenderer renderer;
  ASSERT_TRUE(renderer.BeginDraw(target.dc(), 8, 8));
  renderer.SelectBitmap(face);
  RECT dst = {0, 0, 4, 4};
  // A start of (5, 5) lies beyond the 4 x 4 destination, so no part of the face is left to draw.
  // Both calls must say so by returning false and leave the target alone.
  EXPECT_FALSE(renderer.DrawKeyed(5, 5, &dst, kSkinColorKey));
  EXPECT_FALSE(renderer.DrawBlended(5, 5, &dst));
  renderer.EndDraw();
  EXPECT_EQ(target.At(0, 0), kBlue);
  ::DeleteObject(face);
}

// Each channel is face * 255 / 256 plus background * 1 / 256, rounded down. White on black gives
// 255 * 255 / 256 = 254, 128 gives 127, and a background of 255 adds less than one, so black on
// white ends at exactly 0.
TEST(OrvaRenderer, BlendDrawsTheFaceAtWeight255Of256) {
  const struct {
    COLORREF face, background, expected;
  } cases[] = {{RGB(255, 255, 255), RGB(0, 0, 0), RGB(254, 254, 254)},
               {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0)},
               {RGB(128, 0, 255), RGB(0, 255, 0), RGB(127, 0, 254)}};
  for (const auto& c : cases) {
    HBITMAP face = SolidFace(3, 3, c.face);
    Canvas target(8, 8, c.background);
    COrvaRenderer renderer;
    ASSERT_TRUE(renderer.BeginDraw(target.dc(), 8, 8));
    renderer.SelectBitmap(face);
    // The destination starts at 2 and the draw is offset by 1, so the 3 x 3 face covers 3 to 5 in
    // both directions.
    RECT dst = {2, 2, 8, 8};
    EXPECT_TRUE(renderer.DrawBlended(1, 1, &dst));
    renderer.EndDraw();
    EXPECT_EQ(target.At(3, 3), c.expected);
    EXPECT_EQ(target.At(5, 5), c.expected);
    EXPECT_EQ(target.At(2, 2), c.background);  // before the face's offset
    EXPECT_EQ(target.At(6, 6), c.background);  // past the face
    ::DeleteObject(face);
  }
}

TEST(OrvaRenderer, NothingIsDrawnOutsideAPaintBracket) {
  HBITMAP face = SolidFace(4, 4, RGB(0, 255, 0));
  Canvas target(8, 8, kBlue);
  COrvaRenderer renderer;
  renderer.SelectBitmap(face);  // before BeginDraw: ignored
  ASSERT_TRUE(renderer.BeginDraw(target.dc(), 8, 8));
  RECT dst = {0, 0, 4, 4};
  // The earlier selection was dropped, so the bracket is open but holds no face, and this draw
  // must change nothing.
  renderer.DrawBitmap(0, 0, &dst);
  renderer.EndDraw();
  EXPECT_EQ(target.At(1, 1), kBlue);
  EXPECT_FALSE(renderer.BeginDraw(nullptr, 8, 8));
  ::DeleteObject(face);
}

// Unlike SelectBitmap, AttachBitmap may come before BeginDraw, which then selects the face itself.
// The inner block ends the renderer's life before the handle is checked, so a deletion in its
// destructor would show too.
TEST(OrvaRenderer, AttachedFaceIsSelectedByBeginDrawAndNeverDeleted) {
  HBITMAP face = SolidFace(4, 4, RGB(0, 255, 0));
  {
    Canvas target(8, 8, kBlue);
    COrvaRenderer renderer;
    EXPECT_FALSE(renderer.AttachBitmap(nullptr));
    EXPECT_TRUE(renderer.AttachBitmap(face));
    ASSERT_TRUE(renderer.BeginDraw(target.dc(), 8, 8));
    RECT dst = {0, 0, 4, 4};
    renderer.DrawBitmap(0, 0, &dst);
    renderer.EndDraw();
    EXPECT_EQ(target.At(1, 1), RGB(0, 255, 0));
  }
  BITMAP info{};
  // GetObjectW returns 0 for a handle that no longer names a bitmap.
  EXPECT_NE(::GetObjectW(face, sizeof(info), &info), 0) << "the renderer deleted a bitmap it does not own";
  ::DeleteObject(face);
}

TEST(OrvaRenderer, CopyBitmapRectCopiesThePart) {
  HBITMAP face = KeyedFace(8, 4);
  COrvaRenderer renderer;
  // Columns 4 to 7 are the red half, so a copy taken from the wrong place would show magenta at
  // (0, 0).
  RECT part = {4, 0, 8, 4};
  HBITMAP copy = renderer.CopyBitmapRect(nullptr, face, &part);
  ASSERT_NE(copy, nullptr);
  BITMAP info{};
  ASSERT_NE(::GetObjectW(copy, sizeof(info), &info), 0);
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmBitsPixel, 24);
  Canvas target(4, 4, kBlue);
  ASSERT_TRUE(renderer.BeginDraw(target.dc(), 4, 4));
  renderer.SelectBitmap(copy);
  RECT dst = {0, 0, 4, 4};
  renderer.DrawBitmap(0, 0, &dst);
  renderer.EndDraw();
  EXPECT_EQ(target.At(0, 0), RGB(255, 0, 0));
  // A depth of 8 bits must be refused with a null handle.
  EXPECT_EQ(CreateDibSectionBitmap(nullptr, 4, 4, 8, nullptr, nullptr), nullptr);
  ::DeleteObject(copy);
  ::DeleteObject(face);
}

TEST(MemDC, BufferReachesTheTargetOnlyAtItsEnd) {
  // Yellow is set as the target's background colour so the two modes can be told apart: where
  // nothing is drawn, the buffer shows the copied blue in one round and yellow in the other.
  for (BOOL copy_background : {TRUE, FALSE}) {
    Canvas target(10, 10, kBlue);
    ::SetBkColor(target.dc()->m_hDC, RGB(255, 255, 0));
    RECT area = {2, 2, 8, 8};
    {
      // The buffer is copied to the target when this object is destroyed, so the inner block
      // decides when the pixels arrive.
      CMemDC buffer(target.dc(), &area, copy_background);
      EXPECT_TRUE(buffer.IsMemoryMode());
      RECT drawn = {4, 4, 6, 6};  // the target's own logical positions
      buffer.FillSolidRect(&drawn, RGB(255, 0, 0));
      EXPECT_EQ(target.At(5, 5), kBlue) << "drawn to the screen before the end of the paint";
    }
    SCOPED_TRACE(copy_background);
    EXPECT_EQ(target.At(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(target.At(3, 3), copy_background ? kBlue : RGB(255, 255, 0));
    EXPECT_EQ(target.At(1, 1), kBlue);  // outside the buffered area
  }
}

}  // namespace
