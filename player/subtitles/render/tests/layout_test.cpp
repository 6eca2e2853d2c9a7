// Effect masks of banners and scrolls, and the stacking of subtitles on screen.
#include <subtitles/render/subtitle_layout.h>

#include <gtest/gtest.h>

namespace {

// Holds a reference on the shared text context for as long as one test runs. The framework builds
// a new fixture for each test, so every reference taken in the constructor is given back in the
// destructor, even when an ASSERT leaves the test early.
class SharedTextContext : public ::testing::Test {
protected:
    SharedTextContext() { AddSharedTextDCRef(); }
    ~SharedTextContext() override { ReleaseSharedTextDCRef(); }
};

using EffectMasks = SharedTextContext;

TEST_F(EffectMasks, BannerFadesBothEdges) {
    CSubtitle sub;
    sub.m_effects[kEffectBanner].reset(new EffectRecord);
    sub.m_effects[kEffectBanner]->param[2] = 16;
    // Sizes go in as eighths of a pixel, while the fade width in param[2] is in whole pixels: this
    // asks for a mask of 64 by 4.
    sub.BuildEffectMasks(SIZE{64 * 8, 4 * 8});
    ASSERT_TRUE(sub.m_clipper);
    const std::vector<BYTE>& m = sub.m_clipper->m_mask;
    // One byte for each pixel with no padding between rows, which is what lets the loops below
    // index with y * 64 + x.
    ASSERT_EQ(m.size(), 64u * 4);
    for (int y = 0; y < 4; ++y) {
        // 64 is full opacity, so a fade of 16 pixels climbs by 64 / 16 = 4 a pixel: 0 at x = 0 and
        // 60 at x = 15.
        for (int x = 0; x < 16; ++x) EXPECT_EQ(m[y * 64 + x], 4 * x) << x;
        for (int x = 16; x < 48; ++x) EXPECT_EQ(m[y * 64 + x], 64) << x;
        // The right side is not an exact mirror: it falls from 64 at x = 48 to 4 at x = 63 and
        // does not reach 0.
        for (int x = 48; x < 64; ++x) EXPECT_EQ(m[y * 64 + x], 4 * (64 - x)) << x;
    }
}

TEST_F(EffectMasks, ScrollFadesInsideItsBandAndHidesOutside) {
    CSubtitle sub;
    sub.m_effects[kEffectScroll].reset(new EffectRecord);
    EffectRecord& e = *sub.m_effects[kEffectScroll];
    // The band's edges are in eighths of a pixel, so it spans rows 10 to 30; param[4] is the fade
    // height in whole rows.
    e.param[0] = 10 * 8;
    e.param[1] = 30 * 8;
    e.param[4] = 5;
    sub.BuildEffectMasks(SIZE{16 * 8, 40 * 8});
    ASSERT_TRUE(sub.m_clipper);
    const std::vector<BYTE>& m = sub.m_clipper->m_mask;
    // Each row adds 64 / 5 = 12.8, rounded down: rows 11 to 15 give 12, 25, 38, 51 and 64, and
    // rows 29 to 25 give the same from below.
    const int want[40] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  12, 25, 38, 51, 64, 64, 64, 64, 64,
                          64, 64, 64, 64, 64, 64, 51, 38, 25, 12, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    for (int y = 0; y < 40; ++y) EXPECT_EQ(m[y * 16 + 7], want[y]) << y;
}

TEST_F(EffectMasks, NoFadeWidthMakesNoMask) {
    CSubtitle sub;
    sub.m_effects[kEffectBanner].reset(new EffectRecord);
    sub.BuildEffectMasks(SIZE{64 * 8, 4 * 8});
    EXPECT_FALSE(sub.m_clipper);
    sub.m_effects[kEffectBanner]->param[2] = -5;  // a negative width from the file is no fade either
    sub.BuildEffectMasks(SIZE{64 * 8, 4 * 8});
    EXPECT_FALSE(sub.m_clipper);
}

TEST(ScreenLayout, StacksWithinALayerAndKeepsPlacesAcrossSegments) {
    CScreenLayoutAllocator layout;
    // Returns a bare pointer that the caller owns; each call below puts it straight into a
    // unique_ptr.
    auto subtitle = [](int alignment, RECT r) {
        CSubtitle* s = new CSubtitle;
        s->m_alignment = alignment;
        s->m_rect = r;
        return s;
    };
    std::unique_ptr<CSubtitle> bottom1(subtitle(2, RECT{100, 400, 300, 440}));
    std::unique_ptr<CSubtitle> bottom2(subtitle(2, RECT{150, 410, 350, 450}));
    std::unique_ptr<CSubtitle> top1(subtitle(8, RECT{100, 20, 300, 60}));
    std::unique_ptr<CSubtitle> top2(subtitle(8, RECT{100, 30, 300, 70}));
    std::unique_ptr<CSubtitle> other(subtitle(2, RECT{100, 400, 300, 440}));
    // The numbers after the subtitle are the segment, the entry and the layer, then a last one
    // that is 0 throughout.
    EXPECT_EQ(layout.PlaceRect(*bottom1, 0, 1, 0, 0).top, 400);
    // It asks for 410 to 450, which overlaps the first in both directions, so it keeps its height
    // of 40 and moves up to end at 400.
    const RECT b2 = layout.PlaceRect(*bottom2, 0, 2, 0, 0);
    EXPECT_EQ(b2.bottom, 400);  // directly above
    EXPECT_EQ(b2.top, 360);
    EXPECT_EQ(layout.PlaceRect(*top1, 0, 3, 0, 0).top, 20);
    EXPECT_EQ(layout.PlaceRect(*top2, 0, 4, 0, 0).top, 60);  // directly below
    EXPECT_EQ(layout.PlaceRect(*other, 0, 5, 1, 0).top, 400);  // another layer is not moved
    // The next segment keeps the rectangles of entries still shown and drops the others.
    const int still[] = {2, 4};
    layout.KeepForSegment(1, still, 2);
    EXPECT_EQ(layout.Count(), 2u);
    // Entry 1 is gone and 410 would now be free, yet entry 2 stays at 360, so a line does not jump
    // while it is on screen.
    EXPECT_EQ(layout.PlaceRect(*bottom2, 1, 2, 0, 0).top, 360);
    // A jump of more than one segment drops everything.
    layout.KeepForSegment(5, still, 2);
    EXPECT_EQ(layout.Count(), 0u);
}

}  // namespace
