/*
 * Turns a GDI path into anti-aliased pixels on a 32-bit surface, in stages that run in a fixed
 * order. CaptureInto collects path points, ConvertToSpans consumes them and yields horizontal
 * spans, WidenOutline optionally derives a fatter copy for the border, BuildCoverage counts the
 * covered grid cells per pixel, and BlendCoverage weights those counts and mixes in the colours.
 * Path coordinates run 64 to a pixel and span coordinates 8 to a pixel. The stages hand results on
 * through members, and SaveConverted and RestoreConverted let a caller reuse finished spans
 * without converting again.
 */
#include <subtitles/render/rasterizer.h>

#include <algorithm>
#include <cmath>
#include <new>

#include <dsutil/cpu_features.h>
#include <subtitles/render/render_limits.h>

#include "blend_run.h"

using subrender::kMaxCurveSegments;
using subrender::kMaxEdges;
using subrender::kMaxGridExtent;
using subrender::kMaxPathCoord;
using subrender::kMaxWidenRadius;

namespace {

// Added to both the row (high half) and the column (low half) of a span key. It keeps the low half
// positive when widening moves a start left of column 0, so no borrow reaches the row: column -3
// is stored as 0x3FFFFFFD.
constexpr uint64_t kBias = 0x40000000;

}  // namespace

// Coverage holds two bytes per pixel, body first and border second, each 0 to 64. The ring is
// clamped at zero because blurring can lower the border below a body that was left sharp.
void subrender::RowWeights(uint16_t* weights, const BYTE* coverage, const BYTE* mask, int n, WeightSource source) {
    for (int col = 0; col < n; ++col) {
        const int body = coverage[col * 2], border = coverage[col * 2 + 1];
        const int value = source == WeightSource::kBody     ? body
                          : source == WeightSource::kBorder ? border
                                                            : std::max(0, border - body);
        // Without a mask the factor is 64, so a fully covered pixel weighs 64 * 64 = 4096, which
        // is what the shift by 12 in BlendRun divides out again.
        weights[col] = static_cast<uint16_t>(value * (mask ? mask[col] : 64));
    }
}

// Mixes one colour into n pixels. A weight of 2048 with opacity 255 gives (2048 * 255) >> 12 =
// 127, close to half. The destination's top byte is only scaled down by the remaining share; the
// colour's opacity is not added to it.
void subrender::BlendRun(DWORD* dst, const uint16_t* weights, int n, DWORD colour) {
    const unsigned A = colour >> 24;
    for (int i = 0; i < n; ++i) {
        const unsigned a = ((weights[i] * A) >> 12) & 0xFF;
        if (a == 0) continue;
        const DWORD d = dst[i];
        // The shares add up to 256 rather than 255 so that the division is a shift; at a = 255 the
        // old pixel still contributes 1/256.
        const unsigned ia = 256 - a;
        // Red and blue share one multiplication: a channel times at most 256 fits 16 bits, so the
        // lower lane cannot spill into the upper one.
        const DWORD rb = ((((d & 0x00FF00FF) * ia) + ((colour & 0x00FF00FF) * a)) >> 8) & 0x00FF00FF;
        const DWORD g = ((((d & 0x0000FF00) * ia) + ((colour & 0x0000FF00) * a)) >> 8) & 0x0000FF00;
        dst[i] = ((((d >> 24) * ia) >> 8) << 24) | rb | g;
    }
}

namespace {

int ClampCoord(LONG v) { return static_cast<int>(std::max<LONG>(-kMaxPathCoord, std::min<LONG>(kMaxPathCoord, v))); }

}  // namespace

Rasterizer::Rasterizer() = default;
Rasterizer::~Rasterizer() = default;

// Swapping with an empty temporary gives the memory back, whereas clear() would keep the capacity.
void Rasterizer::FreePath() {
    std::vector<BYTE>().swap(m_pathTypes);
    std::vector<POINT>().swap(m_pathPoints);
}

// The width, height and offsets of the converted path stay as they were; BlendCoverage draws
// nothing afterwards because it tests for empty coverage.
void Rasterizer::FreeOutlines() {
    SpanList().swap(m_outline);
    SpanList().swap(m_wideOutline);
    std::vector<BYTE>().swap(m_coverage);
    m_coverageWidth = m_coverageHeight = 0;
}

bool Rasterizer::BeginPathCapture(HDC dc) {
    FreePath();
    return BeginPath(dc) != FALSE;
}

bool Rasterizer::EndPathCapture(HDC dc) { return CaptureInto(dc, 0, 0); }

// With clear false the points already captured stay, so several pieces, each shifted by its own
// offset at the end call, build up a single path.
bool Rasterizer::BeginPartialPathCapture(HDC dc, bool clear) {
    if (clear) FreePath();
    return BeginPath(dc) != FALSE;
}

bool Rasterizer::EndPartialPathCapture(HDC dc, int dx, int dy) { return CaptureInto(dc, dx, dy); }

// Appends the path recorded in dc, moved by (dx, dy), to the points held so far. An empty path
// counts as success and adds nothing.
bool Rasterizer::CaptureInto(HDC dc, int dx, int dy) {
    ::CloseFigure(dc);
    if (!EndPath(dc)) {
        AbortPath(dc);
        return false;
    }
    // Called with a size of zero, GetPath only reports the number of points, or -1 on failure.
    int count = GetPath(dc, nullptr, nullptr, 0);
    if (count <= 0) return count == 0;
    std::vector<POINT> points;
    std::vector<BYTE> types;
    try {
        points.resize(count);
        types.resize(count);
    } catch (const std::bad_alloc&) {
        AbortPath(dc);
        return false;
    }
    if (GetPath(dc, points.data(), types.data(), count) != count) {
        AbortPath(dc);
        return false;
    }
    try {
        for (int i = 0; i < count; ++i) {
            m_pathPoints.push_back(POINT{points[i].x + dx, points[i].y + dy});
            m_pathTypes.push_back(types[i]);
        }
    } catch (const std::bad_alloc&) {
        // The failed push may have left one array longer than the other, so both are dropped,
        // including pieces from earlier partial captures.
        FreePath();
        return false;
    }
    return true;
}

// Records where a line crosses the centre of each grid row, as one Edge per row linked into that
// row's list. Also tracks the current and first point of the figure, so it must be called even for
// lines that add no edges.
void Rasterizer::AddLineEdges(int x0, int y0, int x1, int y1) {
    // A gap between the current point and the start of this line is bridged first. The nested call
    // starts exactly at the current point, so it goes no deeper.
    if (x0 != m_lastPoint.x || y0 != m_lastPoint.y) AddLineEdges(m_lastPoint.x, m_lastPoint.y, x0, y0);
    if (!m_firstPointSet) {
        m_firstPoint = POINT{x0, y0};
        m_firstPointSet = true;
    }
    m_lastPoint = POINT{x1, y1};
    // A horizontal line crosses no row centre, but the current point above has still moved to its
    // end.
    if (y0 == y1) return;
    // Direction is 1 for growing y and 0 for falling y; ConvertToSpans turns it into +1 and -1 for
    // the winding count.
    int dir = 1;
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = 0;
    }
    // Row centres lie at 8 * row + 4. The range takes centres from y0 inclusive to y1 exclusive,
    // so a vertex shared by two lines is counted once: y from 4 to 20 covers centres 4 and 12
    // (rows 0 and 1) and leaves 20 to the next line.
    const int ys = ((y0 + 3) & ~7) + 4;
    int firstRow = ys >> 3;
    int lastRow = (y1 - 5) >> 3;
    if (lastRow < firstRow) return;
    // Slope and position are 16.16 fixed point in grid columns. A line from (16, 0) to (32, 16)
    // has slope 1.0 and starts at 2.0 + 0.5 = 2.5 on the centre of row 0, which the loop rounds to
    // column 3.
    const int64_t slope = (static_cast<int64_t>(x1 - x0) << 16) / (y1 - y0);
    int64_t acc = (static_cast<int64_t>(x0) << 13) + ((slope * (ys - y0)) >> 3);
    // Rows outside the bounded grid are skipped; their edges could not be drawn anyway.
    if (firstRow < 0) {
        acc += slope * static_cast<int64_t>(-firstRow);
        firstRow = 0;
    }
    if (lastRow >= m_height) {
        lastRow = m_height - 1;
        m_cut = true;
    }
    if (lastRow < firstRow) return;
    const int rows = lastRow - firstRow + 1;
    // Past the edge limit the line is dropped as a whole and the outline is marked as cut.
    if (m_nextEdge + static_cast<int64_t>(rows) > kMaxEdges) {
        m_cut = true;
        return;
    }
    if (static_cast<size_t>(m_nextEdge + rows) > m_edges.size()) {
        size_t capacity = std::max<size_t>(m_edges.size(), 1);
        while (capacity < static_cast<size_t>(m_nextEdge + rows)) capacity *= 2;
        m_edges.resize(capacity);
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        int64_t pos = (acc + 0x8000) >> 16;
        // Crossings outside the window are moved to its border instead of being dropped, since the
        // winding count of the row needs both sides of a shape.
        if (pos < 0) pos = 0;
        if (pos > m_width) pos = m_width;
        Edge& e = m_edges[m_nextEdge];
        e.next = m_rowHeads[row];
        // Position in the upper bits lets a plain integer sort order a row by column; at equal
        // columns direction 0 comes before 1.
        e.posAndDir = static_cast<int>(pos) * 2 + dir;
        m_rowHeads[row] = m_nextEdge++;
        acc += slope;
    }
}

// Flattens the cubic given by the four points from first on. Both kinds are rewritten as c0 + c1 t
// + c2 t² + c3 t³, with Bezier or uniform B-spline weights, so the stepping below is shared.
void Rasterizer::AddCurveEdges(int first, bool spline) {
    double px[4], py[4];
    for (int k = 0; k < 4; ++k) {
        px[k] = m_pathPoints[first + k].x;
        py[k] = m_pathPoints[first + k].y;
    }
    double cx[4], cy[4];
    auto coefficients = [spline](const double* p, double* c) {
        if (spline) {
            const double s = 0.16666666666666666;
            c[3] = (-p[0] + 3 * p[1] - 3 * p[2] + p[3]) * s;
            c[2] = (3 * p[0] - 6 * p[1] + 3 * p[2]) * s;
            c[1] = (-3 * p[0] + 3 * p[2]) * s;
            c[0] = (p[0] + 4 * p[1] + p[2]) * s;
        } else {
            c[3] = -p[0] + 3 * p[1] - 3 * p[2] + p[3];
            c[2] = 3 * p[0] - 6 * p[1] + 3 * p[2];
            c[1] = -3 * p[0] + 3 * p[1];
            c[0] = p[0];
        }
    };
    coefficients(px, cx);
    coefficients(py, cy);
    // An upper bound, per axis, of the second derivative for t in 0 to 1. A chord over a step h
    // strays at most h² * m / 8, so h = sqrt(8 / m) holds it to one path unit before truncation: m
    // = 800 gives h = 0.1, ten steps.
    const double m = std::max(std::fabs(2 * cy[2]) + std::fabs(6 * cy[3]), std::fabs(2 * cx[2]) + std::fabs(6 * cx[3]));
    double h = m > 8 ? std::sqrt(8 / m) : 1.0;
    if (h < 1.0 / kMaxCurveSegments) h = 1.0 / kMaxCurveSegments;
    if (!m_firstPointSet) {
        // A B-spline does not start on a control point, so the figure's first point is taken from
        // the curve itself. Otherwise closing the figure would aim at the wrong place.
        m_firstPoint = m_lastPoint = POINT{static_cast<int>(cx[0]), static_cast<int>(cy[0])};
        m_firstPointSet = true;
    }
    for (double t = 0; t < 1.0; t += h) {
        const int x = static_cast<int>(cx[0] + t * (cx[1] + t * (cx[2] + t * cx[3])));
        const int y = static_cast<int>(cy[0] + t * (cy[1] + t * (cy[2] + t * cy[3])));
        AddLineEdges(m_lastPoint.x, m_lastPoint.y, x, y);
    }
    // Adding up steps of h need not land on 1, so the end point, which is the sum of the
    // coefficients, is added separately.
    AddLineEdges(m_lastPoint.x, m_lastPoint.y, static_cast<int>(cx[0] + cx[1] + cx[2] + cx[3]),
                 static_cast<int>(cy[0] + cy[1] + cy[2] + cy[3]));
}

// Uses up the captured path. Both outlines are cleared before anything else, so a second call
// without a new capture returns false and leaves no spans.
bool Rasterizer::ConvertToSpans() {
    m_outline.clear();
    m_wideOutline.clear();
    m_cut = false;
    const int n = static_cast<int>(std::min(m_pathPoints.size(), m_pathTypes.size()));
    if (n == 0) {
        m_width = m_height = m_pathOffsetX = m_pathOffsetY = 0;
        return false;
    }
    int minx = INT_MAX, miny = INT_MAX, maxx = INT_MIN, maxy = INT_MIN;
    for (int i = 0; i < n; ++i) {
        POINT& p = m_pathPoints[i];
        p.x = ClampCoord(p.x);
        p.y = ClampCoord(p.y);
        minx = std::min<int>(minx, p.x);
        maxx = std::max<int>(maxx, p.x);
        miny = std::min<int>(miny, p.y);
        maxy = std::max<int>(maxy, p.y);
    }
    // Dividing by 8 goes from path units to grid cells, and the mask rounds the origin down to a
    // whole pixel: a minimum of 100 gives 12, then 8, and the points move by 64. BlendCoverage
    // relies on these offsets being multiples of 8.
    minx = (minx >> 3) & ~7;
    miny = (miny >> 3) & ~7;
    maxx = (maxx + 7) >> 3;
    maxy = (maxy + 7) >> 3;
    for (int i = 0; i < n; ++i) {
        m_pathPoints[i].x -= minx * 8;
        m_pathPoints[i].y -= miny * 8;
    }
    if (maxx < minx || maxy < miny) {
        m_width = m_height = m_pathOffsetX = m_pathOffsetY = 0;
        FreePath();
        return true;
    }
    m_width = maxx - minx + 1;
    m_height = maxy - miny + 1;
    // A huge outline keeps only the window at its top left; see render_limits.h.
    if (m_width > kMaxGridExtent) {
        m_width = kMaxGridExtent;
        m_cut = true;
    }
    if (m_height > kMaxGridExtent) {
        m_height = kMaxGridExtent;
        m_cut = true;
    }
    m_pathOffsetX = minx;
    m_pathOffsetY = miny;

    m_edges.assign(2048, Edge{0, 0});
    // Index 0 marks the end of a row's list, so real edges start at 1.
    m_nextEdge = 1;
    m_rowHeads.assign(m_height, 0);

    m_firstPointSet = false;
    m_firstPoint = m_lastPoint = POINT{0, 0};
    int lastMove = -1;
    // Filling needs closed figures, so an open one gets a line back to its first point. Before the
    // first move there is no figure and nothing happens.
    auto closeFigure = [&] {
        if (lastMove >= 0 && (m_lastPoint.x != m_firstPoint.x || m_lastPoint.y != m_firstPoint.y))
            AddLineEdges(m_lastPoint.x, m_lastPoint.y, m_firstPoint.x, m_firstPoint.y);
    };
    for (int i = 0; i < n; ++i) {
        // The lowest bit is GDI's close-figure flag; it can be masked off because figures are
        // closed here regardless.
        switch (m_pathTypes[i] & 0xFE) {
        case kLineTo:
            if (i >= 1) AddLineEdges(m_pathPoints[i - 1].x, m_pathPoints[i - 1].y, m_pathPoints[i].x, m_pathPoints[i].y);
            break;
        case kBezierTo:
            // A Bezier takes the previous point plus three from the list. An incomplete group is
            // skipped, and i moves on by two on top of the loop's own step.
            if (i >= 1 && i + 2 < n) AddCurveEdges(i - 1, false);
            i += 2;
            break;
        case kSplineTo:
            if (i >= 1 && i + 2 < n) AddCurveEdges(i - 1, true);
            i += 2;
            break;
        case kSplineContinue:
            // One more point continues the spline, with the three points before it as the other
            // controls.
            if (i >= 3) AddCurveEdges(i - 3, true);
            break;
        case kMoveTo:
            // The old figure must be closed before its first and current points are replaced.
            closeFigure();
            m_firstPointSet = false;
            m_lastPoint = m_pathPoints[i];
            lastMove = i;
            break;
        default:
            break;
        }
    }
    closeFigure();
    FreePath();

    m_outline.reserve(m_nextEdge / 2);
    std::vector<int> row;
    for (int y = 0; y < m_height; ++y) {
        row.clear();
        for (int e = m_rowHeads[y]; e != 0; e = m_edges[e].next) row.push_back(m_edges[e].posAndDir);
        std::sort(row.begin(), row.end());
        int count = 0;
        int start = 0;
        // Non-zero winding: a span opens when the count leaves zero and ends when it returns, so
        // overlapping figures of the same direction merge. Values 7 and 20 are column 3 with +1
        // and column 10 with -1, giving the span 3 to 10, end exclusive.
        for (int v : row) {
            if (count == 0) start = v >> 1;
            count += (v & 1) ? 1 : -1;
            if (count == 0) {
                const int end = v >> 1;
                if (end > start) {
                    const uint64_t rowKey = (static_cast<uint64_t>(y) + kBias) << 32;
                    m_outline.push_back(Span(rowKey + start + kBias, rowKey + end + kBias));
                }
            }
        }
    }
    std::vector<Edge>().swap(m_edges);
    std::vector<int>().swap(m_rowHeads);
    m_nextEdge = 0;
    return true;
}

namespace {

// The union of `a` and `b` shifted by dy rows and stretched by dx on both sides, written into `out`
// (whose capacity is reused). Stretched copies may overlap their own neighbours as well as the other
// list's spans; the result never holds overlapping spans.
void MergeInto(Rasterizer::SpanList& out, const Rasterizer::SpanList& a, const Rasterizer::SpanList& b, int dx,
               int dy) {
    out.clear();
    out.reserve(a.size() + b.size());
    // A single addition shifts both row and column; unsigned wraparound makes negative dy work.
    // With dy = -1 and dx = 2 a start moves up one row and two columns left, and an end two
    // columns right. Both lists must be sorted by start.
    const uint64_t so = (static_cast<uint64_t>(static_cast<int64_t>(dy)) << 32) - static_cast<uint64_t>(static_cast<int64_t>(dx));
    const uint64_t eo = (static_cast<uint64_t>(static_cast<int64_t>(dy)) << 32) + static_cast<uint64_t>(static_cast<int64_t>(dx));
    // Spans in order of their start; each one that starts inside the last span extends it.
    size_t i = 0, j = 0;
    const size_t na = a.size(), nb = b.size();
    while (i < na || j < nb) {
        uint64_t s, e;
        if (j < nb && (i >= na || b[j].first + so < a[i].first)) {
            s = b[j].first + so;
            e = b[j].second + eo;
            ++j;
        } else {
            s = a[i].first;
            e = a[i].second;
            ++i;
        }
        if (!out.empty() && s <= out.back().second) {
            if (e > out.back().second) out.back().second = e;
        } else {
            out.push_back(Rasterizer::Span(s, e));
        }
    }
}

}  // namespace

// The source must not be the target itself, as the swap empties the target before the merge reads
// the source.
void Rasterizer::MergeShiftedSpans(SpanList& target, const SpanList& source, int dx, int dy) {
    SpanList a;
    a.swap(target);
    MergeInto(target, a, source, dx, dy);
}

// Fills m_wideOutline with the outline grown by a round pen and leaves m_outline as it is. Needs
// the spans from ConvertToSpans; an empty outline gives an empty result.
bool Rasterizer::WidenOutline(int radius) {
    radius = std::max(0, std::min(radius, kMaxWidenRadius));
    // Row by row: each row of the result is the union of the outline rows within the pen's reach, each
    // stretched by the pen's half width at its distance. The spans come out as merging the pen's rows one
    // after another made them, at a cost of the spans the pen reaches rather than of the whole result once a
    // pen row.
    std::vector<int> pen(2 * static_cast<size_t>(radius) + 1);
    // Half width of the circle at each row distance, rounded. For radius 5 it is 5 at distance 0,
    // 4 at distance 3 and 0 at distance 5.
    for (int dy = -radius; dy <= radius; ++dy)
        pen[dy + radius] = static_cast<int>(static_cast<float>(std::sqrt(static_cast<double>(radius) * radius - static_cast<double>(dy) * dy)) + 0.5f);
    struct Row {
        int64_t row;
        size_t begin, end;
        bool sameAsPrevious;  // the same columns as the row before it in the list
    };
    std::vector<Row> rows;
    for (size_t i = 0; i < m_outline.size();) {
        const uint64_t key = m_outline[i].first >> 32;
        size_t j = i + 1;
        while (j < m_outline.size() && (m_outline[j].first >> 32) == key) ++j;
        rows.push_back(Row{static_cast<int64_t>(key), i, j, false});
        i = j;
    }
    // Rows of the outline come in order; keep them so even if a caller's list did not.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.row < b.row; });
    auto sameColumns = [this](const Row& a, const Row& b) {
        if (a.end - a.begin != b.end - b.begin) return false;
        for (size_t i = 0; i < a.end - a.begin; ++i)
            if (static_cast<uint32_t>(m_outline[a.begin + i].first) != static_cast<uint32_t>(m_outline[b.begin + i].first) ||
                static_cast<uint32_t>(m_outline[a.begin + i].second) != static_cast<uint32_t>(m_outline[b.begin + i].second))
                return false;
        return true;
    };
    for (size_t k = 1; k < rows.size(); ++k) rows[k].sameAsPrevious = sameColumns(rows[k - 1], rows[k]);
    // The border has about the outline's spans to a row, on the pen's rows more.
    size_t widestRow = 0;
    for (const Row& row : rows) widestRow = std::max(widestRow, row.end - row.begin);
    SpanList wide;
    wide.reserve(m_outline.size() + (2 * static_cast<size_t>(radius) + 1) * widestRow);
    // The row so far and the next, as x pairs; the two take turns and keep their memory.
    std::vector<std::pair<uint32_t, uint32_t>> acc, next;
    size_t lo = 0;
    // With no rows, last is 0 and y starts at 1, so the loop does not run. Row numbers here still
    // contain the bias, so they do not go negative.
    const int64_t last = rows.empty() ? 0 : rows.back().row + radius;
    for (int64_t y = rows.empty() ? 1 : rows.front().row - radius; y <= last; ++y) {
        while (lo < rows.size() && rows[lo].row < y - radius) ++lo;
        acc.clear();
        // Starts at the first row still in reach and jumps from run to run. A row that begins a
        // run has its own flag ignored, since the row it equals may already lie out of reach.
        for (size_t k = lo, run = lo; k < rows.size() && rows[k].row <= y + radius; k = run) {
            // Rows of the same columns stretched by several widths cover what the widest covers: a run of
            // them (vertical stems) is merged once.
            uint32_t dx = static_cast<uint32_t>(pen[static_cast<size_t>(y - rows[k].row + radius)]);
            for (run = k + 1; run < rows.size() && rows[run].row <= y + radius && rows[run].sameAsPrevious; ++run)
                dx = std::max(dx, static_cast<uint32_t>(pen[static_cast<size_t>(y - rows[run].row + radius)]));
            next.clear();
            size_t a = 0, b = rows[k].begin;
            const size_t bEnd = rows[k].end;
            while (a < acc.size() || b < bEnd) {
                uint32_t s0, e0;
                // Merges by start, like MergeInto but on columns alone. One dx applies to the
                // whole row, so its spans stay in order, and the bias keeps the subtraction from
                // wrapping.
                if (b < bEnd && (a >= acc.size() || static_cast<uint32_t>(m_outline[b].first) - dx < acc[a].first)) {
                    s0 = static_cast<uint32_t>(m_outline[b].first) - dx;
                    e0 = static_cast<uint32_t>(m_outline[b].second) + dx;
                    ++b;
                } else {
                    s0 = acc[a].first;
                    e0 = acc[a].second;
                    ++a;
                }
                if (!next.empty() && s0 <= next.back().second) {
                    if (e0 > next.back().second) next.back().second = e0;
                } else {
                    next.emplace_back(s0, e0);
                }
            }
            acc.swap(next);
        }
        // y already carries the row bias and the columns carry theirs, so the two halves just need
        // joining.
        const uint64_t rowKey = static_cast<uint64_t>(y) << 32;
        for (const auto& p : acc) wide.push_back(Span(rowKey | p.first, rowKey | p.second));
    }
    // A word keeps its border while its entry is shown: not the growth's spare room.
    if (wide.capacity() > wide.size() + wide.size() / 4) wide.shrink_to_fit();
    m_wideOutline.swap(wide);
    m_wideBorder = radius;
    return true;
}

// Copies the spans and their geometry only. Path points and coverage are left out, so
// BuildCoverage has to run after a restore.
void Rasterizer::SaveConverted(ConvertedOutline& out) const {
    out.outline = m_outline;
    out.wideOutline = m_wideOutline;
    out.width = m_width;
    out.height = m_height;
    out.pathOffsetX = m_pathOffsetX;
    out.pathOffsetY = m_pathOffsetY;
    out.wideBorder = m_wideBorder;
    out.cut = m_cut;
}

// Coverage from an earlier outline stays in place until BuildCoverage replaces it.
void Rasterizer::RestoreConverted(const ConvertedOutline& in) {
    FreePath();
    m_outline = in.outline;
    m_wideOutline = in.wideOutline;
    m_width = in.width;
    m_height = in.height;
    m_pathOffsetX = in.pathOffsetX;
    m_pathOffsetY = in.pathOffsetY;
    m_wideBorder = in.wideBorder;
    m_cut = in.cut;
}

// Counts covered grid cells per pixel into two interleaved channels, with xsub and ysub as the
// shift within a pixel in eighths. An empty outline succeeds with empty coverage; false means
// memory ran out.
bool Rasterizer::BuildCoverage(int xsub, int ysub, bool blur) {
    std::vector<BYTE>().swap(m_coverage);
    if (m_width == 0 || m_height == 0) {
        m_coverageWidth = m_coverageHeight = 0;
        return true;
    }
    xsub &= 7;
    ysub &= 7;
    int extentX = m_width + xsub, extentY = m_height + ysub;
    m_offsetX = m_pathOffsetX - xsub;
    m_offsetY = m_pathOffsetY - ysub;
    // Rounding the margin to whole pixels (5 becomes 8) keeps the buffer aligned with the pixel
    // grid. Repeating it changes nothing, so coverage can be rebuilt from the same spans.
    m_wideBorder = (m_wideBorder + 7) & ~7;
    if (!m_wideOutline.empty()) {
        extentX += 2 * m_wideBorder;
        extentY += 2 * m_wideBorder;
        // Widened spans reach left of and above the origin; this moves both outlines inwards by
        // the margin, while the offsets below move the buffer back by the same amount.
        xsub += m_wideBorder;
        ysub += m_wideBorder;
        m_offsetX -= m_wideBorder;
        m_offsetY -= m_wideBorder;
    }
    m_coverageWidth = ((extentX + 7) >> 3) + 1;
    m_coverageHeight = ((extentY + 7) >> 3) + 1;
    try {
        m_coverage.assign(static_cast<size_t>(2) * m_coverageWidth * m_coverageHeight, 0);
    } catch (const std::bad_alloc&) {
        m_coverageWidth = m_coverageHeight = 0;
        return false;
    }
    auto sum = [&](const SpanList& spans, int channel) {
        for (const Span& sp : spans) {
            const int y = static_cast<int>((sp.first >> 32) - kBias) + ysub;
            const int x1 = static_cast<int>((sp.first & 0xFFFFFFFF) - kBias) + xsub;
            const int x2 = static_cast<int>((sp.second & 0xFFFFFFFF) - kBias) + xsub;
            if (x2 <= x1) continue;
            const int py = y >> 3;
            // A span that does not fit the buffer is skipped entirely, which keeps the writes
            // below within bounds.
            if (py < 0 || py >= m_coverageHeight || x1 < 0 || ((x2 - 1) >> 3) >= m_coverageWidth) continue;
            BYTE* rowBytes = &m_coverage[(static_cast<size_t>(py) * m_coverageWidth) * 2 + channel];
            const int first = x1 >> 3, last = (x2 - 1) >> 3;
            // Eight rows of eight cells add up to at most 64 per pixel as long as spans do not
            // overlap. Columns 5 to 18 add 3 to the first pixel, 8 to the second and 2 to the
            // third.
            if (first == last) {
                rowBytes[first * 2] += x2 - x1;
            } else {
                rowBytes[first * 2] += ((first + 1) << 3) - x1;
                for (int px = first + 1; px < last; ++px) rowBytes[px * 2] += 8;
                rowBytes[last * 2] += x2 - (last << 3);
            }
        }
    };
    sum(m_wideOutline, 1);
    sum(m_outline, 0);
    if (blur && m_coverageWidth >= 3 && m_coverageHeight >= 3) {
        // The filter reads from a copy, so pixels already blurred do not feed into their
        // neighbours. If the copy fails, the unblurred coverage remains.
        std::vector<BYTE> copy;
        try {
            copy = m_coverage;
        } catch (const std::bad_alloc&) {
            return false;
        }
        // With a border only the border is softened and the body stays sharp; without one the body
        // is blurred.
        const int channel = m_wideOutline.empty() ? 0 : 1;
        const int w = m_coverageWidth;
        for (int y = 1; y < m_coverageHeight - 1; ++y) {
            for (int x = 1; x < w - 1; ++x) {
                auto at = [&](int dx, int dy) { return copy[((y + dy) * w + (x + dx)) * 2 + channel]; };
                // The weights 1 2 1, 2 4 2, 1 2 1 sum to 16, so the shift by 4 keeps values within
                // 64. Pixels on the buffer's rim are left as they are.
                const int s = at(-1, -1) + 2 * at(0, -1) + at(1, -1) + 2 * at(-1, 0) + 4 * at(0, 0) + 2 * at(1, 0) +
                              at(-1, 1) + 2 * at(0, 1) + at(1, 1);
                m_coverage[(y * w + x) * 2 + channel] = static_cast<BYTE>(s >> 4);
            }
        }
    }
    return true;
}

// Draws the coverage onto the target within clip and returns the rectangle it covered, empty if
// nothing could be drawn. xsub and ysub are the full position in eighths of a pixel and should
// match those given to BuildCoverage.
RECT Rasterizer::BlendCoverage(const SubPicDesc& target, const RECT& clip, const BYTE* mask, int xsub, int ysub,
                               const DWORD* switches, bool body, bool border) const {
    RECT result = {0, 0, 0, 0};
    if (!switches || (!body && !border) || m_coverage.empty() || !target.bits || target.w <= 0 || target.h <= 0)
        return result;
    RECT r = {0, 0, target.w, target.h};
    if (!IntersectRect(&r, &r, &clip)) return result;
    // BuildCoverage subtracted the fraction that is added back here, so the sum is a whole pixel.
    // With path offset 8 and xsub 21, m_offsetX is 3 and (3 + 21 + 4) >> 3 is pixel 3; the
    // remaining 5 eighths are already in the coverage.
    int x = (m_offsetX + xsub + 4) >> 3;
    int y = (m_offsetY + ysub + 4) >> 3;
    int w = m_coverageWidth, h = m_coverageHeight;
    int xo = 0, yo = 0;
    if (x < r.left) {
        // Columns cut off on the left are remembered in xo, since both the coverage and the colour
        // switches count from the uncut edge.
        xo = r.left - x;
        w -= xo;
        x = r.left;
    }
    if (y < r.top) {
        yo = r.top - y;
        h -= yo;
        y = r.top;
    }
    if (x + w > r.right) w = r.right - x;
    if (y + h > r.bottom) h = r.bottom - y;
    if (w <= 0 || h <= 0) return result;
    result = RECT{x, y, x + w, y + h};

    // Switches are pairs of a colour and its starting column; 0xFFFFFFFF in the first pair means
    // one colour throughout. Otherwise the list must end with a start beyond the last column,
    // because the search below has no other stop.
    const bool single = switches[1] == 0xFFFFFFFF;
    const bool sse2 = (g_CpuFeatures.GetFlags() & CCpuFeatures::SSE2) != 0;
    std::vector<uint16_t> weights(w);
    for (int row = 0; row < h; ++row) {
        const BYTE* src = &m_coverage[(static_cast<size_t>(yo + row) * m_coverageWidth + xo) * 2];
        DWORD* dst = reinterpret_cast<DWORD*>(static_cast<BYTE*>(target.bits) + static_cast<size_t>(y + row) * target.pitch) + x;
        // The mask is indexed by target pixel and has target.w bytes to a row, independent of the
        // pitch.
        const BYTE* m = mask ? mask + static_cast<size_t>(y + row) * target.w + x : nullptr;
        // Source times mask (64 without one), so the weight of every run is (value x opacity) >> 12.
        const subrender::WeightSource source = !body   ? subrender::WeightSource::kRing
                                               : border ? subrender::WeightSource::kBorder
                                                        : subrender::WeightSource::kBody;
        if (sse2)
            subrender::RowWeightsSse2(weights.data(), src, m, w, source);
        else
            subrender::RowWeights(weights.data(), src, m, w, source);
        // Runs of one colour; switch columns count from the coverage buffer's left edge.
        const DWORD* sw = switches;
        for (int col = 0; col < w;) {
            int end = w;
            if (!single) {
                while (sw[3] <= static_cast<DWORD>(xo + col)) sw += 2;
                // The next colour's start is known to lie beyond the current column, so the run is
                // never empty. A switch at column 10 with xo = 4 ends the run at 6.
                end = static_cast<int>(std::min<DWORD>(static_cast<DWORD>(w), sw[3] - static_cast<DWORD>(xo)));
            }
            if (sse2)
                subrender::BlendRunSse2(dst + col, weights.data() + col, end - col, sw[0]);
            else
                subrender::BlendRun(dst + col, weights.data() + col, end - col, sw[0]);
            col = end;
        }
    }
    return result;
}
