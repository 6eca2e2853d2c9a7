// Scripts whose numbers and drawings try to make the renderer allocate or loop without bound: each
// renders inside the target, with a reason on the diagnostic channel where something was cut.
#include <gtest/gtest.h>

#include <app/core/diagnostics.h>

#include "render_test_support.h"

using namespace rendertest;

namespace {

constexpr int W = 640, H = 360;

std::wstring ManyPoints(int n) {
    std::wstring d = L"m 0 0";
    d.reserve(n * 12);
    for (int i = 0; i < n; ++i) d += L" l " + std::to_wstring(i % 300) + L" " + std::to_wstring((i * 7) % 200);
    return d;
}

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

TEST(HostileScripts, RenderWithinTheirBounds) {
    struct Row {
        const char* name;
        std::wstring text;
        const wchar_t* reason;  // expected fragment on the diagnostic channel, or null
    } rows[] = {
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
        diag::ScopedCapture cap;
        CRenderedTextSubtitle doc(nullptr);
        ASSERT_TRUE(Load(doc, Script(W, H, Style(30, 2, 20, 20, 20, 2, 2),
                                     {L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,,Banner;3;0;40", 
                                      L"0,0:00:00.00,0:00:05.00,Default,,0,0,0,," + row.text})));
        for (int ms : {0, 1, 2500, 4999}) {
            Frame f = RenderAt(doc, W, H, ms);
            if (f.hr == S_OK) {
                EXPECT_GE(f.bbox.left, 0);
                EXPECT_GE(f.bbox.top, 0);
                EXPECT_LE(f.bbox.right, W);
                EXPECT_LE(f.bbox.bottom, H);
            }
        }
        if (row.reason) {
            EXPECT_TRUE(cap.Has(L"subtitle render", row.reason));
        }
    }
}

TEST(HostileScripts, WidthWithoutGlyphsAndBrokenCodePages) {
    // Bytes that are not text in the style's code page render as what the conversion gives; an
    // empty entry draws nothing.
    CRenderedTextSubtitle doc(nullptr);
    std::string script =
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
        "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
        "Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Default,Arial,20,"
        "&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,129\n\n[Events]\nFormat: "
        "Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,\xff\xfe\x80\x81\xc8\n"
        "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,,{}\n";
    ASSERT_TRUE(doc.OpenFromMemory(reinterpret_cast<const BYTE*>(script.data()), static_cast<int>(script.size()), DEFAULT_CHARSET));
    Frame f = RenderAt(doc, W, H, 100);
    EXPECT_LE(f.bbox.right, W);
}

}  // namespace
