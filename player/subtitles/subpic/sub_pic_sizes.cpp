#include <subtitles/subpic/sub_pic_sizes.h>

namespace subpic {

SIZE SurfaceSizeFor(SIZE maxSize, bool pow2) {
    if (!pow2) return maxSize;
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
    InflateRect(&r, 1, 1);
    RECT clipped;
    if (!IntersectRect(&clipped, &r, &whole)) SetRectEmpty(&clipped);
    return clipped;
}

}  // namespace subpic
