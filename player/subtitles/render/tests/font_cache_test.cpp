// The shared font cache and text context while two overlays render at once, each on its own thread.
#include <subtitles/render/words.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Mostly finds a few sizes both threads share, now and then makes a new one of its own so that the cache
// evicts while the other thread is finding and releasing; checks that every font it is handed stays the
// font of its own size while it uses it, and was measured as that font.
int MisusedFonts(int stride, int ownSizes) {
    HDC dc = CreateCompatibleDC(nullptr);  // its own, so that using a font takes no turn with the shared one
    STSStyle style;
    style.fontName = L"Arial";
    int wrong = 0;
    for (int round = 0; round < 2000; ++round) {
        const int size = 100 + round * stride % 8 * 8;
        const int second = round % 4 ? size + 4 : ownSizes + round % 100 * 8;
        style.fontSize = size;
        CMyFont held(style);
        style.fontSize = second;
        CMyFont other(style);
        const std::pair<const CMyFont*, int> fonts[] = {{&held, size}, {&other, second}};
        for (const auto& [font, expected] : fonts) {
            LOGFONTW lf = {};
            HGDIOBJ old = SelectObject(dc, font->m_hObject);
            TEXTMETRICW tm = {};
            if (GetObjectW(font->m_hObject, sizeof lf, &lf) != sizeof lf || lf.lfHeight != expected ||
                !GetTextMetricsW(dc, &tm) || tm.tmHeight <= 0 || font->m_ascent <= 0)
                ++wrong;
            SelectObject(dc, old);
        }
    }
    DeleteDC(dc);
    return wrong;
}

TEST(FontCache, TwoThreadsMakingAndUsingFontsAtOnceKeepTheirOwn) {
    AddSharedTextDCRef();
    std::atomic<int> wrong{0};
    std::thread other([&] { wrong += MisusedFonts(3, 200); });
    wrong += MisusedFonts(5, 204);
    other.join();
    ReleaseSharedTextDCRef();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
