// The drawable words of a rendered text subtitle: runs of text in one style, vector drawings, the
// clip mask of a subtitle and the opaque box behind a word. Each keeps its own outline and coverage
// so that it can be drawn again at another position without being converted again.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include <afx_gdi.h>
#include <afx_string.h>
#include <subtitles/render/rasterizer.h>
#include <subtitles/sts_style.h>

// The one memory device context on which every rendered text subtitle measures text and captures
// glyphs; it lives while at least one reference is held.
HDC SharedTextDC();
void AddSharedTextDCRef();
void ReleaseSharedTextDCRef();

// The GDI font of a style whose size is in 1/64 pixel; ascent and descent in 1/8 pixel.
class CMyFont : public CFont {
public:
    explicit CMyFont(const STSStyle& style);
    ~CMyFont() override;
    int m_ascent = 0;
    int m_descent = 0;

private:
    bool m_cached = false;  // the handle belongs to the shared font cache
};

class CPolygon;

class CWord : public Rasterizer {
public:
    CWord(const STSStyle& style, const CString& text, int ktype, int kstart, int kend);
    ~CWord() override;

    virtual bool BuildPath() = 0;
    virtual CWord* Clone() const = 0;
    virtual bool MergeWith(const CWord& other);

    // Makes the coverage ready for drawing with its top left at p, rotated about org (both 1/8 pixel).
    void PrepareAt(POINT p, POINT org);
    // False when the word, with its top left at p (1/8 pixel), surely draws nothing inside `visible`
    // (pixels): it need not be prepared.
    virtual bool MayTouch(POINT p, const RECT& visible) const;
    // Frees the outline and coverage of a word that was not prepared since the last call, so that an
    // entry keeps buffers only for the words it draws.
    void ReleaseIfUnused();
    // Scales, rotates and projects the captured path about org (path units, relative to the word).
    void ProjectPath(POINT org);
    bool MakeOpaqueBox();

    bool m_drawn = false;
    bool m_used = false;
    POINT m_drawnPosition = {0x7FFFFFFF, 0x7FFFFFFF};
    CString m_text;
    bool m_whiteSpace = false;
    bool m_lineBreak = false;
    STSStyle m_style;
    std::unique_ptr<CPolygon> m_opaqueBox;
    int m_ktype = 0;
    int m_kstart = 0;
    int m_kend = 0;
    int m_width = 0;
    int m_ascent = 0;
    int m_descent = 0;
};

// How many times glyph outlines were captured from GDI rather than found already captured (for tests).
size_t GlyphPathCaptures();
// How many times a path was scan-converted and widened rather than found already converted (for tests).
size_t OutlineConversions();

class CText : public CWord {
public:
    CText(const STSStyle& style, const CString& text, int ktype, int kstart, int kend);
    bool BuildPath() override;
    CWord* Clone() const override;
    bool MergeWith(const CWord& other) override;
    bool MayTouch(POINT p, const RECT& visible) const override;

private:
    bool CaptureGlyphs(HDC dc);
};

class CPolygon : public CWord {
public:
    CPolygon(const STSStyle& style, const CString& commands, int ktype, int kstart, int kend, double scalex,
             double scaley, int baseline);
    bool BuildPath() override;
    CWord* Clone() const override;
    bool MergeWith(const CWord&) override { return false; }

    // True when the drawing was cut at the point limit.
    bool WasTruncated() const { return m_truncated; }
    const std::vector<BYTE>& ParsedTypes() const { return m_types; }
    const std::vector<POINT>& ParsedPoints() const { return m_points; }

protected:
    double m_scaleX, m_scaleY;
    int m_baseline;
    std::vector<BYTE> m_types;
    std::vector<POINT> m_points;
    bool m_truncated = false;

private:
    void ParseCommands(const CString& commands);
};

class CClipper : public CPolygon {
public:
    CClipper(const CString& commands, SIZE maskSize, double scalex, double scaley);
    CWord* Clone() const override;
    // Keeps what lies outside the shape in place of what lies inside.
    void Invert();

    int m_maskWidth = 0;
    int m_maskHeight = 0;
    // One byte a pixel, 0 to 64; empty when the size was negative.
    std::vector<BYTE> m_mask;

private:
    bool m_inverted = false;
};
