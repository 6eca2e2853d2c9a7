/*
 * Turns styled words and vector drawings into measured boxes and then into coverage masks for
 * drawing or clipping. Words are measured or parsed when constructed; PrepareAt later builds the
 * path, projects it, converts and widens it or takes a kept outline, and makes the coverage. Text
 * measuring and glyph capture share one memory device context, which must first be referenced
 * through AddSharedTextDCRef; dropping the last reference also empties the font, glyph and outline
 * caches. Path points are in 1/64 pixel, word sizes and positions in 1/8 pixel.
 */
#include <subtitles/render/words.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include <app/core/diagnostics.h>
#include <subtitles/render/render_limits.h>

#include "outline_cache.h"

using subrender::ClampToInt;
using subrender::kMaxDrawingPoints;
using subrender::kMaxPathCoord;

namespace {

// One font is selected into the shared context at a time, so the overlays' threads take turns with it.
std::mutex g_textDCMutex;
HDC g_textDC = nullptr;
int g_textDCRefs = 0;

// Fonts already made, by their LOGFONT: creating a GDI font and reading its metrics costs more than
// measuring a word, and a subtitle makes one per word and per path capture. Every overlay renders on a
// thread of its own and they share the cache, so it is locked; a font is taken and given back under the
// lock, and entries in use are never evicted. The cache goes with the text device context.
struct CachedFont {
    // Compared byte by byte, including what follows the face name's terminator, so keys must start
    // from a zeroed structure as in WordLogFont.
    LOGFONTW key;
    HFONT font;
    int ascent, descent;
    int users;
};
constexpr size_t kFontCacheSize = 32;
std::mutex g_fontMutex;
std::vector<CachedFont> g_fonts;
size_t g_nextEviction = 0;

// The font of `lf` with one more user, when one is kept.
bool TakeCachedFont(const LOGFONTW& lf, HFONT& font, int& ascent, int& descent) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    for (CachedFont& f : g_fonts) {
        if (memcmp(&f.key, &lf, sizeof lf)) continue;
        ++f.users;
        font = f.font;
        ascent = f.ascent;
        descent = f.descent;
        return true;
    }
    return false;
}

// Takes ownership of `font` when it finds room; false when every entry is in use.
bool CacheFont(const LOGFONTW& lf, HFONT font, int ascent, int descent) {
    // Two threads that miss the same font at once each add an entry here; ReleaseFont matches by
    // handle, so their user counts stay apart.
    std::lock_guard<std::mutex> lock(g_fontMutex);
    if (!g_textDC) return false;
    if (g_fonts.size() < kFontCacheSize) {
        g_fonts.push_back(CachedFont{lf, font, ascent, descent, 1});
        return true;
    }
    // Round robin over idle slots: with 32 entries, g_nextEviction at 30 and slot 30 in use, an
    // idle slot 31 is replaced and the next search starts at 0.
    for (size_t n = 0; n < g_fonts.size(); ++n) {
        CachedFont& f = g_fonts[(g_nextEviction + n) % g_fonts.size()];
        if (f.users) continue;
        DeleteObject(f.font);
        f = CachedFont{lf, font, ascent, descent, 1};
        g_nextEviction = (g_nextEviction + n + 1) % g_fonts.size();
        return true;
    }
    return false;
}

void ReleaseFont(HFONT font) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    for (CachedFont& f : g_fonts)
        if (f.font == font && f.users > 0) --f.users;
}

// Deletes fonts whatever their user count, so a CMyFont taken from the cache must be gone before
// the last context reference is.
void ClearFontCache() {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    for (CachedFont& f : g_fonts) DeleteObject(f.font);
    g_fonts.clear();
    g_nextEviction = 0;
}

// Glyph outlines already captured, by font, spacing and text. An animated entry is built again for
// every frame; when only its transform changes, its words keep their outlines and GDI is not asked
// again. Bounded by entries and points; the oldest go first.
struct GlyphPath {
    // One type per point; the points are as captured, before scaling and projection.
    std::vector<BYTE> types;
    std::vector<POINT> points;
};
constexpr size_t kPathCacheEntries = 512;
constexpr size_t kPathCachePoints = size_t(1) << 21;
std::mutex g_pathMutex;
std::unordered_map<std::wstring, GlyphPath> g_paths;
// Holds the same keys as g_paths in order of insertion; a hit does not move its key.
std::deque<std::wstring> g_pathOrder;
size_t g_pathPoints = 0;
// Running totals that clearing the caches does not reset, so callers compare two readings. They
// are raised outside the locks, hence atomic.
std::atomic<size_t> g_pathCaptures{0};
std::atomic<size_t> g_outlineConversions{0};

std::wstring GlyphPathKey(const LOGFONTW& lf, int spacing, const CString& text) {
    // The structure's raw bytes serve as 46 characters and the spacing as 2 more. With a prefix of
    // fixed length the text cannot be mistaken for part of it, and the explicit lengths keep
    // embedded zeros.
    std::wstring key(reinterpret_cast<const wchar_t*>(&lf), sizeof lf / sizeof(wchar_t));
    key.append(reinterpret_cast<const wchar_t*>(&spacing), sizeof spacing / sizeof(wchar_t));
    key.append(text.GetString(), text.GetLength());
    return key;
}

bool FindGlyphPath(const std::wstring& key, std::vector<BYTE>& types, std::vector<POINT>& points) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    auto it = g_paths.find(key);
    if (it == g_paths.end()) return false;
    // Copied, because ProjectPath changes the word's points in place and the kept ones must stay
    // unprojected.
    types = it->second.types;
    points = it->second.points;
    return true;
}

void KeepGlyphPath(const std::wstring& key, const std::vector<BYTE>& types, const std::vector<POINT>& points) {
    if (points.size() > kPathCachePoints / 4) return;
    std::lock_guard<std::mutex> lock(g_pathMutex);
    // Another thread may have kept the same path since the lookup. A second entry in g_pathOrder
    // would later name a path already erased.
    if (g_paths.count(key)) return;
    // One path holds at most a quarter of the point limit, so evicting always ends with room for
    // it.
    while (!g_pathOrder.empty() && (g_paths.size() >= kPathCacheEntries || g_pathPoints + points.size() > kPathCachePoints)) {
        auto old = g_paths.find(g_pathOrder.front());
        g_pathPoints -= old->second.points.size();
        g_paths.erase(old);
        g_pathOrder.pop_front();
    }
    g_paths.emplace(key, GlyphPath{types, points});
    g_pathOrder.push_back(key);
    g_pathPoints += points.size();
}

void ClearGlyphPaths() {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_paths.clear();
    g_pathOrder.clear();
    g_pathPoints = 0;
}

// Selects a font for a scope and then puts the previous one back, so the font is no longer
// selected when it may be deleted. The caller holds g_textDCMutex for the whole scope.
class FontSelection {
public:
    FontSelection(HDC dc, HFONT font) : m_dc(dc), m_old(static_cast<HFONT>(SelectObject(dc, font))) {}
    ~FontSelection() { SelectObject(m_dc, m_old); }

private:
    HDC m_dc;
    HFONT m_old;
};

bool IsWindows9x() { return (GetVersion() & 0x80000000) != 0; }

}  // namespace

HDC SharedTextDC() { return g_textDC; }

void AddSharedTextDCRef() {
    std::lock_guard<std::mutex> lock(g_textDCMutex);
    if (g_textDCRefs++ == 0) {
        g_textDC = CreateCompatibleDC(nullptr);
        // With an opaque background TextOut would add the character cells' boxes to a captured
        // path.
        SetBkMode(g_textDC, TRANSPARENT);
        SetTextColor(g_textDC, 0xFFFFFF);
        SetMapMode(g_textDC, MM_TEXT);
    }
}

void ReleaseSharedTextDCRef() {
    std::lock_guard<std::mutex> lock(g_textDCMutex);
    // A release without a reference is ignored. The caches go while the mutex is held, so no font
    // being deleted is selected in the context.
    if (g_textDCRefs > 0 && --g_textDCRefs == 0) {
        ClearFontCache();
        ClearGlyphPaths();
        subrender::ClearOutlines();
        DeleteDC(g_textDC);
        g_textDC = nullptr;
    }
}

LOGFONTW WordLogFont(const STSStyle& style) {
    LOGFONTW lf = {};
    // The size is the word's own in 1/64 pixel, not points at the screen's resolution (asking the screen
    // costs more than measuring the word).
    StyleToLogFontFace(lf, style);
    // A positive height asks GDI for the cell height; a fontSize of 1920 is 30 pixels.
    lf.lfHeight = static_cast<LONG>(style.fontSize + 0.5);
    // Glyphs are captured upright because ProjectPath applies the angles; turning them here too
    // would turn them twice.
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = ANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = 0;
    return lf;
}

CMyFont::CMyFont(const STSStyle& style) {
    LOGFONTW lf = WordLogFont(style);
    HFONT cached = nullptr;
    if (TakeCachedFont(lf, cached, m_ascent, m_descent)) {
        m_hObject = cached;
        m_cached = true;
        return;
    }
    // The key keeps the face asked for even when Arial replaces it below, so the next request for
    // the missing face is a hit.
    const LOGFONTW key = lf;
    if (!CreateFontIndirect(&lf)) {
        wcscpy_s(lf.lfFaceName, L"Arial");
        CreateFontIndirect(&lf);
    }
    {
        std::lock_guard<std::mutex> lock(g_textDCMutex);
        HDC dc = g_textDC;
        if (!dc || !m_hObject) return;
        FontSelection sel(dc, *this);
        TEXTMETRICW tm = {};
        if (GetTextMetricsW(dc, &tm)) {
            // From 1/64 to 1/8 pixel, rounded: 1003 gives 125 and 1004 gives 126.
            m_ascent = (tm.tmAscent + 4) >> 3;
            m_descent = (tm.tmDescent + 4) >> 3;
        }
    }
    // When no slot is free this object keeps the font, and the destructor leaves it to the base
    // class.
    m_cached = CacheFont(key, *this, m_ascent, m_descent);
}

CMyFont::~CMyFont() {
    if (!m_cached) return;
    // Must come before Detach, which clears the handle the cache entry is found by.
    ReleaseFont(*this);
    Detach();  // the cache keeps the handle
}

CWord::CWord(const STSStyle& style, const CString& text, int ktype, int kstart, int kend)
    : m_text(text), m_style(style), m_ktype(ktype), m_kstart(kstart), m_kend(kend) {
    if (text.IsEmpty()) m_whiteSpace = m_lineBreak = true;
    CMyFont font(style);
    // The font is made without the style's scale, so it is applied here: 150 percent of an ascent
    // of 125 gives 187, truncated.
    m_ascent = static_cast<int>(style.scaleY / 100 * font.m_ascent);
    m_descent = static_cast<int>(style.scaleY / 100 * font.m_descent);
}

CWord::~CWord() = default;

// Appends w when the styles are equal and w adds no karaoke time of its own (its start equals its
// end). This word keeps its own start and end.
bool CWord::MergeWith(const CWord& w) {
    if (!(m_style == w.m_style) || m_lineBreak || w.m_lineBreak || w.m_kstart != w.m_kend || m_ktype != w.m_ktype)
        return false;
    m_whiteSpace = m_whiteSpace && w.m_whiteSpace;
    m_text += w.m_text;
    m_width += w.m_width;
    // What was built covers the old text only, so the next PrepareAt starts over from BuildPath.
    m_drawn = false;
    m_drawnPosition = POINT{0x7FFFFFFF, 0x7FFFFFFF};
    return true;
}

// p is the word's position and org the centre of its rotation. The outline is built once and kept;
// a call that finds it built redoes the coverage only if the sub-pixel part of p has changed.
void CWord::PrepareAt(POINT p, POINT org) {
    m_used = true;
    if (!m_drawn) {
        if (!BuildPath()) return;
        // The origin relative to the word, from 1/8 to 1/64 pixel: org.x 400 and p.x 320 give 640,
        // or 10 pixels.
        ProjectPath(POINT{(org.x - p.x) * 8, (org.y - p.y) * 8});
        // -1 means no border. A width of 0.3 becomes pen 0, which still runs WidenOutline, and 2.6
        // becomes 3.
        const int pen = m_style.borderStyle == 0 && m_style.outlineWidth > 0
                            ? ClampToInt(m_style.outlineWidth + 0.5, 0, subrender::kMaxWidenRadius)
                            : -1;
        // Made from the projected points, so scale, angles and origin count without being listed
        // in the key.
        const std::string key = subrender::OutlineKey(PathTypes(), PathPoints(), pen);
        if (auto kept = subrender::FindOutline(key)) {
            RestoreConverted(*kept);
        } else {
            if (!ConvertToSpans()) return;
            if (pen >= 0) WidenOutline(pen);
            ++g_outlineConversions;
            // Kept after widening, so a hit skips both conversion and widening.
            subrender::KeepOutline(key, *this);
        }
        if (WasCut()) diag::Reject(L"subtitle render", L"an outline beyond %d pixels was cut", subrender::kMaxGridExtent / 8);
        if (m_style.borderStyle == 1 && !MakeOpaqueBox()) return;
        m_drawn = true;
        if (!BuildCoverage(p.x & 7, p.y & 7, m_style.blur)) return;
    } else if ((p.x & 7) != (m_drawnPosition.x & 7) || (p.y & 7) != (m_drawnPosition.y & 7)) {
        // Only the fraction of a pixel matters to the mask: moving from 83 to 91 leaves it at 3
        // and reuses the mask, moving to 84 does not.
        BuildCoverage(p.x & 7, p.y & 7, m_style.blur);
    }
    m_drawnPosition = p;
    if (m_opaqueBox) m_opaqueBox->PrepareAt(p, org);
}

// With no bounds to test, a word has to count as visible; CText narrows this down.
bool CWord::MayTouch(POINT, const RECT&) const { return true; }

// Frees the buffers of a word that PrepareAt has not touched since the previous call, then clears
// the marks for the next round. Text, measurements and the box object stay, so a later PrepareAt
// can rebuild the rest.
void CWord::ReleaseIfUnused() {
    if (!m_used && m_drawn) {
        FreeOutlines();
        m_drawn = false;
        m_drawnPosition = POINT{0x7FFFFFFF, 0x7FFFFFFF};
        if (m_opaqueBox) {
            m_opaqueBox->FreeOutlines();
            m_opaqueBox->m_drawn = false;
        }
    }
    m_used = false;
    if (m_opaqueBox) m_opaqueBox->m_used = false;
}

// Scales the path, turns it about org around z, then x, then y, and applies perspective. Points
// are relative to the word both before and after.
void CWord::ProjectPath(POINT org) {
    const double sx = m_style.scaleX / 100, sy = m_style.scaleY / 100;
    // Degrees to radians with pi as 3.1415, so 90 degrees come to 1.57075.
    const double k = 0.01745277777777778;
    const double caz = std::cos(k * m_style.angleZ), saz = std::sin(k * m_style.angleZ);
    const double cax = std::cos(k * m_style.angleX), sax = std::sin(k * m_style.angleX);
    const double cay = std::cos(k * m_style.angleY), say = std::sin(k * m_style.angleY);
    for (POINT& pt : PathPoints()) {
        const double x = sx * pt.x - org.x;
        const double y = sy * pt.y - org.y;
        const double x1 = x * caz + y * saz;
        const double y1 = -(x * saz - y * caz);
        const double y2 = y1 * cax;
        const double z2 = y1 * sax;
        const double x3 = x1 * cay + z2 * say;
        double z3 = x1 * say - z2 * cay;
        // Keeps the divisor below at 1000 or more, so it cannot reach zero or change sign;
        // enlargement ends at 20 times.
        z3 = std::max(z3, -19000.0);
        // Depth 0 leaves a point where it is, and depth 20000 halves its distance from the origin.
        const double X = 20000 * x3 / (z3 + 20000);
        const double Y = 20000 * y2 / (z3 + 20000);
        pt.x = ClampToInt(X + org.x + 0.5, -kMaxPathCoord, kMaxPathCoord);
        pt.y = ClampToInt(Y + org.y + 0.5, -kMaxPathCoord, kMaxPathCoord);
    }
}

bool CWord::MakeOpaqueBox() {
    if (m_opaqueBox) return true;
    STSStyle style = m_style;
    // The box gets neither a border nor a box of its own, so PrepareAt goes no deeper than one
    // level.
    style.borderStyle = 0;
    style.outlineWidth = 0;
    style.colors[0] = m_style.colors[2];
    style.alphas[0] = m_style.alphas[2];
    const int w = ClampToInt(m_style.outlineWidth + 0.5, 0, subrender::kMaxWidenRadius);
    // A rectangle around the word in 1/8 pixel, widened by w: width 400, height 240 and w 16 give
    // corners -16,-16 and 416,256. The 0.125 scale makes each unit 64 * 0.125 = 8 path units.
    CString box;
    box.Format(L"m %d %d l %d %d %d %d %d %d", -w, -w, m_width + w, -w, m_width + w, m_ascent + m_descent + w, -w,
               m_ascent + m_descent + w);
    m_opaqueBox.reset(new CPolygon(style, box, 0, 0, 0, 0.125, 0.125, 0));
    return true;
}

CText::CText(const STSStyle& style, const CString& text, int ktype, int kstart, int kend)
    : CWord(style, text, ktype, kstart, kend) {
    if (m_text == L" ") m_whiteSpace = true;
    // Made before the lock, because CMyFont takes g_textDCMutex itself on a cache miss and the
    // mutex is not recursive. Destruction runs in reverse: the selection is undone and the lock
    // dropped before the font is given back.
    CMyFont font(m_style);
    std::lock_guard<std::mutex> lock(g_textDCMutex);
    HDC dc = g_textDC;
    if (!dc || !font.m_hObject) return;
    FontSelection sel(dc, font);
    int width = 0;
    // CaptureGlyphs uses the same condition and the same truncated spacing, so measured widths and
    // glyph positions agree.
    if (m_style.spacing != 0 || IsWindows9x()) {
        for (int i = 0; i < m_text.GetLength(); ++i) {
            SIZE extent;
            const wchar_t c = m_text[i];
            if (!GetTextExtentPoint32W(dc, &c, 1, &extent)) {
                m_width = width;
                return;
            }
            width += extent.cx + static_cast<int>(m_style.spacing);
        }
    } else {
        SIZE extent;
        if (!GetTextExtentPoint32W(dc, m_text, m_text.GetLength(), &extent)) return;
        width = extent.cx;
    }
    // From 1/64 to 1/8 pixel after scaling: a width of 3000 at 150 percent gives 4504 >> 3 = 563.
    m_width = static_cast<int>(m_style.scaleX / 100 * width + 4) >> 3;
}

size_t GlyphPathCaptures() { return g_pathCaptures; }
size_t OutlineConversions() { return g_outlineConversions; }

bool CText::BuildPath() {
    HDC dc = SharedTextDC();
    if (!dc) return false;
    // Scale and angles are left out of the key, so animating them still finds the captured glyphs.
    const std::wstring key = GlyphPathKey(WordLogFont(m_style), static_cast<int>(m_style.spacing), m_text);
    if (FindGlyphPath(key, PathTypes(), PathPoints())) return true;
    if (!CaptureGlyphs(dc)) return false;
    ++g_pathCaptures;
    KeepGlyphPath(key, PathTypes(), PathPoints());
    return true;
}

bool CText::CaptureGlyphs(HDC dc) {
    CMyFont font(m_style);
    if (!font.m_hObject) return false;
    std::lock_guard<std::mutex> lock(g_textDCMutex);
    FontSelection sel(dc, font);
    if (m_style.spacing != 0 || IsWindows9x()) {
        int x = 0;
        for (int i = 0; i < m_text.GetLength(); ++i) {
            SIZE extent;
            const wchar_t c = m_text[i];
            if (!GetTextExtentPoint32W(dc, &c, 1, &extent)) return false;
            // The first glyph starts a new path and the rest add to it. Each is drawn at 0 and
            // given its x afterwards: with spacing 64 and a first advance of 500 the second goes
            // to 564.
            BeginPartialPathCapture(dc, i == 0);
            TextOutW(dc, 0, 0, &c, 1);
            EndPartialPathCapture(dc, x, 0);
            x += static_cast<int>(m_style.spacing) + extent.cx;
        }
    } else {
        SIZE extent;
        if (!GetTextExtentPoint32W(dc, m_text, m_text.GetLength(), &extent)) return false;
        BeginPathCapture(dc);
        TextOutW(dc, 0, 0, m_text, m_text.GetLength());
        EndPathCapture(dc);
    }
    return true;
}

bool CText::MayTouch(POINT p, const RECT& visible) const {
    // Turned glyphs can land anywhere about their origin, and glyphs drawn closer than their advance
    // can reach past the word's width.
    if (m_style.angleX != 0 || m_style.angleY != 0 || m_style.angleZ != 0 || m_style.spacing < 0) return true;
    // Glyph overhangs (italics, accents), the border and the blur stay well within this margin.
    const long long margin = (static_cast<long long>(m_ascent) + m_descent) / 2 + m_style.outlineWidth + 16;
    // Rounded outwards to whole pixels. With p.x 80, width 400, height 160 and border 16 the
    // margin is 112, left is -32 >> 3 = -4 and right is 599 >> 3 = 74.
    const long long left = (p.x - margin) >> 3, top = (p.y - margin) >> 3;
    const long long right = (p.x + static_cast<long long>(m_width) + margin + 7) >> 3;
    const long long bottom = (p.y + static_cast<long long>(m_ascent) + m_descent + margin + 7) >> 3;
    return left < visible.right && right > visible.left && top < visible.bottom && bottom > visible.top;
}

CWord* CText::Clone() const { return new CText(m_style, m_text, m_ktype, m_kstart, m_kend); }

bool CText::MergeWith(const CWord& other) {
    if (!dynamic_cast<const CText*>(&other)) return false;
    return CWord::MergeWith(other);
}

CPolygon::CPolygon(const STSStyle& style, const CString& commands, int ktype, int kstart, int kend, double scalex,
                   double scaley, int baseline)
    : CWord(style, commands, ktype, kstart, kend), m_scaleX(scalex), m_scaleY(scaley), m_baseline(baseline) {
    // Replaces the font's ascent and descent set by CWord with the drawing's own, unless the
    // drawing is dropped.
    ParseCommands(commands);
}

void CPolygon::ParseCommands(const CString& commands) {
    static const wchar_t kCommands[] = L"mnlbspc";
    int firstMove = -1, lastMove = -1, splineStart = 0;
    (void)lastMove;
    const int len = commands.GetLength();
    const wchar_t* text = commands;
    // The limit holds over the whole drawing; past it m_truncated is set and the command loop ends
    // after the current token.
    auto addPoint = [&](LONG x, LONG y, BYTE type) {
        if (static_cast<int>(m_points.size()) >= kMaxDrawingPoints) {
            m_truncated = true;
            return false;
        }
        m_points.push_back(POINT{x, y});
        m_types.push_back(type);
        return true;
    };
    int i = 0;
    while (i < len) {
        // A token runs from a command letter to the next one.
        while (i < len && !wcschr(kCommands, text[i])) ++i;
        if (i >= len) break;
        int end = i + 1;
        while (end < len && !wcschr(kCommands, text[end])) ++end;
        const wchar_t cmd = text[i];
        CString rest(text + i, end - i);
        rest.TrimLeft(L"mnlbspc ");
        std::vector<POINT> pts;
        {
            const wchar_t* s = rest;
            for (;;) {
                wchar_t* e = nullptr;
                // Reads pairs until something is not an integer: "10 20 30" gives one point, and
                // "10.5 20" none, because .5 does not parse.
                const long x = wcstol(s, &e, 10);
                if (e == s) break;
                const wchar_t* s2 = e;
                const long y = wcstol(s2, &e, 10);
                if (e == s2) break;
                s = e;
                pts.push_back(POINT{x, y});
                // Stops one past the limit, so addPoint still sees the excess and marks the
                // drawing as cut.
                if (static_cast<int>(pts.size()) > kMaxDrawingPoints) break;
            }
        }
        i = end;
        switch (cmd) {
        case L'm':
            lastMove = static_cast<int>(m_points.size());
            if (firstMove < 0) firstMove = lastMove;
            for (const POINT& p : pts) addPoint(p.x, p.y, Rasterizer::kMoveTo);
            break;
        case L'n':
            for (const POINT& p : pts) addPoint(p.x, p.y, Rasterizer::kMoveNoClose);
            break;
        case L'l':
            for (const POINT& p : pts) addPoint(p.x, p.y, Rasterizer::kLineTo);
            break;
        case L'b': {
            const size_t before = m_points.size();
            for (const POINT& p : pts) addPoint(p.x, p.y, Rasterizer::kBezierTo);
            const size_t added = m_points.size() - before;
            // Curves take three points each: of 7 pairs 6 are kept. This also drops a curve that
            // the point limit cut short.
            m_points.resize(before + added / 3 * 3);
            m_types.resize(m_points.size());
            break;
        }
        case L's': {
            splineStart = static_cast<int>(m_points.size());
            size_t k = 0;
            for (; k < pts.size() && k < 3; ++k) addPoint(pts[k].x, pts[k].y, Rasterizer::kSplineTo);
            // A spline needs three points to start; a shorter one is removed and none counts as
            // open.
            if (static_cast<int>(m_points.size()) - splineStart < 3) {
                m_points.resize(splineStart);
                m_types.resize(splineStart);
                splineStart = 0;
            }
            for (; k < pts.size(); ++k) addPoint(pts[k].x, pts[k].y, Rasterizer::kSplineContinue);
            break;
        }
        case L'p':
            for (const POINT& p : pts) addPoint(p.x, p.y, Rasterizer::kSplineContinue);
            break;
        case L'c':
            // Closes the spline by repeating the point before it and its first two: one starting
            // at index 1 repeats points 0, 1 and 2. A start of 0 is passed over, as there is no
            // point before it.
            if (splineStart > 0 && splineStart + 1 < static_cast<int>(m_points.size())) {
                for (int k = -1; k <= 1; ++k) {
                    const POINT p = m_points[splineStart + k];
                    addPoint(p.x, p.y, Rasterizer::kSplineContinue);
                }
                splineStart = 0;
            }
            break;
        default:
            break;
        }
        if (m_truncated) break;
    }
    if (m_truncated)
        diag::Reject(L"subtitle render", L"a drawing was cut at %d points", kMaxDrawingPoints);
    // The drawing must open with m. One without it, or with points before it, such as "l 1 1 m 0
    // 0", is emptied, and BuildPath then fails for it.
    if (firstMove != 0) {
        m_points.clear();
        m_types.clear();
        return;
    }
    int minx = INT_MAX, miny = INT_MAX, maxx = INT_MIN, maxy = INT_MIN;
    for (POINT& p : m_points) {
        // The style's own scale is left to ProjectPath and enters below only in the measurements.
        p.x = ClampToInt(64 * m_scaleX * p.x, -kMaxPathCoord, kMaxPathCoord);
        p.y = ClampToInt(p.y * 64 * m_scaleY, -kMaxPathCoord, kMaxPathCoord);
        minx = std::min<int>(minx, p.x);
        maxx = std::max<int>(maxx, p.x);
        miny = std::min<int>(miny, p.y);
        maxy = std::max<int>(maxy, p.y);
    }
    const int baseline = ClampToInt(m_scaleY * 64 * m_baseline, -kMaxPathCoord, kMaxPathCoord);
    const int width = std::max(maxx - minx, 0);
    // The baseline moves height from ascent to descent: a height of 6400 with a baseline of 640
    // gives 5760 and 640, which at 100 percent become 720 and 80.
    const int ascent = std::max(maxy - miny, 0) - baseline;
    const int descent = baseline;
    m_width = (ClampToInt(m_style.scaleX / 100 * width, -kMaxPathCoord * 2, kMaxPathCoord * 2) + 4) >> 3;
    m_ascent = (ClampToInt(m_style.scaleY / 100 * ascent, -kMaxPathCoord * 2, kMaxPathCoord * 2) + 4) >> 3;
    m_descent = (ClampToInt(m_style.scaleY / 100 * descent, -kMaxPathCoord * 2, kMaxPathCoord * 2) + 4) >> 3;
}

bool CPolygon::BuildPath() {
    if (m_points.empty()) return false;
    // Copied, since projection overwrites the path and the originals are needed again once the
    // outline has been released.
    PathTypes() = m_types;
    PathPoints() = m_points;
    return true;
}

CWord* CPolygon::Clone() const {
    return new CPolygon(m_style, m_text, m_ktype, m_kstart, m_kend, m_scaleX, m_scaleY, m_baseline);
}

CClipper::CClipper(const CString& commands, SIZE maskSize, double scalex, double scaley)
    : CPolygon(STSStyle(), commands, 0, 0, 0, scalex, scaley, 0) {
    if (maskSize.cx < 0 || maskSize.cy < 0) return;
    m_maskWidth = maskSize.cx;
    m_maskHeight = maskSize.cy;
    // Zeroed before anything can fail, so a shape that cannot be built covers nothing.
    m_mask.assign(static_cast<size_t>(m_maskWidth) * m_maskHeight, 0);
    // The default style carries an outline and angles of 0; a clip shape is its body only.
    m_style.outlineWidth = 0;
    m_style.shadowDepth = 0;
    PrepareAt(POINT{0, 0}, POINT{0, 0});
    const BYTE* cov = Coverage();
    if (!cov) return;
    // The shape's corner to the nearest whole pixel. It may lie outside the picture, so the loops
    // skip what falls beyond the mask.
    const int x0 = (OffsetX() + 4) >> 3, y0 = (OffsetY() + 4) >> 3;
    for (int y = 0; y < CoverageHeight(); ++y) {
        const int my = y0 + y;
        if (my < 0 || my >= m_maskHeight) continue;
        for (int x = 0; x < CoverageWidth(); ++x) {
            const int mx = x0 + x;
            if (mx < 0 || mx >= m_maskWidth) continue;
            // Coverage has two bytes per pixel; the mask takes the first.
            m_mask[static_cast<size_t>(my) * m_maskWidth + mx] = cov[(y * CoverageWidth() + x) * 2];
        }
    }
}

CWord* CClipper::Clone() const {
    // The constructor makes the plain mask, so a copy of an inverted clipper has to be inverted
    // again.
    CClipper* copy = new CClipper(m_text, SIZE{m_maskWidth, m_maskHeight}, m_scaleX, m_scaleY);
    if (m_inverted) copy->Invert();
    return copy;
}

void CClipper::Invert() {
    // 64 is full coverage: 0 becomes 64 and 20 becomes 44. The cap keeps a larger value from going
    // negative and wrapping to a high byte.
    for (BYTE& m : m_mask) m = static_cast<BYTE>(64 - std::min<int>(m, 64));
    m_inverted = !m_inverted;
}
