// The box of what we draw against the box libass draws for the same script, size, time and font.
// Both count a pixel from an opacity of 16. Tolerance: 4 pixels on each side, from the fonts'
// hinting and the two rasterizers' rounding. One deliberate difference: smart wrapping (styles 0 and 3)
// breaks where our rule puts the break (lines near full / (full / width + 1) wide), which is not where
// libass balances its lines; for those only the rows and the margins are compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "render_test_support.h"

using namespace rendertest;

namespace {

struct Box {
    int l, t, r, b;
};

TEST(LibassReference, BoxesAgreeWithinAFewPixels) {
    FILE* f = _wfopen(LIBASS_BOXES_PATH, L"rb");
    ASSERT_TRUE(f) << "the libass boxes were not written";
    char line[512];
    std::map<int, Box> boxes;
    std::string unavailable;
    while (fgets(line, sizeof line, f)) {
        if (!strncmp(line, "unavailable", 11)) unavailable = line;
        int ms;
        Box b;
        if (sscanf(line, "%d %d %d %d %d", &ms, &b.l, &b.t, &b.r, &b.b) == 5) boxes[ms] = b;
    }
    fclose(f);
    ASSERT_TRUE(unavailable.empty()) << unavailable << "(scripts/setup installs gcc and libass-dev)";

    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(doc.Open(LIBASS_CASES_PATH, DEFAULT_CHARSET));
    ASSERT_EQ(boxes.size(), doc.GetCount());
    const int tolerance = 4;
    for (size_t i = 0; i < doc.GetCount(); ++i) {
        const int ms = static_cast<int>(i) * 1000 + 500;
        SCOPED_TRACE(CStringA(doc[i].text).GetString());
        const Box want = boxes[ms];
        const RECT got = RenderAt(doc, 640, 360, ms).Ink(16);
        EXPECT_NEAR(got.top, want.t, tolerance);
        EXPECT_NEAR(got.bottom, want.b, tolerance);
        if (doc[i].text.Find(L"{\\q0}") == 0 || doc[i].text.Find(L"{\\q3}") == 0) {
            EXPECT_GE(got.left, 30 - tolerance);
            EXPECT_LE(got.right, 640 - 50 + tolerance);
            continue;
        }
        EXPECT_NEAR(got.left, want.l, tolerance);
        EXPECT_NEAR(got.right, want.r, tolerance);
    }
}

}  // namespace
