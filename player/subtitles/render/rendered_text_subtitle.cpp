/*
 * Turns timed subtitle entries into pixels on a target picture and reports, per time segment, when
 * there is something to show. Render hands over to RenderEntries, which matches the canvas to the
 * target, finds the segment for the time, has BuildSubtitle parse and lay out each entry, then
 * positions it and draws its lines. Built subtitles are owned by m_cache, keyed by entry number,
 * and depend on the canvas size, so a change of size, video rectangle or text has to drop them
 * together with m_layout. Positions and sizes are held in eighths of a pixel, while clip
 * rectangles and masks are in whole pixels.
 */
#include <subtitles/render/rendered_text_subtitle.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <app/core/diagnostics.h>

#include <subtitles/render/render_limits.h>

using subrender::ClampToInt;

namespace {

// How long around the rendered time built subtitles stay cached.
constexpr int kCacheWindowMs = 30000;

}  // namespace

const CLSID kRenderedTextSubtitleClass = {0x537dcaca, 0x2812, 0x4a4f, {0xb2, 0xc6, 0x1a, 0x34, 0xc1, 0x7a, 0xde, 0xb0}};

CRenderedTextSubtitle::CRenderedTextSubtitle(CCritSec* lock) : ISubPicProviderImpl(lock) { AddSharedTextDCRef(); }

// Cached subtitles are deleted while this object still holds its reference on the shared text DC.
CRenderedTextSubtitle::~CRenderedTextSubtitle() {
    DropCache();
    ReleaseSharedTextDCRef();
}

STDMETHODIMP CRenderedTextSubtitle::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Both interfaces are answered through the ISubStream pointer, which also serves as the
    // IPersist one; other requests go to the base provider.
    if (riid == IID_IPersist || riid == __uuidof(ISubStream)) return GetInterface(static_cast<ISubStream*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CRenderedTextSubtitle::GetClassID(CLSID* clsid) {
    CheckPointer(clsid, E_POINTER);
    *clsid = kRenderedTextSubtitleClass;
    return S_OK;
}

STDMETHODIMP CRenderedTextSubtitle::GetStreamInfo(int i, WCHAR** name, LCID* lcid) {
    // There is a single stream, so index 0 is the only valid one.
    if (i != 0) return E_INVALIDARG;
    if (name) {
        // The size includes the terminating null: a name of 3 characters takes 4 * 2 = 8 bytes.
        // The block comes from CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
        const size_t bytes = (m_name.GetLength() + 1) * sizeof(WCHAR);
        *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (!*name) return E_OUTOFMEMORY;
        memcpy(*name, m_name.GetString(), bytes);
    }
    if (lcid) *lcid = 0;
    return S_OK;
}

STDMETHODIMP CRenderedTextSubtitle::Reload() {
    if (m_path.IsEmpty() || GetFileAttributesW(m_path) == INVALID_FILE_ATTRIBUTES) return E_FAIL;
    // Open gets a copy, so its argument stays intact even if loading resets m_path.
    const CString path = m_path;
    return Open(path, DEFAULT_CHARSET) ? S_OK : E_FAIL;
}

void CRenderedTextSubtitle::DeleteCached() {
    for (auto& kv : m_cache) delete kv.second;
    m_cache.clear();
}

// Drops what was built from the old text but keeps the canvas, which still fits the target;
// DropCache resets the canvas as well.
void CRenderedTextSubtitle::NotifyChanged() {
    DeleteCached();
    m_layout.Clear();
}

void CRenderedTextSubtitle::CopyFrom(CSimpleTextSubtitle& other) {
    CSimpleTextSubtitle::CopyFrom(other);
    // Subtitles built from the old entries must go. This also zeroes the canvas, which is then
    // taken from the source if that is a rendered subtitle too; otherwise the next frame sets it.
    DropCache();
    if (auto* rts = dynamic_cast<CRenderedTextSubtitle*>(&other)) {
        m_size = rts->m_size;
        m_videoRect = rts->m_videoRect;
    }
}

void CRenderedTextSubtitle::Clear() {
    DropCache();
    CSimpleTextSubtitle::Clear();
}

// A zero canvas cannot match a target with a positive width, so the next RenderEntries is bound to
// call SetCanvas before it builds anything.
void CRenderedTextSubtitle::DropCache() {
    DeleteCached();
    m_layout.Clear();
    m_size = SIZE{0, 0};
    SetRectEmpty(&m_videoRect);
}

void CRenderedTextSubtitle::SetCanvas(SIZE size, const RECT& videoRect) {
    // This must come before the assignments, because it zeroes both fields. The new values are in
    // eighths of a pixel: a 1920x1080 target gives 15360x8640.
    DropCache();
    m_size = SIZE{size.cx * 8, size.cy * 8};
    m_videoRect = RECT{videoRect.left * 8, videoRect.top * 8, videoRect.right * 8, videoRect.bottom * 8};
    m_layout.Clear();
}

// Returns the laid out subtitle of an entry, or null if the entry is out of range or has no usable
// style. The cache keeps ownership, so the pointer holds only until the entry is rebuilt or
// evicted or the cache is cleared.
CSubtitle* CRenderedTextSubtitle::BuildSubtitle(int entry) {
    CString text;
    bool converted = false;
    auto it = m_cache.find(entry);
    if (it != m_cache.end()) {
        // A static subtitle is reused as it is. An animated one is thrown away and built anew at
        // each call, and only its source text is carried over, which saves fetching it again
        // through EntryUnicodeText.
        if (!it->second->m_animated) return it->second;
        text = std::move(it->second->m_sourceText);
        converted = true;
        delete it->second;
        m_cache.erase(it);
    }
    if (entry < 0 || static_cast<size_t>(entry) >= GetCount()) return nullptr;
    STSStyle style;
    if (!ResolveEntryStyle(entry, style)) return nullptr;
    // Keeps the resolved style apart from the one given to the parser; the margin defaults below
    // come from this copy.
    const STSStyle org = style;
    const STSEntry& e = GetAt(entry);
    if (!converted) text = EntryUnicodeText(entry);

    std::unique_ptr<CSubtitle> owned(new CSubtitle);
    CSubtitle* sub = owned.get();
    sub->m_clip = RECT{0, 0, m_size.cx >> 3, m_size.cy >> 3};
    // The alignment stays negative through the parsing and is made positive afterwards, since the
    // layout code tests it with % 3 and <= 3.
    sub->m_alignment = -style.alignment;
    sub->m_wrapStyle = m_wrapStyle;
    sub->m_animated = false;
    sub->m_relativeTo = style.relativeTo;
    const bool video = sub->m_relativeTo == 1;
    // Scale from script units to target pixels, against the video rectangle or the whole canvas.
    // With a canvas of 15360 eighths and a script width of 640 it is 15360 / (640 * 8) = 3. A
    // script size below 1 leaves the subtitle's own default scale and avoids a division by zero.
    if (m_screenSize.cx >= 1)
        sub->m_scalex = double(video ? m_videoRect.right - m_videoRect.left : m_size.cx) / (m_screenSize.cx * 8.0);
    if (m_screenSize.cy >= 1)
        sub->m_scaley = double(video ? m_videoRect.bottom - m_videoRect.top : m_size.cy) / (m_screenSize.cy * 8.0);

    ResetParserState();
    ApplyEffectField(sub, e.effect);
    ParseEntryText(sub, text, style, org);

    // With a fixed origin and a moving position the distance between them changes from frame to
    // frame, so the subtitle has to be rebuilt each time it is drawn.
    if (sub->m_effects[kEffectOrigin] &&
        (sub->m_effects[kEffectMove] || sub->m_effects[kEffectBanner] || sub->m_effects[kEffectScroll]))
        sub->m_animated = true;
    if (sub->m_animated) sub->m_sourceText = std::move(text);
    sub->m_alignment = std::abs(sub->m_alignment);

    RECT margins = e.marginRect;
    // A zero margin in the entry means that the style's margin applies, side by side.
    if (!margins.left) margins.left = org.marginRect.left;
    if (!margins.top) margins.top = org.marginRect.top;
    if (!margins.right) margins.right = org.marginRect.right;
    if (!margins.bottom) margins.bottom = org.marginRect.bottom;
    const int lim = subrender::kMaxPosition;
    // Margins go from script units to eighths of a pixel: 20 at scale 3 becomes 3 * 20 * 8 = 480,
    // which is 60 pixels. The clamp keeps extreme values within the layout's position range.
    margins.left = ClampToInt(sub->m_scalex * margins.left * 8, -lim, lim);
    margins.top = ClampToInt(sub->m_scaley * margins.top * 8, -lim, lim);
    margins.right = ClampToInt(sub->m_scalex * margins.right * 8, -lim, lim);
    margins.bottom = ClampToInt(sub->m_scaley * margins.bottom * 8, -lim, lim);
    if (video) {
        // LayOutLines measures from the canvas edges, so margins relative to the video also take
        // in the gap between each canvas edge and the video.
        margins.left += m_videoRect.left;
        margins.top += m_videoRect.top;
        margins.right += m_size.cx - m_videoRect.right;
        margins.bottom += m_size.cy - m_videoRect.bottom;
    }
    // This has to follow the parsing, which fills in the effects it reads, and may run only once
    // per subtitle because it multiplies the fade into the mask in place.
    sub->BuildEffectMasks(m_size);
    sub->LayOutLines(m_size, margins);
    CSubtitle*& slot = m_cache[entry];  // inserting may throw while `owned` still holds the subtitle
    slot = owned.release();
    return sub;
}

// Times come in units of 100 ns, hence the division by 10000 to get milliseconds. If FindSegment
// sets no index, the search starts at the first segment.
STDMETHODIMP_(POSITION) CRenderedTextSubtitle::GetStartPosition(REFERENCE_TIME time, double fps) {
    int index = -1;
    FindSegment(static_cast<int>(time / 10000), fps, &index);
    if (index < 0) index = 0;
    return GetNext(reinterpret_cast<POSITION>(static_cast<INT_PTR>(index)));
}

// A POSITION is the segment index plus one, so that index 0 is not mistaken for the null that ends
// the walk. Read as an index, the same number is already the following segment: position 3 stands
// for segment 2, and the search goes on from segment 3, past the empty ones.
STDMETHODIMP_(POSITION) CRenderedTextSubtitle::GetNext(POSITION pos) {
    INT_PTR i = reinterpret_cast<INT_PTR>(pos);
    while (i >= 0 && static_cast<size_t>(i) < m_segments.GetCount() && m_segments[i].subs.IsEmpty()) ++i;
    if (i < 0 || static_cast<size_t>(i) >= m_segments.GetCount()) return nullptr;
    return reinterpret_cast<POSITION>(i + 1);
}

STDMETHODIMP_(REFERENCE_TIME) CRenderedTextSubtitle::GetStart(POSITION pos, double fps) {
    // Undoes the plus one of GetNext and turns milliseconds into units of 100 ns.
    return 10000LL * SegmentStartMs(static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1, fps);
}

STDMETHODIMP_(REFERENCE_TIME) CRenderedTextSubtitle::GetStop(POSITION pos, double fps) {
    return 10000LL * SegmentEndMs(static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1, fps);
}

// Exceptions derived from std::exception stop here and do not cross the COM interface; the caller
// gets an error code and an empty box.
STDMETHODIMP CRenderedTextSubtitle::Render(SubPicDesc& target, REFERENCE_TIME time, double fps, RECT& bbox) {
    try {
        return RenderEntries(target, time, fps, bbox);
    } catch (const std::exception&) {
        // Out of memory building or drawing an entry: what was built goes, so the next frame starts
        // with the memory back; this one shows nothing.
        DeleteCached();
        m_layout.Clear();
        SetRectEmpty(&bbox);
        diag::Reject(L"subtitle render", L"out of memory drawing the subtitles at %lld ms", time / 10000);
        return E_OUTOFMEMORY;
    }
}

HRESULT CRenderedTextSubtitle::RenderEntries(SubPicDesc& target, REFERENCE_TIME time, double fps, RECT& bbox) {
    if (target.w <= 0 || target.h <= 0 || !target.bits) return S_FALSE;
    const RECT vr = target.vidrect;
    // The stored canvas is in eighths, so the target's pixel values are multiplied by 8 to
    // compare. Any difference discards the cached subtitles, whose layout belongs to the old size.
    if (m_size.cx != target.w * 8 || m_size.cy != target.h * 8 || m_videoRect.left != vr.left * 8 ||
        m_videoRect.top != vr.top * 8 || m_videoRect.right != vr.right * 8 || m_videoRect.bottom != vr.bottom * 8)
        SetCanvas(SIZE{target.w, target.h}, vr);

    const int t = static_cast<int>(time / 10000);
    int segmentIndex = -1;
    const STSSegment* segment = FindSegment(t, fps, &segmentIndex);
    if (!segment) return S_FALSE;

    for (auto it = m_cache.begin(); it != m_cache.end();) {
        const int entry = it->first;
        // At t = 100000 this evicts entries that ended at 70000 or before and those starting after
        // 130000. It runs before any subtitle is fetched for this frame, so no pointer in use is
        // deleted.
        if (EntryEndMs(entry, fps) <= t - kCacheWindowMs || EntryStartMs(entry, fps) > t + kCacheWindowMs) {
            delete it->second;
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
    // A copy is sorted, which leaves the segment's own list in its order.
    std::vector<int> entries(segment->subs.GetData(), segment->subs.GetData() + segment->subs.GetCount());
    // Must come before the PlaceRect calls below, as it moves remembered places on to this segment
    // number.
    m_layout.KeepForSegment(segmentIndex, entries.data(), entries.size());
    std::stable_sort(entries.begin(), entries.end(), [this](int a, int b) {
        const STSEntry& ea = GetAt(a);
        const STSEntry& eb = GetAt(b);
        // Lower layers are drawn first and so end up underneath; within a layer the read order
        // decides, which also settles who gets a free place first.
        if (ea.layer != eb.layer) return ea.layer < eb.layer;
        return ea.readOrder < eb.readOrder;
    });

    RECT total = {0, 0, 0, 0};
    for (int entry : entries) {
        const STSEntry& e = GetAt(entry);
        // Entries without a class are shown whatever class is selected.
        if (!m_selectedSamiClass.IsEmpty() && !e.samiClass.IsEmpty() && e.samiClass != m_selectedSamiClass) continue;
        const int start = EntryStartMs(entry, fps);
        // Time since the entry began, the clock for the effects below and for the karaoke timing
        // in the draw passes.
        m_time = t - start;
        m_duration = EntryEndMs(entry, fps) - start;
        CSubtitle* sub = BuildSubtitle(entry);
        if (!sub) continue;
        RECT clip = sub->m_clip;
        RECT r = sub->m_rect;
        const int w = r.right - r.left, h = r.bottom - r.top;
        bool positioned = false, originSet = false;
        POINT org = {0, 0};
        int fade = 0;
        const bool video = sub->m_relativeTo == 1;
        if (const EffectRecord* mv = sub->m_effects[kEffectMove].get()) {
            int t1 = mv->t[0], t2 = mv->t[1];
            // Only the times are swapped, not the end points. If neither time is positive, the
            // move takes the whole duration.
            if (t2 < t1) std::swap(t1, t2);
            if (t1 <= 0 && t2 <= 0) {
                t1 = 0;
                t2 = m_duration;
            }
            POINT p;
            if (m_time <= t1) {
                p = POINT{mv->param[0], mv->param[1]};
            } else if (m_time < t2) {
                // Here t1 < m_time < t2, so the divisor is positive. Moving x from 0 to 800
                // between 1000 and 3000 ms gives f = 0.25 and x = 200 at 1500 ms.
                const double f = double(m_time - t1) / (t2 - t1);
                p = POINT{static_cast<LONG>((1 - f) * mv->param[0] + f * mv->param[2]),
                          static_cast<LONG>((1 - f) * mv->param[1] + f * mv->param[3])};
            } else {
                p = POINT{mv->param[2], mv->param[3]};
            }
            // The alignment follows the numeric keypad: the remainder picks left (1), centre (2)
            // or right (0), and the rows are bottom 1-3, middle 4-6 and top 7-9. For alignment 2,
            // a box of 800x160 at point (4000, 3000) gets left 3600 and top 2840.
            const int rem = sub->m_alignment % 3;
            r.left = rem == 1 ? p.x : rem == 2 ? p.x - (w + 1) / 2 : p.x - w;
            r.top = sub->m_alignment <= 3 ? p.y - h : sub->m_alignment <= 6 ? p.y - (h + 1) / 2 : p.y;
            r.right = r.left + w;
            r.bottom = r.top + h;
            if (video) OffsetRect(&r, m_videoRect.left, m_videoRect.top);
            positioned = true;
        }
        if (const EffectRecord* o = sub->m_effects[kEffectOrigin].get()) {
            org = POINT{o->param[0], o->param[1]};
            originSet = true;
        }
        if (const EffectRecord* fd = sub->m_effects[kEffectFade].get()) {
            int t1 = fd->t[0], t2 = fd->t[1], t3 = fd->t[2], t4 = fd->t[3];
            // With both outer times at -1, t2 is the length of the fade in and t3 that of the fade
            // out, counted back from the end. For 200 and 300 in an entry of 5000 ms, t3 becomes
            // 4700 and t4 5000.
            if (t1 == -1 && t4 == -1) {
                t1 = 0;
                t3 = m_duration - t3;
                t4 = m_duration;
            }
            const int a1 = fd->param[0], a2 = fd->param[1], a3 = fd->param[2];
            // The tests run in time order, so each interpolation has a positive divisor. With a1 =
            // 255, a2 = 0 and t2 = 200, the fade at 100 ms is 127.
            if (m_time < t1)
                fade = a1;
            else if (m_time < t2)
                fade = static_cast<int>(a1 * (1 - double(m_time - t1) / (t2 - t1)) + a2 * (double(m_time - t1) / (t2 - t1)));
            else if (m_time < t3)
                fade = a2;
            else if (m_time < t4)
                fade = static_cast<int>(a2 * (1 - double(m_time - t3) / (t4 - t3)) + a3 * (double(m_time - t3) / (t4 - t3)));
            else
                fade = a3;
        }
        if (const EffectRecord* b = sub->m_effects[kEffectBanner].get()) {
            const int left = video ? m_videoRect.left : 0, right = video ? m_videoRect.right : m_size.cx;
            // The first parameter is milliseconds per pixel: at 20, after 1000 ms the text has
            // moved 1000 * 8 / 20 = 400 eighths, or 50 pixels. It enters from the left edge if the
            // second parameter is set, otherwise from the right; the vertical place stays as it
            // was.
            const int moved = ClampToInt(m_time * 8.0 / b->param[0], -subrender::kMaxPosition, subrender::kMaxPosition);
            r.left = b->param[1] ? left + moved - w : right - moved;
            r.right = r.left + w;
            RECT band = {left >> 3, clip.top, right >> 3, clip.bottom};
            IntersectRect(&clip, &clip, &band);
            positioned = true;
        }
        if (const EffectRecord* s = sub->m_effects[kEffectScroll].get()) {
            const int top = s->param[0], bottom = s->param[1];
            // Same speed rule as the banner, but vertical: the text comes down from the top bound
            // if param[3] is set, otherwise up from the bottom one. The bounds are in eighths, and
            // adding 4 before the shift rounds the clip band to the nearest pixel.
            const int moved = ClampToInt(m_time * 8.0 / s->param[2], -subrender::kMaxPosition, subrender::kMaxPosition);
            r.top = s->param[3] ? top + moved - h : bottom - moved;
            r.bottom = r.top + h;
            RECT band = {0, (top + 4) >> 3, target.w, (bottom + 4) >> 3};
            if (video) {
                OffsetRect(&r, 0, m_videoRect.top);
                OffsetRect(&band, 0, m_videoRect.top >> 3);
            }
            IntersectRect(&clip, &clip, &band);
            positioned = true;
        }
        // Only subtitles with no place of their own are moved to avoid others. The rest keep their
        // rectangle and are not remembered as obstacles.
        if (!positioned && !originSet && !sub->m_animated)
            r = m_layout.PlaceRect(*sub, segmentIndex, entry, e.layer, m_collisionMode);

        const int rem = sub->m_alignment % 3;
        const POINT anchor = {rem == 1 ? r.left : rem == 2 ? (r.left + r.right) / 2 : r.right,
                              sub->m_alignment <= 3 ? r.bottom : sub->m_alignment <= 6 ? (r.top + r.bottom) / 2 : r.top};
        // Without an explicit origin, the aligned point of the box itself serves as the origin.
        if (!originSet) org = anchor;
        // The mask is used only if it has exactly the target's size; otherwise the subtitle is
        // drawn with the clip rectangle alone.
        const BYTE* mask = sub->m_clipper && !sub->m_clipper->m_mask.empty() &&
                                   sub->m_clipper->m_maskWidth == target.w && sub->m_clipper->m_maskHeight == target.h
                               ? sub->m_clipper->m_mask.data()
                               : nullptr;
        // Each pass goes over all the lines before the next begins, so the shadow or outline of
        // one line cannot cover the body of another in the same subtitle.
        for (int pass = 0; pass < 3; ++pass) {
            int y = r.top;
            for (const CLine* line : sub->m_lines) {
                const int x = rem == 1 ? anchor.x : rem == 0 ? anchor.x - line->m_width : anchor.x - line->m_width / 2;
                const POINT p = {x, y};
                if (pass == 0)
                    AddRect(total, line->DrawShadowPass(target, clip, mask, p, org, m_time, fade));
                else if (pass == 1)
                    AddRect(total, line->DrawOutlinePass(target, clip, mask, p, org, m_time, fade));
                else
                    AddRect(total, line->DrawBodyPass(target, clip, mask, p, org, m_time, fade));
                y += line->m_ascent + line->m_descent;
            }
        }
        for (CLine* line : sub->m_lines)
            for (CWord* w : *line) w->ReleaseIfUnused();
    }
    bbox = total;
    // S_FALSE tells the caller that no pixel area was touched.
    return IsRectEmpty(&total) ? S_FALSE : S_OK;
}
