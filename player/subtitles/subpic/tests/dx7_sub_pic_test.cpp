/*
 * Checks the Direct3D 7 subpictures against a real device: the surface sizes they report, how the
 * dirty rectangle grows, which objects the allocator takes as a device, and how the blended pixels
 * look. The drawing test follows the usual path of a subtitle: clear and draw on the static
 * subpicture, copy it to a dynamic one, and blend that over the render target.
 */
#include <subtitles/subpic/dx7_sub_pic.h>

#include <gtest/gtest.h>

#include "ddraw7_test_device.h"

TEST(DX7SubPic, SurfacesReportTheirSizesAndRefuseOtherDevices) {
    TestDDraw7Device t;
    ASSERT_TRUE(t.device) << "DirectDraw 7 needs the virtual display";
    CComPtr<ISubPicAllocator> alloc = new CDX7SubPicAllocator(t.device, {720, 576}, true);
    CComPtr<ISubPic> pic;
    ASSERT_EQ(alloc->GetStatic(&pic), S_OK);
    SIZE max;
    pic->GetMaxSize(&max);
    // The requested 720 x 576 is rounded up to powers of two, while GetDesc below still gives the
    // requested width.
    EXPECT_EQ(max.cx, 1024);
    EXPECT_EQ(max.cy, 1024);
    SubPicDesc d;
    ASSERT_EQ(pic->GetDesc(d), S_OK);
    EXPECT_EQ(d.w, 720);
    EXPECT_EQ(d.bpp, 32);

    ASSERT_EQ(pic->Lock(d), S_OK);
    RECT drawn = {10, 20, 30, 40};
    pic->Unlock(&drawn);
    RECT dirty;
    pic->GetDirtyRect(&dirty);
    // The drawn rectangle grows by one pixel on each side.
    const RECT want = {9, 19, 31, 41};
    EXPECT_TRUE(EqualRect(&dirty, &want));

    // A subpicture is a valid COM object but no Direct3D device, so it is refused just as null is.
    EXPECT_EQ(alloc->ChangeDevice(pic), E_NOINTERFACE);
    EXPECT_EQ(alloc->ChangeDevice(nullptr), E_NOINTERFACE);
    EXPECT_EQ(alloc->ChangeDevice(t.device), S_OK);
}

TEST(DX7SubPic, AlphaBltBlendsPremultipliedPixelsOverTheRenderTarget) {
    TestDDraw7Device t;
    ASSERT_TRUE(t.device);
    CComPtr<ISubPicAllocator> alloc = new CDX7SubPicAllocator(t.device, {64, 32}, true);
    CComPtr<ISubPic> stat, dyn;
    ASSERT_EQ(alloc->GetStatic(&stat), S_OK);
    ASSERT_EQ(alloc->AllocDynamic(&dyn), S_OK);
    // A new subpicture starts out dirty, so the first clear has work to do.
    ASSERT_EQ(stat->ClearDirtyRect(0xFF000000), S_OK);
    EXPECT_EQ(stat->ClearDirtyRect(0xFF000000), S_FALSE);  // nothing dirty any more
    SubPicDesc d;
    ASSERT_EQ(stat->Lock(d), S_OK);
    auto px = [&](int x, int y) -> DWORD& { return reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.bits) + d.pitch * y)[x]; };
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) px(x, y) = 0xFF000000;
    // The top byte is inverted alpha: 00 is opaque and FF is transparent.
    for (int y = 8; y < 16; y++)
        for (int x = 8; x < 16; x++) px(x, y) = 0x00FF0000;
    for (int y = 8; y < 16; y++)
        for (int x = 24; x < 32; x++) px(x, y) = 0x80402010;
    stat->Unlock(nullptr);
    ASSERT_EQ(stat->CopyTo(dyn), S_OK);

    t.Fill(0x808080);
    RECT all = {0, 0, 64, 32};
    ASSERT_EQ(dyn->AlphaBlt(&all, &all, nullptr), S_OK);
    EXPECT_EQ(t.Pixel(2, 2), 0x808080u);
    EXPECT_EQ(t.Pixel(10, 10), 0xFF0000u);
    const DWORD half = t.Pixel(28, 12);
    // Source plus background times 0x80 / 255: red 0x40 + 0x40, green 0x20 + 0x40, blue 0x10 +
    // 0x40, with 2 allowed for rounding.
    EXPECT_NEAR(int(half >> 16 & 0xFF), 0x80, 2);
    EXPECT_NEAR(int(half >> 8 & 0xFF), 0x60, 2);
    EXPECT_NEAR(int(half & 0xFF), 0x50, 2);
}
