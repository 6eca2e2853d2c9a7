// Shared by the rendering tests: scripts loaded from text, frames rendered into a memory subpicture,
// and the box of what was drawn.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <atl_com.h>
#include <subtitles/render/rendered_text_subtitle.h>
#include <subtitles/subpic/mem_sub_pic.h>

namespace rendertest {

// An ASS script with one style line (the fields after the name) and the given dialogue lines
// (everything after "Dialogue: ").
std::wstring Script(int playResX, int playResY, const std::wstring& style, const std::vector<std::wstring>& events,
                    int wrapStyle = 0);
// A style line body: font, size, primary, secondary, outline colours, alignment, margins, border, shadow.
std::wstring Style(int size, int alignment, int marginL = 20, int marginR = 20, int marginV = 20, double outline = 0,
                   double shadow = 0, const wchar_t* font = L"굴림", const wchar_t* primary = L"&H00FFFFFF");

bool Load(CRenderedTextSubtitle& doc, const std::wstring& script);

struct Frame {
    int w = 0, h = 0;
    std::vector<DWORD> pixels;
    RECT bbox = {0, 0, 0, 0};
    HRESULT hr = E_FAIL;

    DWORD at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
    // Pixels whose transparency was lowered, optionally only those whose colour matches `rgb` closely.
    RECT Ink(int minOpacity = 1) const;
    RECT InkOfColour(DWORD rgb, int tolerance = 40) const;
};

// Renders `doc` at `ms` into a fresh 32-bit memory subpicture of w x h.
Frame RenderAt(CRenderedTextSubtitle& doc, int w, int h, int ms);

}  // namespace rendertest
