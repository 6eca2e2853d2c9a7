// Sizes shared by the surface subpictures of every device kind: the surface an allocator makes and
// the dirty rectangle an Unlock leaves.
#pragma once

#include <windows.h>

namespace subpic {
// The size of the surfaces an allocator makes: with pow2, each edge raised to a power of two.
SIZE SurfaceSizeFor(SIZE maxSize, bool pow2);
// The dirty rectangle after Unlock: the drawn rectangle grown by one pixel and clipped to the size,
// or the whole size without one.
RECT DirtyAfterUnlock(const RECT* drawn, SIZE size);
// One corner of the blending quad: screen position, depth 0.5, rhw 2 and texture position.
struct BlendVertex {
    float x, y, z, rhw, u, v;
};
// The quad (top-left, top-right, bottom-left, bottom-right of dst) that draws src of a w x h texture.
void BlendQuad(const RECT& src, const RECT& dst, float w, float h, BlendVertex out[4]);
}  // namespace subpic
