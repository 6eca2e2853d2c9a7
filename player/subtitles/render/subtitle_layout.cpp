/*
 * Breaks a parsed subtitle's words into lines, places the block on the canvas, builds fade masks
 * for moving text and draws the lines in separate shadow, outline and body passes. LayOutLines
 * pulls lines from TakeNextLine until the words run out and derives the block's rectangle, which
 * PlaceRect may then shift away from others in the same layer. A subtitle owns its words and its
 * lines, and each line owns clones of the words, so either set can be freed alone. Layout is in
 * eighths of a pixel, masks and visible areas in whole pixels.
 */
#include <subtitles/render/subtitle_layout.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <subtitles/render/render_limits.h>

using subrender::ClampToInt;

namespace {

// Swaps the red and blue bytes, since a COLORREF has red lowest: 0x0000FF becomes 0xFF0000. The
// top byte is left at zero for the opacity that callers add.
DWORD ToRgb(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Adding 0.5 rounds the outline width, and the limit bounds the space reserved for it.
int BorderOf(const CWord* w) { return ClampToInt(w->m_style.outlineWidth + 0.5, 0, subrender::kMaxWidenRadius); }

// Border style 0 blends the word's own coverage; border style 1 its opaque box, as a body.
RECT BlendWordOrBox(const CWord* w, const SubPicDesc& target, const RECT& clip, const BYTE* mask, POINT wp,
                    const DWORD* sw, bool body, bool border) {
    if (w->m_style.borderStyle == 0) return w->BlendCoverage(target, clip, mask, wp.x, wp.y, sw, body, border);
    // The box is filled as a body whatever flags the caller passed. A word with another border
    // style, or without a box, draws nothing here and yields an empty rectangle.
    if (w->m_style.borderStyle == 1 && w->m_opaqueBox)
        return w->m_opaqueBox->BlendCoverage(target, clip, mask, wp.x, wp.y, sw, true, false);
    return RECT{0, 0, 0, 0};
}

// The opacity of a colour whose alpha is `alpha` (0 opaque) under the fade alpha `fade`.
DWORD FadedOpacity(int alpha, int fade) {
    int a = alpha;
    // The fade takes away a share of the opacity that is left: alpha 100 with fade 51 gives 100 +
    // 51 * 155 / 255 = 131, so an opacity of 124. A fade of 255 always ends at 0.
    if (fade > 0) a += MulDiv(fade, 255 - a, 255);
    return static_cast<DWORD>(255 - std::max(0, std::min(255, a)));
}

// Where a pass can draw: the clip inside the target, in pixels.
RECT VisibleArea(const SubPicDesc& target, const RECT& clip) {
    RECT r = {0, 0, target.w, target.h};
    if (!IntersectRect(&r, &r, &clip)) SetRectEmpty(&r);
    return r;
}

// Runs `draw` (word, x) over the words up to a line break, x advancing by each word's width.
template <class Draw>
RECT DrawWords(const CLine& line, int x, Draw draw) {
    RECT total = {0, 0, 0, 0};
    for (CWord* w : line) {
        if (w->m_lineBreak) break;
        AddRect(total, draw(w, x));
        x += w->m_width;
    }
    return total;
}

}  // namespace

CLine::~CLine() {
    for (CWord* w : *this) delete w;
}

// Removes white space at both ends, joins neighbouring words where MergeWith allows it, and works
// out the line's height again from the words that remain. The width is reduced only by the trimmed
// words, so the merge relies on a joined word being as wide as its parts.
void CLine::TrimAndMerge() {
    while (!empty() && front()->m_whiteSpace) {
        m_width -= front()->m_width;
        delete front();
        erase(begin());
    }
    while (!empty() && back()->m_whiteSpace) {
        m_width -= back()->m_width;
        delete back();
        pop_back();
    }
    // A line left empty keeps the metrics set by TakeNextLine, so blank lines still take up
    // height.
    if (empty()) return;
    std::vector<CWord*> words;
    words.swap(*this);
    m_ascent = m_descent = m_border = 0;
    for (CWord* w : words) {
        // On success the previous word has taken this one over, so the line has to delete it.
        if (!empty() && back()->MergeWith(*w)) {
            delete w;
            continue;
        }
        push_back(w);  // the word itself stands for the clone: same arguments, same metrics
    }
    for (CWord* w : *this) {
        m_ascent = std::max(m_ascent, w->m_ascent);
        m_descent = std::max(m_descent, w->m_descent);
        // The border of a line is that of its widest outline.
        if (m_border < w->m_style.outlineWidth) m_border = BorderOf(w);
    }
}

RECT CLine::DrawShadowPass(const SubPicDesc& target, const RECT& clip, const BYTE* mask, POINT p, POINT org, int time,
                           int fade) const {
    const RECT visible = VisibleArea(target, clip);
    return DrawWords(*this, p.x, [&](CWord* w, int x) {
        const STSStyle& st = w->m_style;
        if (st.shadowDepth > 0) {
            const int s = ClampToInt(st.shadowDepth + 0.5, 0, subrender::kMaxWidenRadius);
            // Adding the difference of the ascents puts all words on one baseline: in a line with
            // ascent 300, a word with ascent 240 starts 60 lower. The shadow is then shifted right
            // and down by its depth.
            const POINT wp = {x + s, p.y + m_ascent - w->m_ascent + s};
            // Words outside the visible area are skipped before PrepareAt spends any work on them.
            if (!w->MayTouch(wp, visible)) return RECT{0, 0, 0, 0};
            w->PrepareAt(wp, org);
            DWORD opacity = 255 - st.alphas[3];
            // The style's opacity is scaled by what the fade leaves: 200 with a fade of 51 gives
            // 200 * 204 / 255 = 160.
            if (fade > 0) opacity = MulDiv(opacity, 255 - fade, 255);
            const DWORD sw[] = {ToRgb(st.colors[3]) | (opacity << 24), 0xFFFFFFFF};
            const bool body = w->m_ktype > 0 || st.alphas[0] < 255;
            // For karaoke type 2 the outline, and with it the outline's shadow, appears only once
            // the word's start time is reached.
            const bool border = st.outlineWidth > 0 && !(w->m_ktype == 2 && time < w->m_kstart);
            return BlendWordOrBox(w, target, clip, mask, wp, sw, body, border);
        }
        return RECT{0, 0, 0, 0};
    });
}

RECT CLine::DrawOutlinePass(const SubPicDesc& target, const RECT& clip, const BYTE* mask, POINT p, POINT org, int time,
                            int fade) const {
    const RECT visible = VisibleArea(target, clip);
    return DrawWords(*this, p.x, [&](CWord* w, int x) {
        const STSStyle& st = w->m_style;
        if (st.outlineWidth > 0 && !(w->m_ktype == 2 && time < w->m_kstart)) {
            const POINT wp = {x, p.y + m_ascent - w->m_ascent};
            if (!w->MayTouch(wp, visible)) return RECT{0, 0, 0, 0};
            w->PrepareAt(wp, org);
            const DWORD sw[] = {ToRgb(st.colors[2]) | (FadedOpacity(st.alphas[2], fade) << 24), 0xFFFFFFFF};
            // The area under the body is filled too only if both body colours are opaque in the
            // style; under a translucent body the outline colour would show through.
            return BlendWordOrBox(w, target, clip, mask, wp, sw, st.alphas[0] == 0 && st.alphas[1] == 0, true);
        }
        return RECT{0, 0, 0, 0};
    });
}

RECT CLine::DrawBodyPass(const SubPicDesc& target, const RECT& clip, const BYTE* mask, POINT p, POINT org, int time,
                         int fade) const {
    const RECT visible = VisibleArea(target, clip);
    return DrawWords(*this, p.x, [&](CWord* w, int x) {
        const STSStyle& st = w->m_style;
        const POINT wp = {x, p.y + m_ascent - w->m_ascent};
        if (!w->MayTouch(wp, visible)) return RECT{0, 0, 0, 0};
        w->PrepareAt(wp, org);
        DWORD primary = ToRgb(st.colors[0]) | (FadedOpacity(st.alphas[0], fade) << 24);
        DWORD secondary = ToRgb(st.colors[1]) | (FadedOpacity(st.alphas[1], fade) << 24);
        double t;
        if (w->m_ktype == 0 || w->m_ktype == 2) {
            // These types switch from the secondary to the primary colour at once when the word
            // starts.
            t = time < w->m_kstart ? 0.0 : 1.0;
        } else {
            // Other types sweep across the word. The two tests before the division ensure that
            // m_kend is greater than m_kstart there: from 1000 to 1400 ms, time 1100 gives t =
            // 0.25.
            if (time < w->m_kstart)
                t = 0.0;
            else if (time >= w->m_kend)
                t = 1.0;
            else
                t = double(time - w->m_kstart) / (w->m_kend - w->m_kstart);
            const double angle = std::fmod(st.angleZ, 360.0);
            // Text turned this far is upside down, so the sweep is mirrored: t = 0.25 becomes 0.75
            // with the colours exchanged, which leaves the primary colour on the last quarter of
            // the word.
            if (angle > 90 && angle < 270) {
                t = 1 - t;
                std::swap(primary, secondary);
            }
        }
        // The column where the colours change, in pixels from eighths: t = 0.5 on a word 800 wide
        // with no outline gives 400 >> 3 = 50. Once t reaches 1, the table's second value is the
        // same 0xFFFFFFFF that the one-colour passes use.
        const DWORD split = static_cast<DWORD>(ClampToInt(t * w->m_width + st.outlineWidth, 0, 0x7FFFFFF) >> 3);
        const DWORD sw[] = {primary, t >= 1 ? 0xFFFFFFFF : 0, secondary, split, secondary, 0x00FFFFFF};
        return w->BlendCoverage(target, clip, mask, wp.x, wp.y, sw, true, false);
    });
}

CSubtitle::~CSubtitle() { Clear(); }

void CSubtitle::Clear() {
    // Lines hold clones, not the words in m_words, so deleting both lists frees nothing twice.
    for (CLine* l : m_lines) delete l;
    m_lines.clear();
    for (CWord* w : m_words) delete w;
    m_words.clear();
    for (auto& e : m_effects) e.reset();
    m_clipper.reset();
}

void AddRect(RECT& total, const RECT& r) {
    if (IsRectEmpty(&r)) return;
    // An empty total is replaced, not joined, so the zero rectangle that callers start from does
    // not count as an area.
    if (IsRectEmpty(&total))
        total = r;
    else
        UnionRect(&total, &total, &r);
}

// Gives the width at which the line starting at pos should break. Style 2 breaks only at explicit
// line breaks and style 1 fills each line up to the maximum; styles 0 and 3 aim at lines of
// similar length.
int CSubtitle::WrapWidth(size_t pos, int maxwidth) const {
    if (m_wrapStyle == 2) return INT_MAX;
    if (m_wrapStyle == 1 || (m_wrapStyle != 0 && m_wrapStyle != 3)) return maxwidth;
    // Also protects the division below from a zero width.
    if (maxwidth <= 0) return maxwidth;
    long long full = 0;
    for (size_t i = pos; i < m_words.size() && !m_words[i]->m_lineBreak; ++i) full += m_words[i]->m_width;
    // Splits the text up to the next break evenly over the lines it needs: 8 words of 300 with a
    // maximum of 1000 give 2400 / (2 + 1) = 800. Words are then added until that is reached, at
    // 900. Style 0 uses 900, a longer upper line; style 3 takes the last word off again and uses
    // 600, which leaves the lower lines longer.
    const long long minw = full / (std::llabs(full) / maxwidth + 1);
    long long sum = 0;
    size_t i = pos;
    for (; i < m_words.size() && sum < minw; ++i) {
        const long long ww = m_words[i]->m_width;
        if (std::llabs(sum + ww) < maxwidth) sum += ww;
    }
    if (m_wrapStyle == 3 && i < m_words.size() && i > pos) sum -= m_words[i - 1]->m_width;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, sum)));
}

// Builds one line from pos onwards and moves pos past the words used; the caller owns the result.
// Null means that no words are left, which ends the loop in LayOutLines.
CLine* CSubtitle::TakeNextLine(size_t& pos, int maxwidth) {
    if (pos >= m_words.size()) return nullptr;
    CLine* line = new CLine;
    maxwidth = WrapWidth(pos, maxwidth);
    while (pos < m_words.size()) {
        CWord* w = m_words[pos];
        line->m_ascent = std::max(line->m_ascent, w->m_ascent);
        line->m_descent = std::max(line->m_descent, w->m_descent);
        if (line->m_border < w->m_style.outlineWidth) line->m_border = BorderOf(w);
        if (w->m_lineBreak) {
            // A break with nothing before it makes a blank line of half height. A line holding
            // only spaces is not empty at this point and keeps its full height.
            if (line->empty()) {
                line->m_ascent /= 2;
                line->m_descent /= 2;
                line->m_border = 0;
            }
            ++pos;
            break;
        }
        // Neighbouring words of the same kind, text or white space, are taken as one group, so a
        // word split into several pieces is not torn apart. The group has at least the current
        // word, so the loop moves on.
        size_t end = pos;
        long long group = 0;
        while (end < m_words.size() && m_words[end]->m_whiteSpace == w->m_whiteSpace && !m_words[end]->m_lineBreak)
            group += m_words[end++]->m_width;
        const long long width = line->m_width + group;
        // A group too wide for the limit is still accepted on an empty line; otherwise pos would
        // stay put and empty lines would follow without end.
        if (width > maxwidth && !line->empty()) break;
        line->m_width = static_cast<int>(std::min<long long>(width, INT_MAX / 2));
        for (; pos < end; ++pos) line->push_back(m_words[pos]->Clone());
    }
    // The height above may include a word that no longer fitted; the recalculation in TrimAndMerge
    // takes it out.
    line->TrimAndMerge();
    return line;
}

void CSubtitle::LayOutLines(SIZE size, const RECT& margins) {
    // Old lines are freed first, so the layout can be run again on the same words.
    for (CLine* l : m_lines) delete l;
    m_lines.clear();
    m_topBorder = m_bottomBorder = 0;
    const int maxwidth = size.cx - margins.left - margins.right;
    long long neededX = 0, neededY = 0;
    size_t pos = 0;
    while (CLine* l = TakeNextLine(pos, maxwidth)) {
        // The top border is that of the first line and the bottom border that of the last;
        // PlaceRect widens the rectangle by them.
        if (m_lines.empty()) m_topBorder = l->m_border;
        m_bottomBorder = l->m_border;
        neededX = std::max<long long>(neededX, l->m_width);
        neededY += l->m_ascent + l->m_descent;
        m_lines.push_back(l);
    }
    const int nx = static_cast<int>(std::min<long long>(neededX, subrender::kMaxPosition));
    const int ny = static_cast<int>(std::min<long long>(neededY, subrender::kMaxPosition));
    int x, y;
    // Same keypad scheme as in the renderer. Centred on a canvas of 15360 with margins of 480, a
    // block 4000 wide starts at (480 + 15360 - 480 - 4000 + 1) / 2 = 5680.
    switch (m_alignment % 3) {
    case 1: x = margins.left; break;
    case 2: x = (margins.left + size.cx - margins.right - nx + 1) / 2; break;
    default: x = size.cx - margins.right - nx; break;
    }
    if (m_alignment <= 3)
        y = size.cy - margins.bottom - ny;
    else if (m_alignment <= 6)
        y = (margins.top + size.cy - margins.bottom - ny + 1) / 2;
    else
        y = margins.top;
    m_rect = RECT{x, y, x + nx, y + ny};
}

void CSubtitle::BuildEffectMasks(SIZE size) {
    const int w = size.cx >> 3, h = size.cy >> 3;
    const EffectRecord* banner = m_effects[kEffectBanner].get();
    const EffectRecord* scroll = m_effects[kEffectScroll].get();
    int F = 0;
    bool isBanner = false;
    // F is the width of the fade in pixels. A banner with a fade takes precedence over a scroll;
    // with neither, the mask is left alone.
    if (banner && banner->param[2] > 0) {
        F = banner->param[2];
        isBanner = true;
    } else if (scroll && scroll->param[4] > 0) {
        F = scroll->param[4];
    }
    if (F <= 0 || w <= 0 || h <= 0) return;
    // With no clip of its own, the subtitle gets one covering the whole frame, so that there is a
    // mask to fade. An existing clip is kept, and the fade is multiplied into it.
    if (!m_clipper) {
        CString box;
        box.Format(L"m %d %d l %d %d %d %d %d %d", 0, 0, w, 0, w, h, 0, h);
        m_clipper.reset(new CClipper(box, SIZE{w, h}, 1.0, 1.0));
    }
    if (m_clipper->m_mask.empty() || m_clipper->m_maskWidth != w || m_clipper->m_maskHeight != h) return;
    BYTE* mask = m_clipper->m_mask.data();
    // Fixed-point scaling in which 0x4000 stands for 1: a mask value of 200 at 0x2000 becomes 100.
    // Factors outside 0 to 1 are clamped first.
    auto scale = [](BYTE& m, long long a) { m = static_cast<BYTE>((m * std::max(0LL, std::min(0x4000LL, a))) >> 14); };
    const long long d = 0x4000 / F;
    if (isBanner) {
        for (int y = 0; y < h; ++y) {
            BYTE* row = mask + static_cast<size_t>(y) * w;
            long long a = 0;
            // The left edge rises from 0 and the right edge falls from 1. With F = 4, d is 4096,
            // so the first columns get 0, 1/4, 1/2 and 3/4, and the last ones 1, 3/4, 1/2 and 1/4.
            for (int j = 0, k = std::min(F, w); j < k; ++j, a += d) scale(row[j], a);
            int k = w - F;
            a = 0x4000;
            // If the fade is wider than the frame, the falling ramp begins left of it, and its
            // value is moved on to what it would be at column 0.
            if (k < 0) {
                a += d * k;
                k = 0;
            }
            for (int j = k; j < w; ++j, a -= d) scale(row[j], a);
        }
        return;
    }
    auto clearRow = [&](int y) {
        if (y >= 0 && y < h) std::fill(mask + static_cast<size_t>(y) * w, mask + static_cast<size_t>(y + 1) * w, 0);
    };
    auto scaleRow = [&](int y, long long a) {
        for (int x = 0; x < w; ++x) scale(mask[static_cast<size_t>(y) * w + x], a);
    };
    const int T = scroll->param[0] >> 3, B = scroll->param[1] >> 3;
    // With T = 10, B = 100 and F = 4, rows 0-9 are cleared, 10-13 rise from 0 to 3/4, 96-99 fall
    // from 1 to 1/4, and rows from 100 on are cleared.
    for (int y = 0; y < std::min(std::max(T, 0), h); ++y) clearRow(y);
    // If the upper bound lies above the frame, the ramp starts partway: T = -3 with F = 4 gives
    // row 0 a factor of 3/4.
    long long a = T < 0 ? -static_cast<long long>(T) * d : 0;
    for (int y = std::max(T, 0); y < std::min<long long>(static_cast<long long>(T) + F, h); ++y, a += d) scaleRow(y, a);
    const long long down = -0x4000 / F;
    a = 0x4000;
    const long long start = static_cast<long long>(B) - F;
    if (start < 0) a += down * -start;
    int y = static_cast<int>(std::max<long long>(start, 0));
    for (; y < std::min(B, h); ++y, a += down) scaleRow(y, a);
    if (start < h)
        for (; y < h; ++y) clearRow(y);
}

void CScreenLayoutAllocator::KeepForSegment(int segment, const int* entries, size_t count) {
    for (auto it = m_rects.begin(); it != m_rects.end();) {
        const bool listed = std::find(entries, entries + count, it->entry) != entries + count;
        // A place survives only if its entry is still shown and the step is to the same or a
        // neighbouring segment, so text that continues does not jump. From segment 5 to 6 it is
        // kept and renumbered for PlaceRect to find; from 5 to 8 it is dropped.
        if (std::abs(it->segment - segment) <= 1 && listed) {
            it->segment = segment;
            ++it;
        } else {
            it = m_rects.erase(it);
        }
    }
}

RECT CScreenLayoutAllocator::PlaceRect(const CSubtitle& sub, int segment, int entry, int layer, int) {
    for (const SubRect& sr : m_rects) {
        // An entry already placed in this segment gets the same place again. Stored rectangles
        // include the borders, which are taken off for the caller.
        if (sr.segment == segment && sr.entry == entry) {
            RECT r = sr.rect;
            r.top += sub.m_topBorder;
            r.bottom -= sub.m_bottomBorder;
            return r;
        }
    }
    RECT r = sub.m_rect;
    r.top -= sub.m_topBorder;
    r.bottom += sub.m_bottomBorder;
    // Bottom-aligned text gives way upwards, middle and top-aligned text downwards.
    const bool down = sub.m_alignment > 3;
    const int height = r.bottom - r.top;
    // Each shift may run into a rectangle checked earlier, so the list is gone through until a
    // pass moves nothing. The shifts all go one way, so the search comes to an end, though nothing
    // here holds the result inside the canvas.
    for (bool moved = true; moved;) {
        moved = false;
        for (const SubRect& sr : m_rects) {
            RECT tmp;
            if (sr.layer != layer || !IntersectRect(&tmp, &sr.rect, &r)) continue;
            if (down) {
                r.top = sr.rect.bottom;
                r.bottom = r.top + height;
            } else {
                // The box keeps its height: 1000-1200 meeting a rectangle at 1100-1300 moves up to
                // 900-1100.
                r.bottom = sr.rect.top;
                r.top = r.bottom - height;
            }
            moved = true;
        }
    }
    m_rects.push_back(SubRect{r, segment, entry, layer});
    r.top += sub.m_topBorder;
    r.bottom -= sub.m_bottomBorder;
    return r;
}
