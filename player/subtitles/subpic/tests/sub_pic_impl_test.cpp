/*
 * Checks what subpictures, allocators and providers share, whatever surface lies below, with
 * memory subpictures as the plainest kind. It covers how a requested size is fitted to the
 * surface, how long an allocator keeps its static subpicture, what CopyTo carries along, and how a
 * provider hands out its lock. An allocator that counts and can fail makes reuse and failure
 * visible from outside.
 */
#include <subtitles/subpic/mem_sub_pic.h>

#include <gtest/gtest.h>

#include "empty_subtitle_provider.h"

namespace {

// An allocator that can be told to fail, counting what it makes.
class CountingAllocator : public CMemSubPicAllocator {
public:
    CountingAllocator(SIZE size, bool fail) : CMemSubPicAllocator(kSubPicRgb32, size), fail_(fail) {}
    int made = 0;

private:
    // Both GetStatic and AllocDynamic reach this hook, and a false return becomes their
    // E_OUTOFMEMORY.
    bool Alloc(bool isStatic, ISubPic** out) override {
        if (fail_) return false;
        // Counted before the base class runs, so it counts attempts that were let through.
        ++made;
        return CMemSubPicAllocator::Alloc(isStatic, out);
    }
    bool fail_;
};

// The subpicture outlives the allocator that made it, which is released on return.
CComPtr<ISubPic> MakePic(int w, int h) {
    CComPtr<ISubPicAllocator> alloc = new CMemSubPicAllocator(kSubPicRgb32, {w, h});
    CComPtr<ISubPic> pic;
    EXPECT_EQ(alloc->AllocDynamic(&pic), S_OK);
    return pic;
}

}  // namespace

TEST(SubPicSize, ReducedToTheSurfaceKeepingAspectAndVideoRect) {
    // A size that fits is left alone. A larger one shrinks by a single factor for both axes, and
    // the video rectangle shrinks with it: 2048 x 480 on a 1024 surface is halved to 1024 x 240,
    // so 100,40,2000,440 becomes 50,20,1000,220. A size of zero must pass through without a
    // division by it.
    struct Case {
        SIZE max, asked;
        RECT vid;
        SIZE size;
        RECT vidOut;
    } cases[] = {
        {{1024, 768}, {640, 480}, {0, 60, 640, 420}, {640, 480}, {0, 60, 640, 420}},
        {{1024, 768}, {1440, 1080}, {0, 0, 1440, 1080}, {1024, 768}, {0, 0, 1024, 768}},
        {{1024, 1024}, {2048, 480}, {100, 40, 2000, 440}, {1024, 240}, {50, 20, 1000, 220}},
        {{1024, 1024}, {0, 0}, {0, 0, 0, 0}, {0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CComPtr<ISubPic> pic = MakePic(c.max.cx, c.max.cy);
        ASSERT_EQ(pic->SetSize(c.asked, c.vid), S_OK);
        SubPicDesc desc;
        pic->GetDesc(desc);
        EXPECT_EQ(desc.w, c.size.cx);
        EXPECT_EQ(desc.h, c.size.cy);
        EXPECT_TRUE(EqualRect(&desc.vidrect, &c.vidOut))
            << desc.vidrect.left << "," << desc.vidrect.top << "," << desc.vidrect.right << "," << desc.vidrect.bottom;
    }
}

TEST(SubPicAllocator, StaticIsMadeOnceAndResizedChangeDeviceDropsIt) {
    CComPtr<CountingAllocator> alloc = new CountingAllocator({800, 600}, false);
    CComPtr<ISubPic> a, b, c;
    ASSERT_EQ(alloc->GetStatic(&a), S_OK);
    // The new size is applied to the existing static subpicture at the next GetStatic, so no
    // second one is made.
    alloc->SetCurSize({400, 300});
    ASSERT_EQ(alloc->GetStatic(&b), S_OK);
    EXPECT_EQ(a.p, b.p);
    SubPicDesc desc;
    b->GetDesc(desc);
    EXPECT_EQ(desc.w, 400);
    EXPECT_EQ(alloc->made, 1);
    alloc->ChangeDevice(nullptr);
    ASSERT_EQ(alloc->GetStatic(&c), S_OK);
    // `a` still holds the old subpicture, so its address cannot be reused for the new one.
    EXPECT_NE(a.p, c.p);
    EXPECT_EQ(alloc->made, 2);
    EXPECT_EQ(alloc->GetStatic(nullptr), E_POINTER);
    EXPECT_EQ(alloc->AllocDynamic(nullptr), E_POINTER);
}

TEST(SubPicAllocator, FailedAllocationsReportOutOfMemory) {
    CComPtr<ISubPicAllocator> alloc = new CountingAllocator({16, 16}, true);
    CComPtr<ISubPic> pic;
    EXPECT_EQ(alloc->GetStatic(&pic), E_OUTOFMEMORY);
    EXPECT_EQ(alloc->AllocDynamic(&pic), E_OUTOFMEMORY);
    // A failed call leaves the caller's pointer null.
    EXPECT_EQ(pic.p, nullptr);
}

TEST(SubPic, CopyToCarriesTimesSizesAndDirtyPixels) {
    CComPtr<ISubPic> src = MakePic(8, 8), dst = MakePic(8, 8);
    EXPECT_EQ(src->CopyTo(nullptr), E_POINTER);
    src->ClearDirtyRect(0xFF000000);
    SubPicDesc d;
    src->Lock(d);
    // Pixel (3, 2) in rows of 8, index 19, and the dirty rectangle below covers exactly that
    // pixel.
    static_cast<DWORD*>(d.bits)[2 * 8 + 3] = 0x00123456;
    RECT dirty = {3, 2, 4, 3};
    src->Unlock(&dirty);
    src->SetStart(10);
    src->SetStop(20);
    ASSERT_EQ(src->CopyTo(dst), S_OK);
    EXPECT_EQ(dst->GetStart(), 10);
    EXPECT_EQ(dst->GetStop(), 20);
    RECT got;
    dst->GetDirtyRect(&got);
    // An RGB memory subpicture keeps the rectangle as given; it is not widened as planar or device
    // surfaces do.
    EXPECT_TRUE(EqualRect(&got, &dirty));
    SubPicDesc dd;
    dst->GetDesc(dd);
    EXPECT_EQ(static_cast<DWORD*>(dd.bits)[2 * 8 + 3], 0x00123456u);
}

TEST(SubPicProvider, LockWithoutACriticalSectionFails) {
    CComPtr<ISubPicProvider> none = new EmptySubtitleProvider(nullptr);
    // Without a critical section there is nothing to lock, so both calls report failure instead of
    // pretending to succeed.
    EXPECT_EQ(none->Lock(), E_FAIL);
    EXPECT_EQ(none->Unlock(), E_FAIL);
    // Declared before the provider that points to it, so it is destroyed after it.
    CCritSec cs;
    CComPtr<ISubPicProvider> some = new EmptySubtitleProvider(&cs);
    EXPECT_EQ(some->Lock(), S_OK);
    EXPECT_TRUE(cs.IsOwnedByCurrentThread());
    EXPECT_EQ(some->Unlock(), S_OK);
    // Goes through IUnknown so that QueryInterface does the work, and must come back to the same
    // interface pointer.
    CComQIPtr<ISubPicProvider> viaQi(static_cast<IUnknown*>(some.p));
    EXPECT_EQ(viaQi.p, some.p);
}
