/*
 * Keeps a subtitle picture in plain memory at 32 bits a pixel and blends it onto video frames. A
 * picture is cleared, drawn as BGRA between Lock and Unlock, converted in place by Unlock to the
 * colour layout of its type, and then blended by AlphaBlt. The alpha byte is the share of the
 * background that stays: 0 covers it and 255 leaves it alone, while the drawn colours are added as
 * they are. The dirty rectangle links the steps, since clearing, conversion and copying all stay
 * inside it.
 */
#include <subtitles/subpic/mem_sub_pic.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace subpic {

namespace {
int Clip(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
}  // namespace

// Fixed point with 16 fraction bits; 0x108000 is 16.5, the black level plus a half for rounding.
// Black gives 16 and white gives 15433764 >> 16 = 235.
int LumaOf(int r, int g, int b) { return (16829 * r + 33039 * g + 6416 * b + 0x108000) >> 16; }

// Yields the one U that two neighbouring pixels share. t is their luma without its offset of 16,
// scaled by 38155 / 32768 back to full range, so greys end near 128. Two pure blue pixels have
// luma 41 each: t is 50 * 38155 = 1907750 and the result is 240.
int ChromaU(int b0, int b1, int y0, int y1) {
    const int t = (y0 + y1 - 32) * 38155;
    return Clip(((((b0 + b1) * 32768 - t) >> 10) * 507 + 0x808000) >> 16);
}

int ChromaV(int r0, int r1, int y0, int y1) {
    const int t = (y0 + y1 - 32) * 38155;
    return Clip(((((r0 + r1) * 32768 - t) >> 10) * 642 + 0x808000) >> 16);
}

}  // namespace subpic

using subpic::ChromaU;
using subpic::ChromaV;
using subpic::LumaOf;

namespace {

bool IsYuv(int type) { return type == kSubPicYuy2 || type == kSubPicYv12 || type == kSubPicI420; }
bool IsPlanar(int type) { return type == kSubPicYv12 || type == kSubPicI420; }

BYTE ClipByte(int v) { return BYTE(v < 0 ? 0 : v > 255 ? 255 : v); }

// A rectangle lies inside a w x h surface (empty rectangles included).
bool Inside(const RECT& r, int w, int h) {
    // The last two tests refuse an inverted rectangle, which could otherwise pass the bounds.
    return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.left <= r.right && r.top <= r.bottom;
}

}  // namespace

// Takes over spd.bits, which must come from new BYTE[] because the destructor frees it with
// delete[].
CMemSubPic::CMemSubPic(const SubPicDesc& spd) : m_spd(spd) {
    m_maxsize = {spd.w, spd.h};
    // A new buffer has undefined contents; starting with all of it dirty makes the first
    // ClearDirtyRect wipe the whole.
    m_rcDirty = {0, 0, spd.w, spd.h};
}

CMemSubPic::~CMemSubPic() { delete[] static_cast<BYTE*>(m_spd.bits); }

// Reports the size set by SetSize but the pitch of the whole buffer, so rows must be stepped by
// pitch and not by w * 4.
STDMETHODIMP CMemSubPic::GetDesc(SubPicDesc& desc) {
    desc.type = m_spd.type;
    desc.w = m_size.cx;
    desc.h = m_size.cy;
    desc.bpp = m_spd.bpp;
    desc.pitch = m_spd.pitch;
    desc.bits = m_spd.bits;
    desc.bitsU = m_spd.bitsU;
    desc.bitsV = m_spd.bitsV;
    desc.vidrect = m_vidrect;
    return S_OK;
}

// Passes on times, sizes and the dirty rectangle first, then copies just the pixels inside that
// rectangle. Nothing is converted, so both buffers must hold 4 bytes a pixel in the same layout.
STDMETHODIMP CMemSubPic::CopyTo(ISubPic* dst) {
    HRESULT hr = ISubPicImpl::CopyTo(dst);
    if (FAILED(hr)) return hr;
    SubPicDesc src, dd;
    if (FAILED(GetDesc(src)) || FAILED(dst->GetDesc(dd))) return E_FAIL;
    // Both buffers hold the dirty rectangle, or nothing is copied.
    SIZE dstMax = {0, 0};
    dst->GetMaxSize(&dstMax);
    RECT r = m_rcDirty;
    if (!Inside(r, m_spd.w, m_spd.h) || !Inside(r, dstMax.cx, dstMax.cy) || !dd.bits) return E_FAIL;
    const int rowBytes = (r.right - r.left) * 4;
    for (int y = r.top; y < r.bottom; ++y) {
        const BYTE* s = static_cast<const BYTE*>(src.bits) + y * src.pitch + r.left * 4;
        BYTE* d = static_cast<BYTE*>(dd.bits) + y * dd.pitch + r.left * 4;
        memcpy(d, s, rowBytes);
    }
    return S_OK;
}

STDMETHODIMP CMemSubPic::ClearDirtyRect(DWORD colour) {
    if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
    RECT r = m_rcDirty;
    const RECT whole = {0, 0, m_spd.w, m_spd.h};
    IntersectRect(&r, &r, &whole);
    for (int y = r.top; y < r.bottom; ++y) {
        DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(m_spd.bits) + y * m_spd.pitch);
        std::fill(row + r.left, row + r.right, colour);
    }
    SetRectEmpty(&m_rcDirty);
    return S_OK;
}

STDMETHODIMP CMemSubPic::Lock(SubPicDesc& desc) { return GetDesc(desc); }

// A null rectangle stands for the whole buffer; an empty one leaves the stored rectangle as it
// was. Call this once per drawing: the conversion works in place, and a second pass would convert
// values that are converted already.
STDMETHODIMP CMemSubPic::Unlock(RECT* dirty) {
    RECT d = dirty ? *dirty : RECT{0, 0, m_spd.w, m_spd.h};
    if (IsRectEmpty(&d)) return S_OK;
    if (IsYuv(m_spd.type)) {
        // Two pixels share chroma, so columns 5 to 11 grow to 4 to 12. The planar types share it
        // between two rows as well.
        d.left &= ~1;
        d.right = (d.right + 1) & ~1;
        if (IsPlanar(m_spd.type)) {
            d.top &= ~1;
            d.bottom = (d.bottom + 1) & ~1;
        }
    }
    // A provider's rectangle never reaches outside the buffer.
    const RECT whole = {0, 0, m_spd.w, m_spd.h};
    IntersectRect(&d, &d, &whole);
    m_rcDirty = d;
    if (IsRectEmpty(&d)) return S_OK;

    for (int y = d.top; y < d.bottom; ++y) {
        BYTE* p = static_cast<BYTE*>(m_spd.bits) + y * m_spd.pitch + d.left * 4;
        switch (m_spd.type) {
            case kSubPicRgb16:
            case kSubPicRgb15:
                for (int x = d.left; x < d.right; ++x, p += 4) {
                    DWORD c = *reinterpret_cast<DWORD*>(p);
                    // The colour goes to the low 16 bits and a 5-bit alpha to bit 24 and up, so a
                    // pixel still fills its DWORD. Alpha 255 becomes 31, the value AlphaBlt skips.
                    const DWORD b = (c & 0xFF) >> 3, g = (c >> 8) & 0xFF, r = ((c >> 16) & 0xFF) >> 3,
                                a = ((c >> 24) & 0xFF) >> 3;
                    c = m_spd.type == kSubPicRgb16 ? (r << 11) | ((g >> 2) << 5) | b : (r << 10) | ((g >> 3) << 5) | b;
                    *reinterpret_cast<DWORD*>(p) = c | (a << 24);
                }
                break;
            case kSubPicYuy2:
            case kSubPicYv12:
            case kSubPicI420:
                for (int x = d.left; x + 1 < d.right; x += 2, p += 8) {
                    const int a0 = p[3], a1 = p[7];
                    if (a0 + a1 < 510) {
                        // Results overwrite their own sources, so all are computed first. Bytes 1
                        // and 5 then hold the lumas, 0 the shared U and 4 the shared V; alpha
                        // stays in 3 and 7.
                        const int y0 = LumaOf(p[2], p[1], p[0]), y1 = LumaOf(p[6], p[5], p[4]);
                        const int u = ChromaU(p[0], p[4], y0, y1), v = ChromaV(p[2], p[6], y0, y1);
                        p[1] = BYTE(y0);
                        p[5] = BYTE(y1);
                        p[0] = BYTE(u);
                        p[4] = BYTE(v);
                    } else {
                        p[1] = p[5] = 16;
                        p[0] = p[4] = 128;
                    }
                }
                break;
            default:
                break;  // RGB32 and RGB24 blend the drawn colours as they are
        }
    }
    return S_OK;
}

// Blends without scaling: both rectangles need the same width and height. The types must match
// because Unlock has already converted the pixels for one layout.
STDMETHODIMP CMemSubPic::AlphaBlt(const RECT* pSrc, const RECT* pDst, SubPicDesc* pTarget) {
    if (!pSrc || !pDst || !pTarget) return E_POINTER;
    const SubPicDesc& src = m_spd;
    SubPicDesc dst = *pTarget;
    if (src.type != dst.type) return E_INVALIDARG;
    if (dst.type < 0 || dst.type > kSubPicI420) return E_NOTIMPL;

    RECT rs = *pSrc, rd = *pDst;
    // A negative height marks a frame whose rows run upwards, so the rectangle is mirrored. With h
    // = -100, rows 10 to 30 become top 90 and bottom 70.
    if (dst.h < 0) {
        dst.h = -dst.h;
        rd.top = dst.h - rd.top;
        rd.bottom = dst.h - rd.bottom;
    }
    if (rs.right - rs.left != rd.right - rd.left || rs.bottom - rs.top != abs(rd.bottom - rd.top)) return E_INVALIDARG;
    // Rectangles from callers are checked against both buffers, so no blend writes outside a frame.
    RECT rdNorm = {rd.left, std::min(rd.top, rd.bottom), rd.right, std::max(rd.top, rd.bottom)};
    if (!Inside(rs, src.w, src.h) || !Inside(rdNorm, dst.w, dst.h) || !dst.bits) return E_INVALIDARG;
    if (IsRectEmpty(&rs)) return S_OK;

    const int w = rs.right - rs.left, h = rs.bottom - rs.top;
    const bool upwards = rd.top > rd.bottom;
    int dstPitch = dst.pitch;
    BYTE* d0 = static_cast<BYTE*>(dst.bits) + dst.pitch * rd.top + ((rd.left * dst.bpp) >> 3);
    // The larger edge is exclusive, so with top 90 and bottom 70 the first row written is 89 and
    // the last is 70.
    if (upwards) {
        d0 = static_cast<BYTE*>(dst.bits) + dst.pitch * (rd.top - 1) + ((rd.left * dst.bpp) >> 3);
        dstPitch = -dst.pitch;
    }
    const BYTE* s0 = static_cast<const BYTE*>(src.bits) + src.pitch * rs.top + rs.left * 4;

    for (int row = 0; row < h; ++row) {
        const BYTE* s = s0 + row * src.pitch;
        BYTE* d = d0 + row * dstPitch;
        switch (dst.type) {
            case kSubPicRgb32:
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    const DWORD sp = *reinterpret_cast<const DWORD*>(s), a = sp >> 24;
                    if (a >= 255) continue;
                    DWORD& dp = *reinterpret_cast<DWORD*>(d);
                    // Green is blended apart from red and blue so that the products don't run into
                    // each other. With a = 128, a background green of 200 and a drawn green of 64
                    // give (200 * 128 >> 8) + 64 = 164.
                    dp = (((((dp & 0x0000FF00) * a) >> 8) + (sp & 0xFFFFFF00)) & 0x0000FF00) |
                         (((((dp & 0x00FF00FF) * a) >> 8) + (sp & 0xFFFF00FF)) & 0x00FF00FF);
                }
                break;
            case kSubPicRgb24:
                for (int x = 0; x < w; ++x, s += 4, d += 3) {
                    const int a = s[3];
                    if (a >= 255) continue;
                    for (int c = 0; c < 3; ++c) d[c] = BYTE(((d[c] * a) >> 8) + s[c]);
                }
                break;
            case kSubPicRgb16:
            case kSubPicRgb15:
                for (int x = 0; x < w; ++x, s += 4, d += 2) {
                    const DWORD sp = *reinterpret_cast<const DWORD*>(s), a = (sp >> 24) & 0x1F;
                    if (a >= 31) continue;
                    WORD& dp = *reinterpret_cast<WORD*>(d);
                    if (dst.type == kSubPicRgb16) {
                        dp = WORD((((((dp & 0x07E0) * a) >> 5) + (sp & 0xFFE0)) & 0x07E0) |
                                  (((((dp & 0xF81F) * a) >> 5) + (sp & 0xF81F)) & 0xF81F));
                    } else {
                        dp = WORD((((((dp & 0x03E0) * a) >> 5) + (sp & 0xFFE0)) & 0x03E0) |
                                  (((((dp & 0x7C1F) * a) >> 5) + (sp & 0xFC1F)) & 0x7C1F));
                    }
                }
                break;
            case kSubPicYuy2:
                for (int x = 0; x + 1 < w; x += 2, s += 8, d += 4) {
                    const int a0 = s[3], a1 = s[7], ac = (a0 + a1) >> 1;
                    if (ac == 255) continue;
                    // The offsets 16 and 128 come off the background only, since the drawn values
                    // carry them. With a0 = 128, a background luma of 116 and a drawn 16 give (100
                    // * 64 >> 7) + 16 = 66.
                    d[0] = ClipByte((((d[0] - 16) * (a0 >> 1)) >> 7) + s[1]);
                    d[1] = ClipByte((((d[1] - 128) * (ac >> 1)) >> 7) + s[0]);
                    d[2] = ClipByte((((d[2] - 16) * (a1 >> 1)) >> 7) + s[5]);
                    d[3] = ClipByte((((d[3] - 128) * (ac >> 1)) >> 7) + s[4]);
                }
                break;
            case kSubPicYv12:
            case kSubPicI420:
                for (int x = 0; x < w; ++x, s += 4, ++d) {
                    const int a = s[3];
                    if (a >= 255) continue;
                    *d = BYTE((((*d - 16) * a) >> 8) + s[1]);
                }
                break;
        }
    }

    if (IsPlanar(dst.type)) {
        const int lumaPitch = abs(dst.pitch);
        const int pitchUV = dst.pitchUV ? abs(dst.pitchUV) : lumaPitch / 2;
        BYTE* first = dst.bitsU && dst.bitsV ? nullptr : static_cast<BYTE*>(dst.bits) + lumaPitch * dst.h;
        BYTE* planeU;
        BYTE* planeV;
        if (!first) {
            planeU = dst.bitsU;
            planeV = dst.bitsV;
        } else {
            BYTE* second = first + pitchUV * dst.h / 2;
            // YV12 stores the V plane before U, I420 the other way round.
            planeU = dst.type == kSubPicYv12 ? second : first;
            planeV = dst.type == kSubPicYv12 ? first : second;
        }
        // One chroma row serves two luma rows: with pitchUV 360, top 20 and left 8 the offset is
        // 3600 + 4, which is row 10, column 4.
        int offset = (pitchUV * rd.top) / 2 + rd.left / 2;
        int stepUV = pitchUV;
        if (upwards) {
            // Top 90 gives chroma row 44, which covers luma rows 88 and 89.
            offset = (rd.top / 2 - 1) * pitchUV + rd.left / 2;
            stepUV = -pitchUV;
        }
        for (int row = 0; row + 1 < h; row += 2) {
            const BYTE* top = s0 + row * src.pitch;
            const BYTE* bottom = top + src.pitch;
            BYTE* du = planeU + offset + (row / 2) * stepUV;
            BYTE* dv = planeV + offset + (row / 2) * stepUV;
            for (int x = 0; x + 1 < w; x += 2, top += 8, bottom += 8, ++du, ++dv) {
                // The single chroma sample of a 2 x 2 block uses the mean of its four alphas and
                // the mean of its two rows' chroma.
                const int a = (top[3] + top[7] + bottom[3] + bottom[7]) >> 2;
                if (a >= 255) continue;
                *du = BYTE((((*du - 128) * a) >> 8) + ((top[0] + bottom[0]) >> 1));
                *dv = BYTE((((*dv - 128) * a) >> 8) + ((top[4] + bottom[4]) >> 1));
            }
        }
    }
    return S_OK;
}

CMemSubPicAllocator::CMemSubPicAllocator(int type, SIZE maxsize)
    : ISubPicAllocatorImpl(maxsize, false, false), m_type(type), m_maxsize(maxsize) {}

// Hands the caller one reference to a picture of the maximum size. The limit of 16384 keeps the
// pitch at 65536 and the buffer at 2 to the power 30 bytes at most, so neither product overflows.
bool CMemSubPicAllocator::Alloc(bool, ISubPic** out) {
    if (!out) return false;
    *out = nullptr;
    if (m_maxsize.cx <= 0 || m_maxsize.cy <= 0 || m_maxsize.cx > 16384 || m_maxsize.cy > 16384) return false;
    SubPicDesc spd;
    spd.type = m_type;
    spd.w = m_maxsize.cx;
    spd.h = m_maxsize.cy;
    spd.bpp = 32;
    spd.pitch = spd.w * 4;
    spd.bits = new (std::nothrow) BYTE[size_t(spd.pitch) * spd.h];
    if (!spd.bits) return false;
    CMemSubPic* pic = new (std::nothrow) CMemSubPic(spd);
    if (!pic) {
        delete[] static_cast<BYTE*>(spd.bits);
        return false;
    }
    *out = pic;
    // CUnknown starts its count at 0, so this reference is the caller's.
    pic->AddRef();
    return true;
}
