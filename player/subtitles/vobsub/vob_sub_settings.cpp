#include <subtitles/vobsub/vob_sub_settings.h>

#include <algorithm>
#include <iterator>

uint32_t CVobSubSettings::PaletteColour(BYTE y, BYTE cr, BYTE cb) {
    const auto clamp = [](double v) { return BYTE(std::clamp(v, 0.0, 255.0)); };
    // Y' is kept modulo 256 for levels outside 16..235 before the chroma terms are added.
    const BYTE luma = BYTE((int(y) - 16) * 255 / 219);
    const BYTE r = clamp(luma + 1.4022 * (cr - 128));
    const BYTE g = clamp(luma - 0.3456 * (cb - 128) - 0.7145 * (cr - 128));
    const BYTE b = clamp(luma + 1.771 * (cb - 128));
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

void CVobSubSettings::InitSettings() {
    m_size = {720, 480};
    m_org = m_offset = {0, 0};
    m_scale_x = m_scale_y = 100;
    m_alpha = 100;
    m_iSmooth = 0;
    m_fadein = m_fadeout = 50;
    m_fAlign = false;
    m_alignhor = m_alignver = 0;
    m_toff = 0;
    m_fOnlyShowForcedSubs = false;
    m_fCustomPal = false;
    m_tridx = 0;
    std::fill(std::begin(m_orgpal), std::end(m_orgpal), 0u);
    std::fill(std::begin(m_cuspal), std::end(m_cuspal), 0u);
}

void CVobSubSettings::ApplyPlacement(bool on, int xPercent, int yPercent, int hAlign, int vAlign) {
    m_fAlign = on;
    if (on) {
        m_offset = {MulDiv(m_size.cx, xPercent, 100), MulDiv(m_size.cy, yPercent, 100)};
        m_alignhor = std::clamp(hAlign, 0, 2);
        m_alignver = std::clamp(vAlign, 0, 2);
    } else {
        m_offset = m_org;
    }
}

void CVobSubSettings::SetCustomColours(const uint32_t colours[4], int mask) {
    m_tridx = mask & 0x0F;
    for (int k = 0; k < 4; ++k)
        m_cuspal[k] = (colours[k] & 0x00FFFFFF) | ((m_tridx & (1 << k)) ? 0u : 0xFF000000u);
    m_img.iLang = m_img.iIdx = -1;
}

RECT CVobSubSettings::GetDestinationRect(int targetWidth, int targetHeight) const {
    const RECT& r = m_img.rect;
    const int w = MulDiv(r.right - r.left, m_scale_x, 100), h = MulDiv(r.bottom - r.top, m_scale_y, 100);
    RECT d;
    auto place = [](int align, int size, LONG scaledLo, LONG scaledHi, LONG& lo, LONG& hi) {
        switch (align) {
            case 0: lo = 0, hi = size; break;
            case 1: lo = -(size >> 1), hi = size - (size >> 1); break;
            case 2: lo = -size, hi = 0; break;
            default: lo = scaledLo, hi = scaledHi; break;
        }
    };
    if (m_fAlign) {
        place(m_alignhor, w, MulDiv(r.left, m_scale_x, 100), MulDiv(r.right, m_scale_x, 100), d.left, d.right);
        place(m_alignver, h, MulDiv(r.top, m_scale_y, 100), MulDiv(r.bottom, m_scale_y, 100), d.top, d.bottom);
    } else {
        d = {MulDiv(r.left, m_scale_x, 100), MulDiv(r.top, m_scale_y, 100), MulDiv(r.right, m_scale_x, 100),
             MulDiv(r.bottom, m_scale_y, 100)};
    }
    OffsetRect(&d, m_offset.x, m_offset.y);
    // A reference size of 0 would divide by zero: such a header places nothing.
    if (m_size.cx <= 0 || m_size.cy <= 0) return RECT{0, 0, 0, 0};
    d.left = MulDiv(d.left, targetWidth, m_size.cx);
    d.right = MulDiv(d.right, targetWidth, m_size.cx);
    d.top = MulDiv(d.top, targetHeight, m_size.cy);
    d.bottom = MulDiv(d.bottom, targetHeight, m_size.cy);
    return d;
}

namespace {

struct Sample {
    uint32_t c[3];
    uint32_t a;
};

// Bilinear over the four neighbours, each weighted by its alpha; positions in 16.16.
Sample Bilinear(const uint32_t* img, int iw, int ih, int64_t px, int64_t py) {
    const int x0 = int(std::min<int64_t>(px >> 16, iw - 1)), y0 = int(std::min<int64_t>(py >> 16, ih - 1));
    const int x1 = std::min(x0 + 1, iw - 1), y1 = std::min(y0 + 1, ih - 1);
    const uint32_t fx = uint32_t(px & 0xFFFF), fy = uint32_t(py & 0xFFFF);
    const uint32_t* p[4] = {&img[y0 * iw + x0], &img[y0 * iw + x1], &img[y1 * iw + x0], &img[y1 * iw + x1]};
    const uint64_t w[4] = {(uint64_t(65536 - fy) * (65536 - fx)) >> 16, (uint64_t(65536 - fy) * fx) >> 16,
                           (uint64_t(fy) * (65536 - fx)) >> 16, (uint64_t(fy) * fx) >> 16};
    uint64_t sum[3] = {0, 0, 0}, alpha = 0;
    for (int k = 0; k < 4; ++k) {
        const uint64_t wa = w[k] * (*p[k] >> 24);
        alpha += wa;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += wa * ((*p[k] >> (8 * ch)) & 0xFF);
    }
    return {{uint32_t(sum[0] >> 24), uint32_t(sum[1] >> 24), uint32_t(sum[2] >> 24)}, uint32_t(alpha >> 16)};
}

}  // namespace

HRESULT CVobSubSettings::DrawImage(SubPicDesc& spd, RECT& bbox) {
    RECT d = GetDestinationRect(spd.w, spd.h);
    const RECT surface = {0, 0, spd.w, spd.h};
    RECT clipped;
    const int iw = m_img.rect.right - m_img.rect.left, ih = m_img.rect.bottom - m_img.rect.top;
    if (!m_img.lpPixels || iw <= 0 || ih <= 0 || IsRectEmpty(&d) || !IntersectRect(&clipped, &d, &surface)) {
        SetRectEmpty(&bbox);
        return S_FALSE;
    }
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    const int64_t sx = (int64_t(iw) << 16) / dw, sy = (int64_t(ih) << 16) / dh;
    const int64_t stepX = sx & ~int64_t(1), stepY = sy & ~int64_t(1);
    int64_t y0 = d.top < 0 ? stepY * -d.top : 0;
    const int64_t x0 = d.left < 0 ? stepX * -d.left : 0;
    for (int ty = clipped.top; ty < clipped.bottom; ++ty, y0 += stepY) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(spd.bits) + ty * spd.pitch);
        int64_t x = x0;
        for (int tx = clipped.left; tx < clipped.right; ++tx, x += stepX) {
            const Sample s[4] = {Bilinear(m_img.lpPixels, iw, ih, x, y0),
                                 Bilinear(m_img.lpPixels, iw, ih, x + (sx >> 1), y0),
                                 Bilinear(m_img.lpPixels, iw, ih, x, y0 + (sy >> 1)),
                                 Bilinear(m_img.lpPixels, iw, ih, x + (sx >> 1), y0 + (sy >> 1))};
            const uint32_t c = (s[0].a + s[1].a + s[2].a + s[3].a) >> 2;
            uint32_t out = (255 - std::min<uint32_t>(c, 255)) << 24;
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t v = ((s[0].c[ch] + s[1].c[ch] + s[2].c[ch] + s[3].c[ch]) >> 2) * c >> 8;
                out |= std::min<uint32_t>(v, 255) << (8 * ch);
            }
            row[tx] = out;
        }
    }
    bbox = clipped;
    return S_OK;
}
