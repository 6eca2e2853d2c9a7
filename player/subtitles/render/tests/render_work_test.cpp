// The work an entry costs: which words are prepared and keep their buffers, how often glyphs are
// captured, and scans that must stay linear in the length of the line.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include <app/core/diagnostics.h>

#include "render_test_support.h"

using namespace rendertest;

namespace {

constexpr int W = 640, H = 360;

std::wstring Repeat(const std::wstring& piece, int n) {
    std::wstring s;
    s.reserve(piece.size() * n);
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

struct Words {
    int total = 0, prepared = 0;
};

// The words of an entry's lines, and how many of them hold an outline or coverage.
Words CountWords(CRenderedTextSubtitle& doc, int entry) {
    Words n;
    CSubtitle* sub = doc.BuildSubtitle(entry);
    if (!sub) return n;
    for (const CLine* line : sub->m_lines)
        for (const CWord* w : *line) {
            ++n.total;
            n.prepared += w->Coverage() != nullptr || !w->Outline().empty();
        }
    return n;
}

std::wstring Dialogue(const std::wstring& text, const wchar_t* end = L"0:00:10.00") {
    return std::wstring(L"0,0:00:00.00,") + end + L",Default,,0,0,0,," + text;
}

TEST(RenderWork, WordsOutsideThePictureAreNotPrepared) {
    // Each line's outline and coverage at this size and border take about a megabyte.
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(30, 2), {Dialogue(L"{\\fs300\\bord32}" + Repeat(L"Wq\\N", 150) + L"Wq")})));
    Frame f = RenderAt(doc, W, H, 1000);
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_FALSE(IsRectEmpty(&f.bbox));
    const Words n = CountWords(doc, 0);
    EXPECT_EQ(n.total, 151);
    EXPECT_GE(n.prepared, 1);
    EXPECT_LE(n.prepared, 4) << "only the lines on the picture";
}

TEST(RenderWork, AMovingEntryKeepsBuffersOnlyForTheWordsItDraws) {
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(30, 2),
                                 {Dialogue(L"{\\an7\\move(20,0,20,-8000)\\fs100\\bord4}" + Repeat(L"Line\\N", 80))})));
    for (int ms = 0; ms < 10000; ms += 500) {
        SCOPED_TRACE(ms);
        Frame f = RenderAt(doc, W, H, ms);
        EXPECT_EQ(f.hr, ms < 9000 ? S_OK : f.hr);
        EXPECT_LE(CountWords(doc, 0).prepared, 6);
    }
}

TEST(RenderWork, AnAnimatedEntryCapturesItsGlyphsOnce) {
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(40, 5), {Dialogue(L"{\\t(0,10000,\\frz90\\fscx150)}Turning words here")})));
    const size_t before = GlyphPathCaptures();
    RECT first = {0, 0, 0, 0}, last = {0, 0, 0, 0};
    for (int ms = 0; ms < 10000; ms += 1000) {
        Frame f = RenderAt(doc, W, H, ms);
        ASSERT_EQ(f.hr, S_OK);
        (ms == 0 ? first : last) = f.Ink();
    }
    EXPECT_FALSE(EqualRect(&first, &last)) << "the entry turns";
    EXPECT_LE(GlyphPathCaptures() - before, 3u) << "captured again on every frame";
}

TEST(RenderWork, KeptOutlinesNeverServeAnotherFontSizeOrStyle) {
    // The same words one after another in another face, size, weight, slant, spacing or border: drawn
    // after the others by one renderer, each must look as a renderer that never drew the others draws it.
    const std::vector<std::wstring> overrides = {
        L"", L"{\\fs60}", L"{\\b1}", L"{\\i1}", L"{\\fnArial}", L"{\\fsp6}", L"{\\fscx160}", L"{\\bord6}",
        L"{\\bord0}", L"{\\frz20}", L"{\\fry40}", L"{\\an7\\pos(101,53)}", L"{\\bord3\\be1}",
    };
    std::vector<std::wstring> events;
    for (size_t i = 0; i < overrides.size(); ++i) {
        wchar_t times[64];
        swprintf(times, 64, L"0,0:00:%02u.00,0:00:%02u.00", static_cast<unsigned>(i), static_cast<unsigned>(i + 1));
        events.push_back(std::wstring(times) + L",Default,,0,0,0,," + overrides[i] + L"Same words");
    }
    std::vector<Frame> shared;
    {
        CRenderedTextSubtitle doc(nullptr);
        ASSERT_TRUE(Load(doc, Script(W, H, Style(30, 2), events)));
        for (size_t i = 0; i < overrides.size(); ++i) shared.push_back(RenderAt(doc, W, H, static_cast<int>(i) * 1000 + 500));
    }
    for (size_t i = 0; i < overrides.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "override \"" << std::string(overrides[i].begin(), overrides[i].end()) << "\"");
        CRenderedTextSubtitle fresh(nullptr);
        ASSERT_TRUE(Load(fresh, Script(W, H, Style(30, 2), {events[i]})));
        const Frame alone = RenderAt(fresh, W, H, static_cast<int>(i) * 1000 + 500);
        ASSERT_EQ(shared[i].hr, S_OK);
        EXPECT_TRUE(EqualRect(&shared[i].bbox, &alone.bbox));
        EXPECT_TRUE(shared[i].pixels == alone.pixels);
    }
}

TEST(RenderWork, EntriesOfTheSameWordsStopConvertingTheirOutlines) {
    // Karaoke lines of one song repeat their syllables: once a second entry has converted them, later
    // entries take the outlines and borders kept, and draw as the first did at the same point of its time.
    const std::wstring text = L"{\\kf50}ka {\\kf50}ra {\\kf50}o {\\kf50}ke";
    std::vector<std::wstring> events;
    for (int i = 0; i < 5; ++i) {
        wchar_t times[64];
        swprintf(times, 64, L"0,0:00:%02d.00,0:00:%02d.00", 2 * i, 2 * i + 2);
        events.push_back(std::wstring(times) + L",Default,,0,0,0,," + text);
    }
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(40, 2, 20, 20, 20, 3, 2), events)));
    const size_t before = OutlineConversions();
    const Frame first = RenderAt(doc, W, H, 700);
    ASSERT_EQ(first.hr, S_OK);
    EXPECT_GE(OutlineConversions() - before, 4u);
    size_t converted = 0;
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Frame later = RenderAt(doc, W, H, 2000 * i + 700);
        ASSERT_EQ(later.hr, S_OK);
        EXPECT_TRUE(EqualRect(&first.bbox, &later.bbox));
        EXPECT_TRUE(first.pixels == later.pixels);
        if (i == 1) converted = OutlineConversions();
    }
    EXPECT_EQ(OutlineConversions(), converted) << "converted again after a second entry";
}

TEST(RenderWork, UnclosedBracesAndManyParametersTakeOnePass) {
    // Rescanning the rest of the line for every brace, or copying the parameters for every comma,
    // takes minutes at these lengths.
    diag::ScopedCapture cap;
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(20, 7),
                                 {Dialogue(Repeat(L"{<", 200000) + L"x"),
                                  Dialogue(L"{\\clip(" + Repeat(L",", 400000) + L"1,2,3,4)}y")})));
    Frame f = RenderAt(doc, W, H, 1000);
    EXPECT_EQ(f.hr, S_OK);
    EXPECT_TRUE(cap.Has(L"subtitle render", L"words"));
    CSubtitle* clipped = doc.BuildSubtitle(1);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->m_clip.left, 1);
    EXPECT_EQ(clipped->m_clip.bottom, 4);
}

}  // namespace
