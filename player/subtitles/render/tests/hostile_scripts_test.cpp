// Scripts whose numbers and drawings try to make the renderer allocate or loop without bound: each
// renders inside the target, with a reason on the diagnostic channel where something was cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <app/core/diagnostics.h>

#include "render_test_support.h"

using namespace rendertest;

namespace {

// Size of the target in pixels. The table test hands the same numbers to Script(), so that
// \pos(320,180) there is the middle of the target.
constexpr int W = 640, H = 360;

// Builds one drawing of n lines whose coordinates stay within 0 to 299 and 0 to 199, so only the
// number of points is extreme. For i = 301 it adds " l 1 107", since 301 % 300 is 1 and 2107 % 200
// is 107.
std::wstring ManyPoints(int n) {
    std::wstring d = L"m 0 0";
    // A piece takes at most 10 characters (" l ", three digits, a space, three digits), so 12 for
    // each point spares the string from growing again while a million are appended.
    d.reserve(n * 12);
    for (int i = 0; i < n; ++i) d += L" l " + std::to_wstring(i % 300) + L" " + std::to_wstring((i * 7) % 200);
    return d;
}

// Nested(2) gives \t(\t(\frz10)). The parentheses balance, so the depth is the only unusual thing
// about the text.
std::wstring Nested(int depth) {
    std::wstring s;
    for (int i = 0; i < depth; ++i) s += L"\\t(";
    s += L"\\frz10";
    for (int i = 0; i < depth; ++i) s += L")";
    return s;
}

std::wstring Repeat(const std::wstring& piece, int n) {
    std::wstring s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

// Renders into a target framed by a guard band of another colour, and checks that nothing outside
// the target changed and that every changed pixel lies inside the reported box.
void ExpectDrawnInsideTheReportedBox(CRenderedTextSubtitle& doc, int ms) {
    // Width of the guard band on each side of the target. A write that lands further out than this
    // is not seen by the comparison below.
    constexpr int G = 64;
    constexpr DWORD kGuard = 0x12345678, kClear = 0xFF000000;
    // In pixels, not bytes: 640 + 2 * 64 = 768.
    const int stride = W + 2 * G;
    std::vector<DWORD> buffer(static_cast<size_t>(stride) * (H + 2 * G), kGuard);
    for (int y = 0; y < H; ++y)
        std::fill_n(&buffer[static_cast<size_t>(y + G) * stride + G], W, kClear);
    SubPicDesc d;
    d.type = kSubPicRgb32;
    d.w = W;
    d.h = H;
    d.bpp = 32;
    // The pitch is in bytes and counts the guard band: 768 * 4 = 3072, where the target's own
    // width is only 2560. Code that steps rows by the width instead of the pitch would paint into
    // the guard.
    d.pitch = stride * 4;
    // Points at the target's top left pixel, not at the start of the buffer, so that writes a
    // little above or left of the target still land in memory the test owns and can inspect.
    d.bits = &buffer[static_cast<size_t>(G) * stride + G];
    d.vidrect = RECT{0, 0, W, H};
    RECT box = {0, 0, 0, 0};
    // Render takes its time in units of 100 ns, 10000 to the millisecond.
    const HRESULT hr = doc.Render(d, ms * 10000LL, 25.0, box);
    // With an empty box PtInRect accepts no point, so when Render returns something other than
    // S_OK, even one changed pixel in the target counts as unreported.
    if (hr != S_OK) SetRectEmpty(&box);
    int outside = 0, unreported = 0;
    // Coordinates are relative to the target, so the guard band has negative ones; adding G on
    // each axis leads back to the buffer, and (-64, -64) is its element 0.
    for (int y = -G; y < H + G; ++y)
        for (int x = -G; x < W + G; ++x) {
            const DWORD p = buffer[static_cast<size_t>(y + G) * stride + x + G];
            const bool inTarget = x >= 0 && y >= 0 && x < W && y < H;
            if (!inTarget) {
                outside += p != kGuard;
            } else if (p != kClear) {
                const POINT at = {x, y};
                // PtInRect leaves out the right and bottom edges, so a box has to end one past the
                // last drawn pixel: a pixel at x = 639 needs a right of 640.
                unreported += !PtInRect(&box, at);
            }
        }
    EXPECT_EQ(outside, 0) << "pixels written outside the target at " << ms << " ms";
    EXPECT_EQ(unreported, 0) << "drawn pixels outside the reported box at " << ms << " ms";
}

TEST(HostileScripts, RenderWithinTheirBounds) {
    struct Row {
        const char* name;
        std::wstring text;
        const wchar_t* reason;  // expected fragment on the diagnostic channel, or null
    } rows[] = {
        {"text across every edge", L"{\\an5\\pos(320,180)\\fs300\\bord20\\shad20\\frz10}WWWWWW", nullptr},
        {"huge scales", L"{\\fscx1000000\\fscy1000000}Huge", L"pixels was cut"},
        {"huge border, shadow and blur", L"{\\bord99999999\\shad99999999\\be1}Border", nullptr},
        {"huge font size", L"{\\fs99999999}Big", nullptr},
        {"far position", L"{\\pos(2147483647,-2147483648)}Far", nullptr},
        {"far move over no time", L"{\\move(0,0,99999999,99999999,5,5)}x", nullptr},
        {"huge origin and rotation", L"{\\org(-99999999,99999999)\\frx1e300\\fry-1e300\\frz1e308}x", nullptr},
        {"nan and infinity", L"{\\frznan\\fscxinf\\bordnan\\fsp1e999}x", nullptr},
        {"zero-length fade and transform", L"{\\fade(255,0,255,0,0,0,0)\\t(0,0,\\frz90)\\t(5,5,0,\\fs99)}x", nullptr},
        {"negative karaoke", L"{\\k-2147483648\\kf2147483647\\ko-5}x y", nullptr},
        {"huge drawing scale", L"{\\p99999}m 0 0 l 1 1 1 0{\\p-5}{\\p1\\pbo2147483647}m 0 0 l 999999999 0 0 999999999", nullptr},
        {"drawing with a million points", L"{\\p1}" + ManyPoints(1000000), L"points"},
        {"huge vector clip", L"{\\clip(1,m 0 0 l 99999999 0 99999999 99999999 0 99999999)}x", nullptr},
        {"huge clip level", L"{\\clip(2147483647,m 0 0 l 10 0 10 10)}x", nullptr},
        {"deeply nested transforms", L"{" + Nested(20000) + L"}x", nullptr},
        {"unclosed braces and brackets", L"{\\b1 text {{{ <<<font color=red x \\N{\\", nullptr},
        {"empty lines only", L"\\N\\N\\N\\N", nullptr},
        {"tag soup", Repeat(L"{\\an9\\a5\\q3\\r\\fn\\fe\\c&H\\1a&H&\\alpha\\clip()\\move()\\pos(,)\\org(x,y)}", 2000) + L"x", nullptr},
        {"many words", Repeat(L"a ", 5000), L"words"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps a reason reported by one script from satisfying the
        // next. It starts before the load, so messages from parsing count as well as those from
        // rendering.
        diag::ScopedCapture cap;
        CRenderedTextSubtitle doc(nullptr);
        // ASSERT_TRUE leaves the whole test, so a script that fails to load also ends the rows
        // after it.
        ASSERT_TRUE(Load(doc, Script(W, H, Style(30, 2, 20, 20, 20, 2, 2),
                                     {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Banner;3;0;40", 
                                      L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,," + row.text})));
        // Both entries run from 0 to 5000 ms, so 0 and 4999 are the first and last milliseconds on
        // screen. One document renders all four times, which also covers what it keeps between
        // frames.
        for (int ms : {0, 1, 2500, 4999}) ExpectDrawnInsideTheReportedBox(doc, ms);
        if (row.reason) {
            // Looked up after all four renders. A row with a null reason makes no claim about the
            // channel, not even that it stayed silent.
            EXPECT_TRUE(cap.Has(L"subtitle render", row.reason));
        }
    }
}

TEST(HostileScripts, WidthWithoutGlyphsAndBrokenCodePages) {
    // Bytes that are not text in the style's code page render as what the conversion gives; an
    // empty entry draws nothing.
    CRenderedTextSubtitle doc(nullptr);
    // Encoding, the last field of the style, is 129, and the first entry's text is five bytes that
    // all lie outside ASCII. The second entry holds only an empty override block.
    std::string script =
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
        "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
        "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Default,Arial,20,"
        "&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,129\n\n[Events]\nFormat: "
        "Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,\xff\xfe\x80\x81\xc8\n"
        "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{}\n";
    // The length is passed along with the pointer, so the end of the data does not depend on a
    // terminating zero.
    ASSERT_TRUE(doc.OpenFromMemory(reinterpret_cast<const BYTE*>(script.data()), static_cast<int>(script.size()), DEFAULT_CHARSET));
    ExpectDrawnInsideTheReportedBox(doc, 100);
}

}  // namespace
