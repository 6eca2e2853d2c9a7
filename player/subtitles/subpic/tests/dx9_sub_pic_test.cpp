/*
 * Checks the Direct3D 9 subpictures in two ways: the size and dirty-rectangle rules as plain
 * functions that need no device, and the allocator and its surfaces on a real one. In the device
 * tests a static subpicture is drawn on, copied to a dynamic one and, in the last test, blended
 * over the render target. CopyTo moves only what the dirty rectangle covers, so several steps set
 * that rectangle on purpose before a copy or a clear.
 */
#include <subtitles/subpic/dx9_sub_pic.h>

#include <gtest/gtest.h>

#include "d3d9_test_device.h"

namespace {

// A shift of 16, 8 or 0 picks red, green or blue.
int Channel(DWORD c, int shift) { return (c >> shift) & 0xFF; }

}  // namespace

TEST(DX9SubPic, SurfaceSizesAndDirtyRule) {
    // With true, each side is rounded up to a power of two: 720 and 576 both become 1024, and 1
    // already is one. With false the size is kept.
    EXPECT_EQ(subpic::SurfaceSizeFor({720, 576}, true).cx, 1024);
    EXPECT_EQ(subpic::SurfaceSizeFor({720, 576}, true).cy, 1024);
    EXPECT_EQ(subpic::SurfaceSizeFor({1, 1}, true).cx, 1);
    EXPECT_EQ(subpic::SurfaceSizeFor({720, 576}, false).cx, 720);

    const SIZE size = {640, 480};
    // A rectangle grows by one pixel on each side and is then clipped to the surface: 10,20,30,40
    // becomes 9,19,31,41, the full surface cannot grow, and one wholly outside becomes empty.
    const struct {
        RECT drawn, dirty;
    } cases[] = {{{10, 20, 30, 40}, {9, 19, 31, 41}}, {{0, 0, 640, 480}, {0, 0, 640, 480}},
                 {{-50, -50, -10, -10}, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        const RECT r = subpic::DirtyAfterUnlock(&c.drawn, size);
        EXPECT_TRUE(EqualRect(&r, &c.dirty)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // Null stands for the whole surface.
    const RECT whole = subpic::DirtyAfterUnlock(nullptr, size);
    EXPECT_EQ(whole.right, 640);
}

TEST(DX9SubPic, AllocatorSurfacesReportTheirSizesAndRefuseOtherDevices) {
    TestD3D9Device t;
    ASSERT_TRUE(t.device) << "Direct3D 9 needs the virtual display";
    CComPtr<ISubPicAllocator> alloc = new CDX9SubPicAllocator(t.device, {720, 576}, true);
    EXPECT_TRUE(alloc->IsDynamicWriteOnly());
    CComPtr<ISubPic> pic;
    ASSERT_EQ(alloc->GetStatic(&pic), S_OK);
    SIZE max;
    pic->GetMaxSize(&max);
    EXPECT_EQ(max.cx, 1024);
    EXPECT_EQ(max.cy, 1024);
    SubPicDesc d;
    ASSERT_EQ(pic->GetDesc(d), S_OK);
    EXPECT_EQ(d.w, 720);
    EXPECT_EQ(d.h, 576);
    EXPECT_EQ(d.bpp, 32);
    ASSERT_NE(pic->GetObject(), nullptr);

    // A second reference to the subpicture serves as an object that is not a device.
    CComPtr<ISubPic> other;
    pic->QueryInterface(__uuidof(ISubPic), reinterpret_cast<void**>(&other));
    EXPECT_EQ(alloc->ChangeDevice(other), E_NOINTERFACE);
    CComPtr<ISubPic> again;
    ASSERT_EQ(alloc->GetStatic(&again), S_OK);
    EXPECT_EQ(again.p, pic.p);  // the old device and its static subpicture stay
    // Even the same device drops the static subpicture. The old one is still held by `pic`, so the
    // new one cannot reuse its address and the comparison below is sound.
    EXPECT_EQ(alloc->ChangeDevice(t.device), S_OK);
    CComPtr<ISubPic> fresh;
    ASSERT_EQ(alloc->GetStatic(&fresh), S_OK);
    EXPECT_NE(fresh.p, pic.p);
}

TEST(DX9SubPic, EmptyDirtyRectangleClearsAndCopiesNothing) {
    TestD3D9Device t;
    ASSERT_TRUE(t.device);
    CComPtr<ISubPicAllocator> alloc = new CDX9SubPicAllocator(t.device, {64, 32}, false);
    CComPtr<ISubPic> stat, dyn;
    ASSERT_EQ(alloc->GetStatic(&stat), S_OK);
    ASSERT_EQ(alloc->AllocDynamic(&dyn), S_OK);
    ASSERT_EQ(stat->ClearDirtyRect(0xFF000000), S_OK);
    SubPicDesc d;
    ASSERT_EQ(stat->Lock(d), S_OK);
    // A marker pixel, which any later clear of the surface would overwrite.
    static_cast<DWORD*>(d.bits)[0] = 0x12345678;
    RECT none = {0, 0, 0, 0};
    stat->Unlock(&none);
    RECT empty = {0, 0, 0, 0};
    // Sets the empty rectangle outright, so the check does not depend on what Unlock made of it.
    stat->SetDirtyRect(&empty);
    EXPECT_EQ(stat->ClearDirtyRect(0xFF000000), S_FALSE);
    ASSERT_EQ(stat->Lock(d), S_OK);
    EXPECT_EQ(static_cast<DWORD*>(d.bits)[0], 0x12345678u);
    stat->Unlock(nullptr);
    // Unlock with null has just marked the whole surface dirty, so it is emptied again before the
    // copy.
    stat->SetDirtyRect(&empty);

    stat->SetStart(100);
    stat->SetStop(200);
    // No pixels are copied, yet the start and stop times still reach the destination.
    EXPECT_EQ(stat->CopyTo(dyn), S_FALSE);
    EXPECT_EQ(dyn->GetStart(), 100);
    EXPECT_EQ(dyn->GetStop(), 200);

    // A dirty rectangle beyond the surface clears only what the surface holds.
    RECT huge = {-10, -10, 5000, 5000};
    stat->SetDirtyRect(&huge);
    EXPECT_EQ(stat->ClearDirtyRect(0xFF000000), S_OK);
}

TEST(DX9SubPic, AlphaBltBlendsPremultipliedPixelsOverTheRenderTarget) {
    TestD3D9Device t;
    ASSERT_TRUE(t.device);
    CComPtr<ISubPicAllocator> alloc = new CDX9SubPicAllocator(t.device, {64, 32}, true);
    CComPtr<ISubPic> stat, dyn;
    ASSERT_EQ(alloc->GetStatic(&stat), S_OK);
    ASSERT_EQ(alloc->AllocDynamic(&dyn), S_OK);
    stat->ClearDirtyRect(0xFF000000);
    SubPicDesc d;
    ASSERT_EQ(stat->Lock(d), S_OK);
    auto px = [&](int x, int y) -> DWORD& { return reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.bits) + d.pitch * y)[x]; };
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) px(x, y) = 0xFF000000;  // transparent
    for (int y = 8; y < 16; y++)
        for (int x = 8; x < 16; x++) px(x, y) = 0x00FF0000;  // opaque red
    for (int y = 8; y < 16; y++)
        for (int x = 24; x < 32; x++) px(x, y) = 0x80402010;  // half transparent, premultiplied
    // One rectangle spans both squares, x from 8 to 32 and y from 8 to 16.
    RECT drawn = {8, 8, 32, 16};
    stat->Unlock(&drawn);
    ASSERT_EQ(stat->CopyTo(dyn), S_OK);

    // A mid-grey background differs from both source colours, so untouched, replaced and blended
    // pixels can be told apart.
    t.device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x80, 0x80, 0x80), 1.0f, 0);
    RECT all = {0, 0, 64, 32};
    ASSERT_EQ(dyn->AlphaBlt(&all, &all, nullptr), S_OK);

    EXPECT_EQ(t.RenderTargetPixel(2, 2), 0x808080u);    // transparent: untouched
    EXPECT_EQ(t.RenderTargetPixel(10, 10), 0xFF0000u);  // opaque: the subtitle
    const DWORD half = t.RenderTargetPixel(28, 12);     // 0x40 + 0x80 * 0x80 / 255, and so on
    // The background keeps 0x80 / 255 of its 0x80, about 0x40, and the premultiplied source is
    // added unscaled. The tolerance of 2 covers rounding in the blend.
    EXPECT_NEAR(Channel(half, 16), 0x40 + 0x40, 2);
    EXPECT_NEAR(Channel(half, 8), 0x20 + 0x40, 2);
    EXPECT_NEAR(Channel(half, 0), 0x10 + 0x40, 2);
    // This pixel lies outside the drawn rectangle and keeps the background.
    EXPECT_EQ(t.RenderTargetPixel(40, 20), 0x808080u);

    EXPECT_EQ(dyn->AlphaBlt(nullptr, &all, nullptr), E_POINTER);
}
