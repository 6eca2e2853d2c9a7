// Scan conversion of one outline into anti-aliased coverage and its blending into a 32-bit
// subpicture. Positions: path points in 1/64 pixel, spans and word positions in grid units of
// 1/8 pixel, coverage in whole pixels with 64 levels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

#include <subtitles/subpic/sub_pic_interfaces.h>

// Colour changes along a row: pairs of (0xAARRGGBB with AA the opacity, first column). A start
// column of 0xFFFFFFFF in the first pair means one colour for the whole row; otherwise the last pair
// must start beyond every column.
typedef std::vector<DWORD> ColourSwitchTable;

class Rasterizer {
public:
    // Point type codes of the path.
    enum : BYTE {
        kLineTo = 2,
        kBezierTo = 4,
        kMoveTo = 6,
        kSplineContinue = 0xFA,
        kSplineTo = 0xFC,
        kMoveNoClose = 0xFE,
    };
    // Row in the high and x in the low 32 bits, each biased by 0x40000000.
    typedef std::pair<uint64_t, uint64_t> Span;
    typedef std::vector<Span> SpanList;

    // What scan conversion and widening made of a path, kept so that another word of the same path and
    // pen takes it in place of converting again.
    struct ConvertedOutline {
        SpanList outline, wideOutline;
        int width = 0, height = 0;
        int pathOffsetX = 0, pathOffsetY = 0;
        int wideBorder = 0;
        bool cut = false;
    };

    Rasterizer();
    virtual ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    bool BeginPathCapture(HDC dc);
    bool EndPathCapture(HDC dc);
    bool BeginPartialPathCapture(HDC dc, bool clear);
    bool EndPartialPathCapture(HDC dc, int dx, int dy);

    bool ConvertToSpans();
    bool WidenOutline(int radius);
    bool BuildCoverage(int xsub, int ysub, bool blur);
    void SaveConverted(ConvertedOutline& out) const;
    // Takes the outlines of an earlier conversion of the same path and pen; drops the path as
    // ConvertToSpans does.
    void RestoreConverted(const ConvertedOutline& in);
    RECT BlendCoverage(const SubPicDesc& target, const RECT& clip, const BYTE* mask, int xsub, int ysub,
                       const DWORD* switches, bool body, bool border) const;

    // The path as it stands before scan conversion; words transform it in place.
    std::vector<BYTE>& PathTypes() { return m_pathTypes; }
    std::vector<POINT>& PathPoints() { return m_pathPoints; }
    void FreePath();
    // Drops the outlines and the coverage; the next drawing converts the path again.
    void FreeOutlines();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const SpanList& Outline() const { return m_outline; }
    const SpanList& WideOutline() const { return m_wideOutline; }
    int CoverageWidth() const { return m_coverageWidth; }
    int CoverageHeight() const { return m_coverageHeight; }
    // Two bytes a pixel: body coverage, then border coverage.
    const BYTE* Coverage() const { return m_coverage.empty() ? nullptr : m_coverage.data(); }
    int OffsetX() const { return m_offsetX; }
    int OffsetY() const { return m_offsetY; }
    int PathOffsetX() const { return m_pathOffsetX; }
    int PathOffsetY() const { return m_pathOffsetY; }
    // True when the last scan conversion dropped edges or cut the outline to the bounded window.
    bool WasCut() const { return m_cut; }

    static void MergeShiftedSpans(SpanList& target, const SpanList& source, int dx, int dy);

private:
    struct Edge {
        int next;
        int posAndDir;
    };

    bool CaptureInto(HDC dc, int dx, int dy);
    void AddLineEdges(int x0, int y0, int x1, int y1);
    void AddCurveEdges(int first, bool spline);

    bool m_firstPointSet = false;
    POINT m_firstPoint = {0, 0};
    POINT m_lastPoint = {0, 0};
    std::vector<BYTE> m_pathTypes;
    std::vector<POINT> m_pathPoints;
    int m_width = 0;
    int m_height = 0;
    SpanList m_outline;
    SpanList m_wideOutline;
    int m_wideBorder = 0;
    std::vector<Edge> m_edges;
    int m_nextEdge = 0;
    std::vector<int> m_rowHeads;
    std::vector<BYTE> m_coverage;
    int m_coverageWidth = 0;
    int m_coverageHeight = 0;
    int m_pathOffsetX = 0, m_pathOffsetY = 0;
    int m_offsetX = 0, m_offsetY = 0;
    bool m_cut = false;
};
