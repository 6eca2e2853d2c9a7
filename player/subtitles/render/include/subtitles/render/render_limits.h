// Bounds on everything a subtitle script can make the renderer allocate or loop over. Script values
// are clamped to them before they size a buffer or a loop; what lies beyond is cut, never refused
// with a crash or a hang.
#pragma once

#include <cmath>

namespace subrender {

// Path points (1/64 pixel) are clamped to this magnitude after every transform, so the edge
// arithmetic of the scan converter never overflows.
constexpr int kMaxPathCoord = 1 << 24;
// The span grid of one word is at most this many grid units (1/8 pixel) wide and high: 2048 pixels,
// so one word holds at most about 11 MB of coverage.
// A larger outline is cut to the window starting at its top left.
constexpr int kMaxGridExtent = 2048 * 8;
// Edge records of one scan conversion (8 bytes each, 32 MB); further edges are dropped.
constexpr int kMaxEdges = 1 << 22;
// Widening radius, grid units (128 pixels); also bounds outline width and shadow depth.
constexpr int kMaxWidenRadius = 128 * 8;
// Points of one vector drawing; later points are dropped.
constexpr int kMaxDrawingPoints = 100000;
// Line segments a curve is flattened into.
constexpr int kMaxCurveSegments = 1024;
// Font pixel size (the GDI font is created at 64 times it).
constexpr double kMaxFontPixels = 1024.0;
// Font scales and spacing of a style, percent and pixels.
constexpr double kMaxFontScale = 10000.0;
constexpr double kMaxSpacing = 4096.0;
// Words (and blanks) of one subtitle entry; later text is not drawn. Each word makes and measures
// its GDI font, so this also bounds the time one entry takes to build (under a second).
constexpr int kMaxWordsPerSubtitle = 4000;
// Positions and margins, grid units.
constexpr int kMaxPosition = 1 << 24;

// A double from the script as an int within [lo, hi]; NaN gives lo.
inline int ClampToInt(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

inline double ClampDouble(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

}  // namespace subrender
