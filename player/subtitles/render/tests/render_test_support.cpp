/*
 * Builds ASS scripts as text, loads them into a document and renders single frames into memory for
 * pixel checks. A test passes the body from Style to Script, the script to Load and the document
 * to RenderAt, whose Frame then tells where ink landed. Frame pixels keep the subpicture's layout:
 * premultiplied colour, with a top byte of 255 for fully transparent and 0 for opaque.
 */
#include "render_test_support.h"

#include <algorithm>
#include <cstdlib>

namespace rendertest {

std::wstring Style(int size, int alignment, int marginL, int marginR, int marginV, double outline, double shadow,
                   const wchar_t* font, const wchar_t* primary) {
    wchar_t buf[512];
    swprintf(buf, 512,
             L"%ls,%d,%ls,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,%g,%g,%d,%d,%d,%d,129", font, size,
             primary, outline, shadow, alignment, marginL, marginR, marginV);
    return buf;
}

std::wstring Script(int playResX, int playResY, const std::wstring& style, const std::vector<std::wstring>& events,
                    int wrapStyle) {
    std::wstring s = L"[Script Info]\nScriptType: v4.00+\nPlayResX: " + std::to_wstring(playResX) +
                     L"\nPlayResY: " + std::to_wstring(playResY) + L"\nWrapStyle: " + std::to_wstring(wrapStyle) +
                     L"\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                     L"OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, "
                     L"Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                     L"Style: Default," + style +
                     L"\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    for (const std::wstring& e : events) s += L"Dialogue: " + e + L"\n";
    return s;
}

bool Load(CRenderedTextSubtitle& doc, const std::wstring& script) {
    // The explicit length leaves out the terminator, so n counts text bytes only. An empty script
    // gives 0, and just the byte order mark is passed on.
    const int n = WideCharToMultiByte(CP_UTF8, 0, script.c_str(), static_cast<int>(script.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes("\xEF\xBB\xBF");
    const size_t at = bytes.size();
    bytes.resize(at + n);
    WideCharToMultiByte(CP_UTF8, 0, script.c_str(), static_cast<int>(script.size()), &bytes[at], n, nullptr, nullptr);
    return doc.OpenFromMemory(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()), DEFAULT_CHARSET);
}

RECT Frame::Ink(int minOpacity) const {
    RECT r = {0, 0, 0, 0};
    // Each hit adds a one-pixel half-open box, so right and bottom lie one past the last inked
    // pixel. With no hit the result stays all zero.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (255 - static_cast<int>(at(x, y) >> 24) >= minOpacity) AddRect(r, RECT{x, y, x + 1, y + 1});
    return r;
}

RECT Frame::InkOfColour(DWORD rgb, int tolerance) const {
    RECT r = {0, 0, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const DWORD p = at(x, y);
            const int opacity = 255 - static_cast<int>(p >> 24);
            if (opacity < 128) continue;
            // Premultiplied: compare with the colour scaled by the opacity.
            bool matches = true;
            for (int shift : {0, 8, 16}) {
                // At opacity 128 a channel of 200 is expected as 200 * 128 / 255 = 100.
                const int want = ((rgb >> shift) & 0xFF) * opacity / 255;
                matches = matches && std::abs(static_cast<int>((p >> shift) & 0xFF) - want) <= tolerance;
            }
            if (matches) AddRect(r, RECT{x, y, x + 1, y + 1});
        }
    return r;
}

Frame RenderAt(CRenderedTextSubtitle& doc, int w, int h, int ms) {
    Frame f;
    f.w = w;
    f.h = h;
    CComPtr<ISubPicAllocator> alloc = new CMemSubPicAllocator(kSubPicRgb32, SIZE{w, h});
    alloc->SetCurSize(SIZE{w, h});
    alloc->SetCurVidRect(RECT{0, 0, w, h});
    CComPtr<ISubPic> pic;
    // A failure here or in Lock leaves hr at E_FAIL and pixels empty although w and h are set, so
    // check hr before reading pixels.
    if (FAILED(alloc->AllocDynamic(&pic))) return f;
    SubPicDesc d;
    if (FAILED(pic->Lock(d))) return f;
    for (int y = 0; y < d.h; ++y) {
        DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(d.bits) + static_cast<size_t>(y) * d.pitch);
        // Transparent black, so pixels that Render leaves alone count as opacity 0.
        std::fill(row, row + d.w, 0xFF000000);
    }
    d.vidrect = RECT{0, 0, w, h};
    // The time goes in as 100-nanosecond units: 1000 ms becomes 10,000,000.
    f.hr = doc.Render(d, ms * 10000LL, 25.0, f.bbox);
    f.pixels.resize(static_cast<size_t>(w) * h);
    // Rows are pitch bytes apart in the subpicture but packed in the frame, and are copied while
    // the lock is still held.
    for (int y = 0; y < h; ++y)
        memcpy(&f.pixels[static_cast<size_t>(y) * w], static_cast<BYTE*>(d.bits) + static_cast<size_t>(y) * d.pitch, w * 4);
    pic->Unlock(&f.bbox);
    return f;
}

}  // namespace rendertest
