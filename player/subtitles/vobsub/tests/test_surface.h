// A 32-bit subpicture in memory for the providers to render into, opaque black until drawn on.
#pragma once

#include <subtitles/subpic/sub_pic_interfaces.h>

#include <vector>

namespace {

struct TestSurface {
    explicit TestSurface(int w = 720, int h = 480) : pixels(size_t(w) * h, 0xFF000000) {
        spd.w = w;
        spd.h = h;
        spd.bpp = 32;
        spd.pitch = w * 4;
        spd.bits = pixels.data();
    }
    DWORD At(int x, int y) const { return pixels[size_t(y) * spd.w + x]; }

    std::vector<DWORD> pixels;
    SubPicDesc spd;
};

}  // namespace
