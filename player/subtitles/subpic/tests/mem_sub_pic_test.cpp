/*
 * Checks the software blending of memory subpictures into frames of several RGB and YUV layouts. A
 * helper draws a subpicture with a pixel function, a second one supplies a frame buffer with a
 * matching description, and AlphaBlt joins the two. Expected YUV values come from the same luma
 * and chroma functions the library offers, so these tests check the blend and the plane layout,
 * not the conversion constants. The top byte of a source pixel is inverted alpha, with 00 opaque
 * and FF transparent.
 */
#include <subtitles/subpic/mem_sub_pic.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A memory subpicture of one target type, cleared, with pixels set by a function of (x, y).
template <typename F>
CComPtr<ISubPic> Drawn(int type, int w, int h, F pixel, RECT* dirty = nullptr) {
    // The allocator is released on return, and the subpicture lives on without it.
    CComPtr<ISubPicAllocator> alloc = new CMemSubPicAllocator(type, {w, h});
    CComPtr<ISubPic> pic;
    EXPECT_EQ(alloc->AllocDynamic(&pic), S_OK);
    pic->ClearDirtyRect(0xFF000000);
    SubPicDesc d;
    pic->Lock(d);
    // Rows are indexed by w and not by pitch, which relies on a memory surface having exactly w
    // 32-bit pixels per row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) static_cast<DWORD*>(d.bits)[y * w + x] = pixel(x, y);
    pic->Unlock(dirty);
    return pic;
}

// A target frame that owns its pixels. The buffer has eight bytes per pixel, more than any format
// here uses, so a write past the picture still lands in memory that a test can compare.
// `desc.bits` points into `bytes`, so a copied Frame would still describe the pixels of the first.
struct Frame {
    Frame(int type, int w, int h, int bpp, BYTE fill) : w(w), h(h), bytes(size_t(w) * h * 2 * 4, fill) {
        desc.type = type;
        desc.w = w;
        desc.h = h;
        desc.bpp = bpp;
        // For the planar types the pitch is that of the luma plane, one byte per pixel. Packed
        // types take bpp / 8 bytes, so 8 pixels at 24 bits give 24. The comparison relies on the
        // planar constants being the highest.
        desc.pitch = type >= kSubPicYv12 ? w : w * bpp / 8;
        desc.bits = bytes.data();
    }
    int w, h;
    std::vector<BYTE> bytes;
    SubPicDesc desc;
};

}  // namespace

TEST(MemSubPic, FullyTransparentLeavesEveryTargetFormatUnchanged) {
    const struct {
        int type, bpp;
    } formats[] = {{kSubPicRgb32, 32}, {kSubPicRgb24, 24}, {kSubPicRgb16, 16}, {kSubPicRgb15, 16},
                   {kSubPicYuy2, 16},  {kSubPicYv12, 8},   {kSubPicI420, 8}};
    for (const auto& f : formats) {
        CComPtr<ISubPic> pic = Drawn(f.type, 8, 4, [](int, int) { return 0xFF000000u; });
        Frame frame(f.type, 8, 4, f.bpp, 0x5A);
        const std::vector<BYTE> before = frame.bytes;
        RECT r = {0, 0, 8, 4};
        ASSERT_EQ(pic->AlphaBlt(&r, &r, &frame.desc), S_OK) << f.type;
        // Compares the whole buffer, including the spare bytes behind the picture.
        EXPECT_EQ(frame.bytes, before) << "type " << f.type;
    }
}

TEST(MemSubPic, OpaquePixelsWriteTheConvertedSource) {
    const DWORD colour = 0x00C08040;  // R C0, G 80, B 40, opaque
    CComPtr<ISubPic> rgb = Drawn(kSubPicRgb32, 2, 2, [&](int, int) { return colour; });
    Frame f32(kSubPicRgb32, 2, 2, 32, 0x77);
    RECT r = {0, 0, 2, 2};
    ASSERT_EQ(rgb->AlphaBlt(&r, &r, &f32.desc), S_OK);
    // Index 3 is the last pixel, (1, 1), of the 2 x 2 frame.
    EXPECT_EQ(reinterpret_cast<DWORD*>(f32.bytes.data())[3], colour);

    CComPtr<ISubPic> yuv = Drawn(kSubPicI420, 2, 2, [&](int, int) { return colour; });
    Frame f420(kSubPicI420, 2, 2, 8, 0x77);
    ASSERT_EQ(yuv->AlphaBlt(&r, &r, &f420.desc), S_OK);
    const int y = subpic::LumaOf(0xC0, 0x80, 0x40);
    EXPECT_EQ(f420.bytes[0], y);
    // Four luma bytes come first, then a single U and a single V byte for the whole 2 x 2 block.
    EXPECT_EQ(f420.bytes[4], subpic::ChromaU(0x40, 0x40, y, y));  // U plane follows the luma
    EXPECT_EQ(f420.bytes[5], subpic::ChromaV(0xC0, 0xC0, y, y));
}

TEST(MemSubPic, HalfTransparentYuy2BlendsByTheFormula) {
    // Premultiplied half-transparent white over a mid-grey frame.
    CComPtr<ISubPic> pic = Drawn(kSubPicYuy2, 2, 1, [](int, int) { return 0x80808080u; });
    Frame frame(kSubPicYuy2, 2, 1, 16, 0);
    // YUY2 stores two pixels as Y, U, Y, V; 128 is neutral chroma.
    const BYTE grey[4] = {120, 128, 120, 128};
    memcpy(frame.bytes.data(), grey, 4);
    RECT r = {0, 0, 2, 1};
    ASSERT_EQ(pic->AlphaBlt(&r, &r, &frame.desc), S_OK);
    const int y = subpic::LumaOf(0x80, 0x80, 0x80);
    const int u = subpic::ChromaU(0x80, 0x80, y, y), v = subpic::ChromaV(0x80, 0x80, y, y);
    // The background luma is scaled without its offset of 16: (104 * 64) >> 7 = 52, and the source
    // luma is added. Neutral chroma contributes 0, so U and V are those of the source.
    EXPECT_EQ(frame.bytes[0], (((120 - 16) * (0x80 >> 1)) >> 7) + y);
    EXPECT_EQ(frame.bytes[1], (((128 - 128) * (0x80 >> 1)) >> 7) + u);
    EXPECT_EQ(frame.bytes[3], v);
}

TEST(MemSubPic, UnlockWidensPlanarRectanglesToEvenEdges) {
    CComPtr<ISubPic> pic = Drawn(kSubPicI420, 10, 10, [](int, int) { return 0xFF000000u; });
    // Planar chroma is shared by blocks of 2 x 2 pixels, so the odd edges move outwards: 3 down to
    // 2 and 7 up to 8.
    RECT d = {3, 3, 7, 7};
    pic->Unlock(&d);
    RECT got;
    pic->GetDirtyRect(&got);
    const RECT want = {2, 2, 8, 8};
    EXPECT_TRUE(EqualRect(&got, &want));
    EXPECT_EQ(pic->ClearDirtyRect(0xFF000000), S_OK);
    // The first clear emptied the dirty rectangle, so the second finds nothing to do.
    EXPECT_EQ(pic->ClearDirtyRect(0xFF000000), S_FALSE);
}

TEST(MemSubPic, BottomUpTargetsTakeSourceRowsUpwards) {
    // Row y of the subpicture is opaque grey level 10 * (y + 1).
    CComPtr<ISubPic> pic = Drawn(kSubPicRgb32, 1, 3, [](int, int y) { return DWORD(10 * (y + 1)); });
    Frame frame(kSubPicRgb32, 1, 8, 32, 0);
    // A negative height marks a bottom-up frame of 8 rows. Destination rows 2 to 4, counted from
    // the top, are therefore rows 5, 4 and 3 in memory.
    frame.desc.h = -8;
    RECT src = {0, 0, 1, 3}, dst = {0, 2, 1, 5};
    ASSERT_EQ(pic->AlphaBlt(&src, &dst, &frame.desc), S_OK);
    const DWORD* rows = reinterpret_cast<DWORD*>(frame.bytes.data());
    EXPECT_EQ(rows[8 - 2 - 1], 10u);  // source row 0 lands in row H - top - 1
    EXPECT_EQ(rows[8 - 2 - 2], 20u);
    EXPECT_EQ(rows[8 - 2 - 3], 30u);
}

TEST(MemSubPic, MismatchedOrOutOfBoundsRectanglesWriteNothing) {
    CComPtr<ISubPic> pic = Drawn(kSubPicRgb32, 4, 4, [](int, int) { return 0u; });
    Frame frame(kSubPicRgb32, 4, 4, 32, 0x33);
    const std::vector<BYTE> before = frame.bytes;
    const RECT src = {0, 0, 4, 4};
    // In turn: a size unlike the source's, the right size but past the right and bottom edges, and
    // the right size but starting left of the frame.
    const RECT cases[] = {{0, 0, 3, 4}, {2, 2, 6, 6}, {-1, 0, 3, 4}};
    for (const RECT& dst : cases) EXPECT_EQ(pic->AlphaBlt(&src, &dst, &frame.desc), E_INVALIDARG);
    const RECT tooBig = {0, 0, 5, 4};
    EXPECT_EQ(pic->AlphaBlt(&tooBig, &tooBig, &frame.desc), E_INVALIDARG);
    // The frame's type must match that of the subpicture, even when the rectangles fit.
    frame.desc.type = kSubPicYuy2;
    EXPECT_EQ(pic->AlphaBlt(&src, &src, &frame.desc), E_INVALIDARG);
    // The type is still mismatched here, so the null check comes before it.
    EXPECT_EQ(pic->AlphaBlt(nullptr, &src, &frame.desc), E_POINTER);
    EXPECT_EQ(frame.bytes, before);
}
