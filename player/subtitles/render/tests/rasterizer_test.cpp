// The rasterizer against a plain reference: the same outline sampled at every grid row centre with
// exact crossings, the non-zero rule applied, widened by a brute-force round pen and blurred with the
// 3x3 kernel; coverage summed per pixel.
#include <subtitles/render/rasterizer.h>

#include <gtest/gtest.h>

#include "../blend_run.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Checks the rasterizer's spans, coverage, blur and blending against slow code simple enough to
// check by eye. Three scales meet here: path units, grid cells of 8 units, and pixels of 8 by 8
// cells, so a pixel is 64 units wide and its coverage runs from 0 to 64. A test loads figures into
// a fresh Rasterizer, converts them to spans, widens them if a border is wanted, builds the
// coverage and then reads or blends it; the steps must run in that order. The reference takes the
// same figures through a filled Grid, an optionally widened copy and a count of cells per pixel.
struct Figure {
    std::vector<POINT> points;  // path units, closed implicitly
};

// Grid cells (1/8 pixel) filled under the non-zero rule, sampled at row centres 8r + 4.
struct Grid {
    int x0, y0, w, h;  // grid units
    std::vector<char> cells;
    char& at(int x, int y) { return cells[static_cast<size_t>(y) * w + x]; }
};

// Fills the window of w by h cells whose top left cell is (x0, y0). Each row gathers the signed
// crossings of all figures together, so overlapping or nested figures share one winding number.
Grid ReferenceFill(const std::vector<Figure>& figures, int x0, int y0, int w, int h) {
    Grid g{x0, y0, w, h, std::vector<char>(static_cast<size_t>(w) * h, 0)};
    for (int r = 0; r < h; ++r) {
        const double yc = (y0 + r) * 8.0 + 4;
        std::vector<std::pair<double, int>> xs;
        for (const Figure& f : figures) {
            for (size_t i = 0; i < f.points.size(); ++i) {
                POINT a = f.points[i], b = f.points[(i + 1) % f.points.size()];
                // A horizontal edge crosses no row centre, and skipping it also keeps the division
                // by b.y - a.y below away from zero.
                if (a.y == b.y) continue;
                const int dir = b.y > a.y ? 1 : -1;
                const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
                // The half-open range counts a vertex lying exactly on a row centre once, not for
                // both edges that meet there. A rectangle from y 12 to 76 fills rows 1 to 8: the
                // centre of row 1 is 12 and is taken, the centre of row 9 is 76 and is left out.
                if (!(yc >= lo && yc < hi)) continue;
                const double x = a.x + (yc - a.y) * (b.x - a.x) / double(b.y - a.y);
                xs.push_back({x / 8.0, dir});
            }
        }
        for (int c = 0; c < w; ++c) {
            const double xc = x0 + c + 0.5;  // a grid cell is filled when its centre lies inside
            int wind = 0;
            for (auto& e : xs)
                if (e.first < xc) wind += e.second;  // a crossing exactly at a centre rounds up, as in the converter
            // Any non-zero winding fills the cell. Two overlapping figures of the same direction
            // give 2 and stay filled, while a reversed inner figure gives 1 - 1 = 0 and leaves a
            // hole.
            g.at(c, r) = wind != 0;
        }
    }
    return g;
}

// Stamps a round pen of radius r on every filled cell. The result grows by r cells on each side
// and its origin moves back by r, so the pen cannot write outside it and the absolute position of
// the shape is kept.
Grid ReferenceWiden(Grid& g, int r) {
    Grid out{g.x0 - r, g.y0 - r, g.w + 2 * r, g.h + 2 * r, {}};
    out.cells.assign(static_cast<size_t>(out.w) * out.h, 0);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            if (!g.at(x, y)) continue;
            for (int dy = -r; dy <= r; ++dy) {
                // Half-width of the pen at row offset dy, rounded to the nearest cell. With r =
                // 13, row 5 gives sqrt(169 - 25) = 12 and row 13 gives 0, a single cell. The
                // rounding through float has to match the rasterizer's, since the square cases
                // allow no difference.
                const int dx = static_cast<int>(static_cast<float>(std::sqrt(double(r) * r - double(dy) * dy)) + 0.5f);
                for (int ex = -dx; ex <= dx; ++ex) out.at(x + r + ex, y + r + dy) = 1;
            }
        }
    return out;
}

// Coverage of whole pixels at absolute pixel (px, py).
int CoverageAt(Grid& g, int px, int py) {
    int sum = 0;
    for (int y = py * 8; y < py * 8 + 8; ++y)
        for (int x = px * 8; x < px * 8 + 8; ++x) {
            // Cells outside the grid count as empty, so callers may ask for pixels beyond the
            // window.
            const int cx = x - g.x0, cy = y - g.y0;
            if (cx >= 0 && cy >= 0 && cx < g.w && cy < g.h) sum += g.at(cx, cy);
        }
    return sum;
}

// Appends to the path without clearing it, so the rasterizer should be a new one. The first point
// of each figure starts it with a move; the closing edge is not added and is left to the
// converter.
void Load(Rasterizer& r, const std::vector<Figure>& figures) {
    for (const Figure& f : figures)
        for (size_t i = 0; i < f.points.size(); ++i) {
            r.PathPoints().push_back(f.points[i]);
            r.PathTypes().push_back(i == 0 ? Rasterizer::kMoveTo : Rasterizer::kLineTo);
        }
}

// The rasterizer's coverage channel at absolute pixel (px, py).
int Measured(const Rasterizer& r, int channel, int px, int py) {
    // The offsets are in grid cells. The shift rounds down for negative values too: -5 gives pixel
    // -1, where dividing by 8 would give 0 and shift the comparison by a pixel.
    const int cx = px - (r.OffsetX() >> 3), cy = py - (r.OffsetY() >> 3);
    if (cx < 0 || cy < 0 || cx >= r.CoverageWidth() || cy >= r.CoverageHeight()) return 0;
    // Two bytes are interleaved for each pixel: channel 0 is the body, channel 1 the border.
    return r.Coverage()[(cy * r.CoverageWidth() + cx) * 2 + channel];
}

// Takes path units, so Rect(64, 64, 704, 704) covers pixels 1 to 10 both ways. The two point
// orders give opposite winding signs, which is what lets one rectangle cut a hole in another.
Figure Rect(int l, int t, int rr, int b, bool clockwise = true) {
    Figure f;
    if (clockwise)
        f.points = {{l, t}, {rr, t}, {rr, b}, {l, b}};
    else
        f.points = {{l, t}, {l, b}, {rr, b}, {rr, t}};
    return f;
}

struct ShapeCase {
    const char* name;
    std::vector<Figure> figures;
    int widen;     // grid units, -1 none
    int tolerance; // per pixel; 0 for shapes whose crossings are exact
};

class RasterizerShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RasterizerShapes, CoverageMatchesReference) {
    const ShapeCase& c = GetParam();
    Rasterizer r;
    Load(r, c.figures);
    ASSERT_TRUE(r.ConvertToSpans());
    // A radius of 0 still calls the widening and compares the border channel; only -1 leaves the
    // border out.
    if (c.widen >= 0) r.WidenOutline(c.widen);
    ASSERT_TRUE(r.BuildCoverage(0, 0, false));
    // The window spans pixels -8 to 71, which holds the shapes with their borders. The loops below
    // go further out, where the reference is 0, so stray coverage there is noticed as well.
    Grid fill = ReferenceFill(c.figures, -64, -64, 640, 640);
    Grid wide = c.widen >= 0 ? ReferenceWiden(fill, c.widen) : fill;
    long refSum = 0, gotSum = 0;
    for (int py = -10; py < 80; ++py)
        for (int px = -10; px < 80; ++px) {
            const int want = CoverageAt(fill, px, py);
            EXPECT_NEAR(Measured(r, 0, px, py), want, c.tolerance) << c.name << " body at " << px << "," << py;
            if (c.widen >= 0) {
                EXPECT_NEAR(Measured(r, 1, px, py), CoverageAt(wide, px, py), c.tolerance)
                    << c.name << " border at " << px << "," << py;
            }
            refSum += want;
            gotSum += Measured(r, 0, px, py);
        }
    // The per-pixel tolerance would let every edge pixel err the same way. Comparing the totals
    // within one percent catches such a steady bias.
    EXPECT_NEAR(double(gotSum), double(refSum), refSum * 0.01 + 1) << c.name;
}

std::vector<ShapeCase> Shapes() {
    Figure tri;
    tri.points = {{100, 90}, {1500, 700}, {300, 2100}};
    Figure star;
    // Self-crossing; shifted off the exact half-unit crossings, where both roundings are right.
    star.points = {{1603, 200}, {2403, 2600}, {403, 1000}, {2803, 1000}, {803, 2600}};
    // In the pair closer than the pen the gap is 352 - 320 = 32 units, or 4 cells, against a
    // radius of 13, so the two borders run into each other and their spans have to be joined.
    return {
        {"square on whole pixels", {Rect(64, 64, 704, 704)}, -1, 0},
        {"square off grid", {Rect(67, 101, 451, 333)}, -1, 0},
        {"row centre included at start, excluded at end", {Rect(0, 12, 640, 76)}, -1, 0},
        {"overlapping same direction", {Rect(64, 64, 640, 640), Rect(320, 320, 960, 960)}, -1, 0},
        {"inner figure reversed leaves a hole", {Rect(64, 64, 1280, 1280), Rect(320, 320, 960, 960, false)}, -1, 0},
        {"triangle", {tri}, -1, 2},
        {"self-crossing star, non-zero", {star}, -1, 2},
        {"widened square r=0", {Rect(64, 64, 704, 704)}, 0, 0},
        {"widened square r=13", {Rect(64, 64, 704, 704)}, 13, 0},
        {"widened pair closer than the pen", {Rect(64, 64, 320, 704), Rect(352, 64, 704, 704)}, 13, 0},
        {"widened triangle r=16", {tri}, 16, 3},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, RasterizerShapes, ::testing::ValuesIn(Shapes()),
                         [](const auto& info) {
                             std::string n;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "widened square r=13" becomes widened_square_r_13. Names in the
                             // table must still differ after this replacement.
                             for (const char* p = info.param.name; *p; ++p) n += isalnum(*p) ? *p : '_';
                             return n;
                         });

// The border is built row by row; its spans must be those that merging the pen's rows into the whole
// outline one after another gives: many spans to a row, rows farther apart than the pen, pens of one row.
TEST(Rasterizer, WidenedSpansEqualThePenRowsMergedInTurn) {
    struct Case {
        const char* name;
        std::vector<Figure> figures;
        int radius;
    };
    std::vector<Case> cases = {
        {"comb of narrow bars", {}, 16},
        {"shapes far apart", {Rect(0, 0, 64, 64), Rect(0, 40000, 640, 40128), Rect(9000, 0, 9100, 900)}, 24},
        {"radius 0", {Rect(0, 0, 300, 200), Rect(100, 50, 400, 260)}, 0},
        {"radius 1", {Rect(0, 0, 300, 200), Rect(320, 0, 330, 200)}, 1},
    };
    // Bars start 100 units apart and are 30 to 69 wide, so the gaps are about 4 to 9 cells and a
    // pen of radius 16 closes them. Staggered tops and growing heights make the set of bars change
    // from row to row.
    for (int i = 0; i < 40; ++i) cases[0].figures.push_back(Rect(i * 100, (i % 5) * 40, i * 100 + 30 + i, 600 + i * 7));
    for (const Case& c : cases) {
        Rasterizer r;
        Load(r, c.figures);
        ASSERT_TRUE(r.ConvertToSpans()) << c.name;
        Rasterizer::SpanList expected;
        for (int dy = -c.radius; dy <= c.radius; ++dy) {
            // Same rounded half-width as in ReferenceWiden. Radius 1 gives 0, 1, 0 for the three
            // rows, a plus of five cells.
            const int dx = static_cast<int>(
                static_cast<float>(std::sqrt(double(c.radius) * c.radius - double(dy) * dy)) + 0.5f);
            Rasterizer::MergeShiftedSpans(expected, r.Outline(), dx, dy);
        }
        ASSERT_TRUE(r.WidenOutline(c.radius)) << c.name;
        // Without this, two empty lists would pass as equal.
        EXPECT_FALSE(expected.empty()) << c.name;
        EXPECT_TRUE(r.WideOutline() == expected) << c.name << ": " << r.WideOutline().size() << " spans against "
                                                 << expected.size();
    }
}

TEST(Rasterizer, VectorWeightsAndBlendsEqualThePlainOnes) {
    // Every length up to a few vectors and beyond, so that the vector bodies and the plain tails both run.
    uint32_t seed = 12345;
    // The fixed seed makes each run see the same data. The top byte is used because the low bits
    // of such a generator repeat after short periods.
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    const subrender::WeightSource sources[] = {subrender::WeightSource::kBody, subrender::WeightSource::kBorder,
                                               subrender::WeightSource::kRing};
    for (int n = 0; n <= 37; ++n)
        for (const subrender::WeightSource source : sources)
            for (const bool masked : {false, true}) {
                std::vector<BYTE> coverage(2 * n + 16), mask(n + 16);
                // Keeps the bytes within 0 to 64, the range of real coverage and mask values.
                for (BYTE& c : coverage) c = static_cast<BYTE>(next() % 65);
                for (BYTE& m : mask) m = static_cast<BYTE>(next() % 65);
                // One element more than n, preset to 7 in both, shows up in the comparison if only
                // one version writes past the end of the row.
                std::vector<uint16_t> plain(n + 1, 7), vector(n + 1, 7);
                subrender::RowWeights(plain.data(), coverage.data(), masked ? mask.data() : nullptr, n, source);
                subrender::RowWeightsSse2(vector.data(), coverage.data(), masked ? mask.data() : nullptr, n, source);
                EXPECT_EQ(plain, vector) << "n " << n << " source " << static_cast<int>(source) << " masked " << masked;
                std::vector<DWORD> a(n + 1), b;
                for (DWORD& d : a) d = (next() << 24) | (next() << 16) | (next() << 8) | next();
                b = a;
                const DWORD colour = 0xC0000000 | (next() << 16) | (next() << 8) | next();
                // Both blends get the plain weights, so a mistake in the vector weights cannot
                // also show as a blending failure.
                subrender::BlendRun(a.data(), plain.data(), n, colour);
                subrender::BlendRunSse2(b.data(), plain.data(), n, colour);
                EXPECT_EQ(a, b) << "n " << n;
            }
}

TEST(Rasterizer, CurvesMatchTheirFinelyFlattenedPolygon) {
    // A cubic Bezier loop and a closed B-spline, each compared with a 4000-segment polygon.
    struct Curve {
        bool spline;
        std::vector<POINT> p;
    } curves[] = {{false, {{200, 1200}, {200, -400}, {2600, -400}, {2600, 1200}}},
                  {true, {{300, 300}, {2300, 300}, {2300, 2300}, {300, 2300}}}};
    for (const Curve& c : curves) {
        Rasterizer r;
        std::vector<Figure> ref(1);
        if (!c.spline) {
            r.PathPoints() = {c.p[0], c.p[1], c.p[2], c.p[3]};
            r.PathTypes() = {Rasterizer::kMoveTo, Rasterizer::kBezierTo, Rasterizer::kBezierTo, Rasterizer::kBezierTo};
            // The end point t = 1 is included, and the implicit closing edge then runs straight
            // back to the start along y = 1200. The control points reach up to y = -400 but the
            // curve only to 0: at t = 0.5 it is (1200 - 1200 - 1200 + 1200) / 8.
            for (int i = 0; i <= 4000; ++i) {
                const double t = i / 4000.0, u = 1 - t;
                auto b = [&](int k) {
                    return u * u * u * (k ? c.p[0].y : c.p[0].x) + 3 * u * u * t * (k ? c.p[1].y : c.p[1].x) +
                           3 * u * t * t * (k ? c.p[2].y : c.p[2].x) + t * t * t * (k ? c.p[3].y : c.p[3].x);
                };
                ref[0].points.push_back(POINT{LONG(b(0)), LONG(b(1))});
            }
        } else {
            // Closed spline: the four control points, then the first three again as continuations.
            r.PathPoints() = {c.p[0], c.p[1], c.p[2], c.p[3], c.p[0], c.p[1], c.p[2]};
            // Seven points give four spline segments, one for each run of four neighbouring
            // points, matching the four values of seg below.
            r.PathTypes() = {Rasterizer::kMoveNoClose, Rasterizer::kSplineTo, Rasterizer::kSplineTo, Rasterizer::kSplineTo,
                             Rasterizer::kSplineContinue, Rasterizer::kSplineContinue, Rasterizer::kSplineContinue};
            // A move-without-close figure is still closed by the scan converter only after a move;
            // this path has none, so the spline must close itself through the continuations.
            for (int seg = 0; seg < 4; ++seg)
                for (int i = 0; i < 1000; ++i) {
                    const double t = i / 1000.0;
                    const POINT& p0 = c.p[seg % 4];
                    const POINT& p1 = c.p[(seg + 1) % 4];
                    const POINT& p2 = c.p[(seg + 2) % 4];
                    const POINT& p3 = c.p[(seg + 3) % 4];
                    auto bs = [&](double a, double b, double cc, double d) {
                        // Weights of the uniform cubic B-spline, summing to 6 before the division.
                        // At t = 0 they are 1, 4, 1, 0, so the first point is x = (300 + 4 * 2300
                        // + 2300) / 6 = 1966 and y = (300 + 4 * 300 + 2300) / 6 = 633 after
                        // truncation.
                        return ((1 - t) * (1 - t) * (1 - t) * a + (3 * t * t * t - 6 * t * t + 4) * b +
                                (-3 * t * t * t + 3 * t * t + 3 * t + 1) * cc + t * t * t * d) / 6;
                    };
                    ref[0].points.push_back(POINT{LONG(bs(p0.x, p1.x, p2.x, p3.x)), LONG(bs(p0.y, p1.y, p2.y, p3.y))});
                }
        }
        ASSERT_TRUE(r.ConvertToSpans());
        ASSERT_TRUE(r.BuildCoverage(0, 0, false));
        Grid fill = ReferenceFill(ref, -64, -64, 640, 640);
        long refSum = 0, gotSum = 0, worst = 0;
        for (int py = -8; py < 60; ++py)
            for (int px = -8; px < 60; ++px) {
                const int want = CoverageAt(fill, px, py), got = Measured(r, 0, px, py);
                refSum += want;
                gotSum += got;
                worst = std::max<long>(worst, std::abs(want - got));
            }
        // Makes sure there is a real shape to compare; two empty results would meet the checks
        // below.
        EXPECT_GT(refSum, 1000);
        EXPECT_NEAR(double(gotSum), double(refSum), refSum * 0.01) << (c.spline ? "spline" : "bezier");
        // No pixel may differ by more than 16 of 64, a quarter of its area, which leaves room for
        // the rasterizer's coarser flattening along the edge.
        EXPECT_LE(worst, 16) << (c.spline ? "spline" : "bezier");
    }
}

TEST(Rasterizer, BlurIsTheWeightedThreeByThreeOfTheBodyOrBorder) {
    for (int widen : {-1, 8}) {
        Rasterizer plain, blurred;
        std::vector<Figure> f = {Rect(67, 101, 451, 333)};
        Load(plain, f);
        Load(blurred, f);
        plain.ConvertToSpans();
        blurred.ConvertToSpans();
        if (widen >= 0) {
            plain.WidenOutline(widen);
            blurred.WidenOutline(widen);
        }
        plain.BuildCoverage(0, 0, false);
        blurred.BuildCoverage(0, 0, true);
        const int w = plain.CoverageWidth(), h = plain.CoverageHeight();
        ASSERT_EQ(w, blurred.CoverageWidth());
        // With a border only the border channel is blurred, and without one the body is. The other
        // channel must come through unchanged, as the last check in the loop demands.
        const int ch = widen >= 0 ? 1 : 0;
        const BYTE* p = plain.Coverage();
        const BYTE* b = blurred.Coverage();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int want = p[(y * w + x) * 2 + ch];
                // The outermost pixels lack some neighbours and keep their unblurred value.
                if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
                    static const int k[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
                    int s = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) s += k[dy + 1][dx + 1] * p[((y + dy) * w + x + dx) * 2 + ch];
                    // The weights sum to 16, so the shift restores the scale and rounds down. Even
                    // coverage of 64 stays 64; beside a straight edge, with one empty column and
                    // two full ones, the result is 64 * 12 / 16 = 48.
                    want = s >> 4;
                }
                ASSERT_EQ(b[(y * w + x) * 2 + ch], want) << x << "," << y;
                ASSERT_EQ(b[(y * w + x) * 2 + (1 - ch)], p[(y * w + x) * 2 + (1 - ch)]);
            }
    }
    // Buffers below 3 pixels are never blurred.
    Rasterizer tiny;
    Load(tiny, {Rect(0, 0, 8, 8)});
    tiny.ConvertToSpans();
    tiny.BuildCoverage(0, 0, true);
    EXPECT_LT(tiny.CoverageHeight(), 3);
}

// Clears the pixels to black with FF in the top byte, which means fully transparent here. The
// descriptor points into the vector, so the vector must outlive it and must not be resized while
// it is in use.
SubPicDesc Target(std::vector<DWORD>& pixels, int w, int h) {
    pixels.assign(static_cast<size_t>(w) * h, 0xFF000000);
    SubPicDesc d;
    d.type = 0;
    d.w = w;
    d.h = h;
    d.bpp = 32;
    d.pitch = w * 4;
    d.bits = pixels.data();
    return d;
}

TEST(Rasterizer, BlendsPremultipliedWithTransparencyInTheTopByte) {
    Rasterizer r;
    Load(r, {Rect(0, 0, 640, 640)});  // 10 x 10 pixels at the origin
    r.ConvertToSpans();
    r.BuildCoverage(0, 0, false);
    std::vector<DWORD> px;
    SubPicDesc t = Target(px, 40, 20);
    const DWORD white[] = {0xFFFFFFFF, 0xFFFFFFFF};
    RECT clip = {0, 0, 40, 20};
    // The position is in grid cells: 16 and 24 are pixels 2 and 3, the left and top expected
    // below.
    RECT got = r.BlendCoverage(t, clip, nullptr, 16, 24, white, true, false);
    EXPECT_EQ(got.left, 2);
    EXPECT_EQ(got.top, 3);
    // Transparency falls from FF to 00 while each colour byte reaches FE, not FF; the test fixes
    // this rounding exactly.
    EXPECT_EQ(px[5 * 40 + 5], 0x00FEFEFEu);  // full coverage, opaque white on a cleared pixel
    EXPECT_EQ(px[0], 0xFF000000u);           // weight 0 leaves the pixel alone

    // Switch table: columns below 4 in red, the rest in blue.
    std::vector<DWORD> px2;
    SubPicDesc t2 = Target(px2, 40, 20);
    // Pairs of a colour and the column where it starts: red from 0, blue from 4. The start in the
    // last pair lies far beyond the target's columns, so column 3 is the last red one and column 4
    // the first blue.
    const DWORD sw[] = {0xFFFF0000, 0, 0xFF0000FF, 4, 0xFF0000FF, 0x00FFFFFF};
    r.BlendCoverage(t2, clip, nullptr, 0, 0, sw, true, false);
    EXPECT_EQ(px2[5 * 40 + 3], 0x00FE0000u);
    EXPECT_EQ(px2[5 * 40 + 4], 0x000000FEu);

    // A clip that misses the word leaves the target alone.
    std::vector<DWORD> px3;
    SubPicDesc t3 = Target(px3, 40, 20);
    // The word covers columns 0 to 9 and this clip starts at 30, so nothing is drawn and the
    // returned rectangle is empty.
    RECT away = {30, 0, 40, 20};
    RECT none = r.BlendCoverage(t3, away, nullptr, 0, 0, white, true, false);
    EXPECT_TRUE(IsRectEmpty(&none));
    for (DWORD v : px3) ASSERT_EQ(v, 0xFF000000u);

    // An alpha mask of 32 halves the weight.
    std::vector<DWORD> px4;
    SubPicDesc t4 = Target(px4, 40, 20);
    // One byte for each target pixel, on the same 0 to 64 scale as the coverage.
    std::vector<BYTE> mask(40 * 20, 32);
    r.BlendCoverage(t4, clip, mask.data(), 0, 0, white, true, false);
    EXPECT_EQ(px4[5 * 40 + 5], 0x807E7E7Eu);  // weight 127
}

TEST(Rasterizer, HugeOutlinesAreCutToTheBoundedWindow) {
    // A square millions of pixels wide with a flood of points: bounded grid and bounded time.
    Rasterizer r;
    // The corners are 4000000000 units apart, more than a 32-bit signed integer holds, so
    // differences between them need wider arithmetic.
    r.PathPoints() = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}};
    r.PathTypes() = {Rasterizer::kMoveTo, Rasterizer::kLineTo, Rasterizer::kLineTo, Rasterizer::kLineTo};
    ASSERT_TRUE(r.ConvertToSpans());
    EXPECT_TRUE(r.WasCut());
    EXPECT_LE(r.Width(), 2048 * 8);
    EXPECT_LE(r.Height(), 2048 * 8);
    r.WidenOutline(1 << 30);  // radius clamped
    ASSERT_TRUE(r.BuildCoverage(0, 0, true));
    // The cut window is at most 2048 pixels wide; the clamped radius may add up to 128 on each
    // side, and 2 more are allowed for the edges.
    EXPECT_LE(r.CoverageWidth(), 2048 + 128 * 2 + 2);
    // Pixel (300, 300) of the buffer is further in than the widest border, so body and border are
    // both full there. The blur leaves the border at 64 because its neighbours are full too.
    EXPECT_EQ(r.Coverage()[(300 * r.CoverageWidth() + 300) * 2], 64);
    EXPECT_EQ(r.Coverage()[(300 * r.CoverageWidth() + 300) * 2 + 1], 64);
}

}  // namespace
