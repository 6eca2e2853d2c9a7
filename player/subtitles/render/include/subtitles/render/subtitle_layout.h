// One subtitle entry made ready for drawing: its words broken into lines under its wrap style, its
// block rectangle, its effects and clip; and the allocator that stacks subtitles of one layer.
#pragma once

#include <windows.h>

#include <list>
#include <memory>
#include <vector>

#include <subtitles/render/words.h>

// Grows `total` by `r`; empty rectangles add nothing.
void AddRect(RECT& total, const RECT& r);

enum EffectKind { kEffectMove = 0, kEffectOrigin, kEffectFade, kEffectBanner, kEffectScroll, kEffectCount };

struct EffectRecord {
    int param[8] = {};
    int t[4] = {};
};

class CLine : public std::vector<CWord*> {
public:
    CLine() = default;
    CLine(const CLine&) = delete;
    CLine& operator=(const CLine&) = delete;
    virtual ~CLine();

    void TrimAndMerge();
    RECT DrawShadowPass(const SubPicDesc& target, const RECT& clip, const BYTE* mask, POINT p, POINT org, int time,
                        int fade) const;
    RECT DrawOutlinePass(const SubPicDesc& target, const RECT& clip, const BYTE* mask, POINT p, POINT org, int time,
                         int fade) const;
    RECT DrawBodyPass(const SubPicDesc& target, const RECT& clip, const BYTE* mask, POINT p, POINT org, int time,
                      int fade) const;

    int m_width = 0, m_ascent = 0, m_descent = 0, m_border = 0;
};

class CSubtitle {
public:
    CSubtitle() = default;
    CSubtitle(const CSubtitle&) = delete;
    CSubtitle& operator=(const CSubtitle&) = delete;
    virtual ~CSubtitle();
    virtual void Clear();

    int WrapWidth(size_t pos, int maxwidth) const;
    CLine* TakeNextLine(size_t& pos, int maxwidth);
    void LayOutLines(SIZE size, const RECT& margins);
    void BuildEffectMasks(SIZE size);

    std::list<CLine*> m_lines;
    int m_alignment = 0;
    int m_wrapStyle = 0;
    bool m_animated = false;
    int m_relativeTo = 0;
    std::unique_ptr<EffectRecord> m_effects[kEffectCount];
    std::vector<CWord*> m_words;
    std::unique_ptr<CClipper> m_clipper;
    RECT m_rect = {0, 0, 0, 0};
    RECT m_clip = {0, 0, 0, 0};
    int m_topBorder = 0, m_bottomBorder = 0;
    double m_scalex = 1.0, m_scaley = 1.0;
    bool m_wordsCut = false;  // the word limit was reached
    // Kept by an animated subtitle, which is parsed again every frame: the entry's text in Unicode, not
    // converted again each time.
    CString m_sourceText;
};

struct SubRect {
    RECT rect;
    int segment, entry, layer;
};

class CScreenLayoutAllocator {
public:
    virtual ~CScreenLayoutAllocator() = default;
    virtual void Clear() { m_rects.clear(); }
    void KeepForSegment(int segment, const int* entries, size_t count);
    RECT PlaceRect(const CSubtitle& sub, int segment, int entry, int layer, int collisions);
    size_t Count() const { return m_rects.size(); }

private:
    std::list<SubRect> m_rects;
};
