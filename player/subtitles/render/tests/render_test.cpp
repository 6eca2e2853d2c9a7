// Whole scripts rendered into memory subpictures: placement, Korean text in the Korean font,
// wrapping, stacking, effects, karaoke and clipping.
#include <gtest/gtest.h>

#include <cmath>

#include "render_test_support.h"

using namespace rendertest;

namespace {

constexpr int W = 640, H = 480;

int CentreX(const RECT& r) { return (r.left + r.right) / 2; }
int CentreY(const RECT& r) { return (r.top + r.bottom) / 2; }

TEST(Render, AlignmentsPlaceTheBlockAtTheMargins) {
    for (int an = 1; an <= 9; ++an) {
        SCOPED_TRACE(an);
        CRenderedTextSubtitle doc(nullptr);
        ASSERT_TRUE(Load(doc, Script(W, H, Style(40, an, 30, 50, 25), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Hello"})));
        Frame f = RenderAt(doc, W, H, 1000);
        ASSERT_EQ(f.hr, S_OK);
        const RECT ink = f.Ink();
        ASSERT_FALSE(IsRectEmpty(&ink));
        // The box the renderer reports holds everything it drew.
        EXPECT_LE(f.bbox.left, ink.left);
        EXPECT_LE(f.bbox.top, ink.top);
        EXPECT_GE(f.bbox.right, ink.right);
        EXPECT_GE(f.bbox.bottom, ink.bottom);
        // Glyph bearings and the space under the baseline keep the ink a few pixels inside the layout.
        switch (an % 3) {
        case 1: EXPECT_NEAR(ink.left, 30, 5); break;
        case 2: EXPECT_NEAR(CentreX(ink), (30 + W - 50) / 2, 3); break;
        case 0: EXPECT_NEAR(ink.right, W - 50, 5); break;
        }
        if (an <= 3) {
            EXPECT_LE(ink.bottom, H - 25);
            EXPECT_GE(ink.bottom, H - 25 - 14);
        } else if (an <= 6) {
            EXPECT_NEAR(CentreY(ink), H / 2, 6);
        } else {
            EXPECT_GE(ink.top, 25);
            EXPECT_LE(ink.top, 25 + 14);
        }
    }
}

TEST(Render, PositionScalesFromThePlayResolution) {
    CRenderedTextSubtitle doc(nullptr);
    // Script pixels are half the output's: \pos(100,80) lands at (200,160).
    ASSERT_TRUE(Load(doc, Script(W / 2, H / 2, Style(20, 2), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\an5\\pos(100,80)}Hi"})));
    Frame f = RenderAt(doc, W, H, 1000);
    const RECT ink = f.Ink();
    EXPECT_NEAR(CentreX(ink), 200, 3);
    EXPECT_NEAR(CentreY(ink), 160, 5);
    // 20 script pixels become 40 output pixels: capitals about 28 high.
    EXPECT_GT(ink.bottom - ink.top, 20);
}

TEST(Render, MoveInterpolatesAndOriginRotates) {
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(30, 5), {L"0,0:00:00.00,0:00:02.00,Default,,0,0,0,,{\\move(100,100,300,300,0,1000)}X"})));
    EXPECT_NEAR(CentreX(RenderAt(doc, W, H, 0).Ink()), 100, 3);
    EXPECT_NEAR(CentreX(RenderAt(doc, W, H, 500).Ink()), 200, 3);
    EXPECT_NEAR(CentreY(RenderAt(doc, W, H, 1500).Ink()), 300, 4);

    // A long bar rotated 90 degrees about a far origin swings there.
    CRenderedTextSubtitle rot(nullptr);
    ASSERT_TRUE(Load(rot, Script(W, H, Style(30, 7), {L"0,0:00:00.00,0:00:02.00,Default,,0,0,0,,{\\pos(300,100)\\org(300,300)\\frz90\\p1}m 0 0 l 100 0 100 10 0 10"})));
    const RECT ink = RenderAt(rot, W, H, 500).Ink();
    // (300,100) relative to (300,300) is (0,-200); a quarter turn counter-clockwise on screen gives (-200,0).
    EXPECT_NEAR(ink.right, 100 + 10, 4);
    EXPECT_GT(ink.bottom - ink.top, 80);  // the bar now stands upright
    EXPECT_LT(ink.right - ink.left, 20);
}

int MeasureWithGdi(const wchar_t* face, int cellHeight, int weight, const wchar_t* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf = {};
    lf.lfHeight = cellHeight;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = ANTIALIASED_QUALITY;
    wcscpy_s(lf.lfFaceName, face);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE s = {};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &s);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return s.cx;
}

TEST(Render, HangulUsesTheKoreanFontsOwnWidths) {
    const wchar_t* text = L"안녕하세요 여러분";
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(40, 2), {std::wstring(L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,") + text})));
    Frame f = RenderAt(doc, W, H, 1000);
    const RECT ink = f.Ink();
    // Measured at 64 times the size, as the renderer measures; the Korean face (NanumGothic here).
    const int nanum = MeasureWithGdi(L"NanumGothic", 40 * 64, FW_NORMAL, text);
    const int gulim = MeasureWithGdi(L"굴림", 40 * 64, FW_NORMAL, text);
    EXPECT_EQ(gulim, nanum) << "the style's font 굴림 should resolve to NanumGothic";
    const CSubtitle* sub = doc.BuildSubtitle(0);
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->m_lines.size(), 1u);
    EXPECT_NEAR(sub->m_lines.front()->m_width, nanum / 8, 2);  // layout width in 1/8 pixel
    EXPECT_NEAR(ink.right - ink.left, nanum / 64, 4);
    EXPECT_GT(ink.bottom - ink.top, 25);
    // Hangul glyphs draw: a run of them leaves most of its columns inked.
    int inkedColumns = 0;
    for (int x = ink.left; x < ink.right; ++x)
        for (int y = ink.top; y < ink.bottom; ++y)
            if ((f.at(x, y) >> 24) < 128) {
                ++inkedColumns;
                break;
            }
    EXPECT_GT(inkedColumns, (ink.right - ink.left) * 2 / 3);
}

TEST(Render, WrapStylesBreakHangulLines) {
    // Seven words of three syllables: about 1.2 times the 600 pixels between the margins at size 40.
    std::wstring words;
    for (int i = 0; i < 7; ++i) words += std::wstring(i ? L" " : L"") + L"가나다";
    struct Row {
        int wrap;
        size_t lines;
    } rows[] = {{0, 2}, {1, 2}, {2, 1}, {3, 2}};
    int firsts[4] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wrap);
        CRenderedTextSubtitle doc(nullptr);
        ASSERT_TRUE(Load(doc, Script(W, H, Style(40, 2), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\q" + std::to_wstring(row.wrap) + L"}" + words})));
        doc.SetCanvas(SIZE{W, H}, RECT{0, 0, W, H});
        const CSubtitle* sub = doc.BuildSubtitle(0);
        ASSERT_TRUE(sub);
        ASSERT_EQ(sub->m_lines.size(), row.lines);
        const int avail = (W - 40) * 8;
        if (row.wrap != 2) {
            for (const CLine* l : sub->m_lines) EXPECT_LE(l->m_width, avail);
        }
        const int first = sub->m_lines.front()->m_width, last = sub->m_lines.back()->m_width;
        firsts[row.wrap] = first;
        if (row.wrap == 0) { EXPECT_GE(first, last); }  // smart: upper line longer
        if (row.wrap == 3) { EXPECT_LE(first, last); }  // smart: lower line longer
    }
    EXPECT_GT(firsts[1], firsts[0]);  // style 1 fills the first line to the width
    EXPECT_GT(firsts[0], firsts[3]);
    // \N always breaks, an empty line is half as high.
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(40, 2), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\q2}가\\N\\N나"})));
    doc.SetCanvas(SIZE{W, H}, RECT{0, 0, W, H});
    const CSubtitle* sub = doc.BuildSubtitle(0);
    ASSERT_EQ(sub->m_lines.size(), 3u);
    auto it = sub->m_lines.begin();
    const int full = (*it)->m_ascent + (*it)->m_descent;
    ++it;
    EXPECT_NEAR((*it)->m_ascent + (*it)->m_descent, full / 2, 1);
}

TEST(Render, BottomAlignedEntriesStackAndPositionedOnesDoNot) {
    CRenderedTextSubtitle doc(nullptr);
    ASSERT_TRUE(Load(doc, Script(W, H, Style(30, 2), {
        L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\c&H0000FF&}First",
        L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\c&HFF0000&}Second",
    })));
    Frame f = RenderAt(doc, W, H, 1000);
    const RECT red = f.InkOfColour(0xFF0000), blue = f.InkOfColour(0x0000FF);
    ASSERT_FALSE(IsRectEmpty(&red));
    ASSERT_FALSE(IsRectEmpty(&blue));
    EXPECT_LE(blue.bottom, red.top + 1);  // the later one goes above
    // Rendering again keeps the layout.
    Frame again = RenderAt(doc, W, H, 1000);
    EXPECT_EQ(again.pixels, f.pixels);

    CRenderedTextSubtitle pos(nullptr);
    ASSERT_TRUE(Load(pos, Script(W, H, Style(30, 2), {
        L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\c&H0000FF&}First",
        L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\c&HFF0000&\\an2\\pos(320,460)}Second",
    })));
    Frame p = RenderAt(pos, W, H, 1000);
    const RECT r2 = p.InkOfColour(0xFF0000), b2 = p.InkOfColour(0x0000FF);
    EXPECT_GT(b2.bottom, r2.top + 5);  // overlaps: not stacked
}

TEST(Render, FadeKaraokeAndClip) {
    CRenderedTextSubtitle fade(nullptr);
    ASSERT_TRUE(Load(fade, Script(W, H, Style(40, 5), {L"0,0:00:00.00,0:00:01.00,Default,,0,0,0,,{\\fad(200,300)}Fade"})));
    auto maxOpacity = [](const Frame& f) {
        int best = 0;
        for (DWORD p : f.pixels) best = std::max(best, 255 - static_cast<int>(p >> 24));
        return best;
    };
    EXPECT_EQ(maxOpacity(RenderAt(fade, W, H, 0)), 0);
    EXPECT_NEAR(maxOpacity(RenderAt(fade, W, H, 100)), 128, 3);
    EXPECT_GE(maxOpacity(RenderAt(fade, W, H, 500)), 250);
    EXPECT_EQ(RenderAt(fade, W, H, 1000).hr, S_FALSE);  // the entry has ended

    // Plain karaoke: sung syllables in the primary colour (white), the rest in the secondary (red).
    CRenderedTextSubtitle k(nullptr);
    ASSERT_TRUE(Load(k, Script(W, H, Style(40, 5), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\k100}AAAA{\\k100}BBBB"})));
    Frame f = RenderAt(k, W, H, 500);
    const RECT white = f.InkOfColour(0xFFFFFF), red = f.InkOfColour(0xFF0000);
    ASSERT_FALSE(IsRectEmpty(&white));
    ASSERT_FALSE(IsRectEmpty(&red));
    EXPECT_LE(white.right, red.left + 1);
    // Sweeping karaoke half way through one word: the split sits near the word's middle.
    CRenderedTextSubtitle kf(nullptr);
    ASSERT_TRUE(Load(kf, Script(W, H, Style(40, 5), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\kf200}MMMMMMMM"})));
    Frame g = RenderAt(kf, W, H, 1000);
    const RECT all = g.Ink(), sung = g.InkOfColour(0xFFFFFF);
    EXPECT_NEAR(sung.right, CentreX(all), 6);
    // \ko: the outline appears only once the syllable starts.
    CRenderedTextSubtitle ko(nullptr);
    ASSERT_TRUE(Load(ko, Script(W, H, Style(40, 5, 20, 20, 20, 3, 0), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\ko100}O{\\ko100}O"})));
    Frame before = RenderAt(ko, W, H, 0), after = RenderAt(ko, W, H, 1500);
    EXPECT_GT(after.Ink().right - after.Ink().left, before.Ink().right - before.Ink().left);

    // Rectangle and vector clips.
    CRenderedTextSubtitle clip(nullptr);
    ASSERT_TRUE(Load(clip, Script(W, H, Style(60, 5), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\clip(0,0,320,480)}WWWWWW"})));
    EXPECT_LE(RenderAt(clip, W, H, 100).Ink().right, 320);
    CRenderedTextSubtitle vclip(nullptr);
    ASSERT_TRUE(Load(vclip, Script(W, H, Style(60, 5), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\clip(m 0 0 l 320 0 320 480 0 480)}WWWWWW"})));
    EXPECT_LE(RenderAt(vclip, W, H, 100).Ink().right, 321);
}

TEST(Render, BordersShadowsAndBoxesGrowTheInk) {
    auto inkOf = [](const std::wstring& style, const wchar_t* text) {
        CRenderedTextSubtitle doc(nullptr);
        EXPECT_TRUE(Load(doc, Script(W, H, style, {std::wstring(L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,") + text})));
        return RenderAt(doc, W, H, 100).Ink();
    };
    const RECT plain = inkOf(Style(40, 5), L"Box");
    const RECT bord = inkOf(Style(40, 5, 20, 20, 20, 4, 0), L"Box");
    const RECT shad = inkOf(Style(40, 5, 20, 20, 20, 0, 6), L"Box");
    EXPECT_NEAR(bord.left, plain.left - 4, 1);
    EXPECT_NEAR(bord.bottom, plain.bottom + 4, 1);
    EXPECT_NEAR(shad.right, plain.right + 6, 1);
    EXPECT_NEAR(shad.bottom, plain.bottom + 6, 1);
    EXPECT_EQ(shad.left, plain.left);
    // Border style 3: an opaque box around the line's cell.
    CRenderedTextSubtitle doc(nullptr);
    std::wstring boxed = Style(40, 5, 20, 20, 20, 2, 0);
    boxed.replace(boxed.find(L",1,2,0,"), 7, L",3,2,0,");
    ASSERT_TRUE(Load(doc, Script(W, H, boxed, {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Box"})));
    Frame f = RenderAt(doc, W, H, 100);
    const RECT box = f.Ink(250);
    EXPECT_GT(box.bottom - box.top, plain.bottom - plain.top);
    EXPECT_EQ(f.at(CentreX(box), box.top + 1) >> 24, 0u);  // solid above the glyphs
}

}  // namespace

#include <dsutil/cpu_features.h>

namespace {

TEST(Render, PlainAndSse2BlendingGiveIdenticalPixels) {
    const unsigned saved = g_CpuFeatures.GetFlags();
    std::vector<DWORD> frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        g_CpuFeatures.SetFlagsForTest(pass ? (saved | CCpuFeatures::SSE2) : 0);
        CRenderedTextSubtitle doc(nullptr);
        ASSERT_TRUE(Load(doc, Script(W, H, Style(40, 2, 20, 20, 20, 3, 2), {
            L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\kf300\\be1\\1a&H40&}카라오케 {\\kf300}sweep{\\k100} plain",
            L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\an5\\pos(320,200)\\clip(m 200 100 l 450 150 300 300)\\frz30\\fad(300,300)}Masked and faded",
            L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\an7\\pos(10,10)\\3a&H80&\\bord6}Ring",
        })));
        frames[pass] = RenderAt(doc, W, H, 1200).pixels;
    }
    g_CpuFeatures.SetFlagsForTest(saved);
    size_t drawn = 0;
    for (DWORD p : frames[0]) drawn += p != 0xFF000000;
    EXPECT_GT(drawn, 5000u);
    EXPECT_TRUE(frames[0] == frames[1]);
}

}  // namespace

namespace {

TEST(Render, FontsReusedAcrossWordsAndDocumentsMeasureTheSame) {
    // Forty sizes: more fonts than are kept, so some are made again after being dropped.
    std::wstring text;
    for (int size = 10; size < 50; ++size) text += L"{\\fs" + std::to_wstring(size) + L"}가a ";
    const std::wstring script = Script(W, H, Style(20, 7), {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{\\q2}" + text});
    std::vector<int> widths[2];
    std::vector<DWORD> pixels[2];
    CRenderedTextSubtitle keep(nullptr);  // holds the shared text context across the two documents
    for (int pass = 0; pass < 2; ++pass) {
        CRenderedTextSubtitle doc(nullptr);
        ASSERT_TRUE(Load(doc, script));
        pixels[pass] = RenderAt(doc, W, H, 100).pixels;
        const CSubtitle* sub = doc.BuildSubtitle(0);
        ASSERT_TRUE(sub);
        for (const CWord* w : sub->m_words) widths[pass].push_back(w->m_width);
    }
    ASSERT_EQ(widths[0].size(), 79u);  // a word and a blank for each size; the reader drops the last blank
    for (size_t i = 0; i < widths[0].size(); i += 2) EXPECT_GT(widths[0][i], 0);
    EXPECT_GT(widths[0][78], widths[0][0] * 3);  // size 49 against size 10
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_TRUE(pixels[0] == pixels[1]);
}

}  // namespace
