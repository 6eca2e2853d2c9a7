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
}  // namespace subpic
