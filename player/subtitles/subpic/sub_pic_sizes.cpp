/*
 * Does the size and rectangle arithmetic for surfaces and their blending quad, without touching
 * any device.
 */
#include <subtitles/subpic/sub_pic_sizes.h>

namespace subpic {

SIZE SurfaceSizeFor(SIZE maxSize, bool pow2) {
    if (!pow2) return maxSize;
    // 720 becomes 1024, 512 stays and anything up to 1 gives 1; the cap keeps the shift from
    // overflowing.
    auto up = [](LONG v) {
        LONG p = 1;
        while (p < v && p < (1L << 30)) p <<= 1;
        return p;
    };
    return SIZE{up(maxSize.cx), up(maxSize.cy)};
}

RECT DirtyAfterUnlock(const RECT* drawn, SIZE size) {
    RECT whole = {0, 0, size.cx, size.cy};
    if (!drawn) return whole;
    RECT r = *drawn;
    // A drawn {10, 10, 50, 30} becomes {9, 9, 51, 31}.
    InflateRect(&r, 1, 1);
    RECT clipped;
    if (!IntersectRect(&clipped, &r, &whole)) SetRectEmpty(&clipped);
    return clipped;
}

void BlendQuad(const RECT& src, const RECT& dst, float w, float h, BlendVertex out[4]) {
    const float x[2] = {float(dst.left), float(dst.right)}, y[2] = {float(dst.top), float(dst.bottom)};
    const float u[2] = {src.left / w, src.right / w}, v[2] = {src.top / h, src.bottom / h};
    // Bit 0 of i picks left or right and bit 1 top or bottom, so i = 2 is bottom-left.
    for (int i = 0; i < 4; i++) out[i] = {x[i & 1], y[i >> 1], 0.5f, 2.0f, u[i & 1], v[i >> 1]};
}

}  // namespace subpic
