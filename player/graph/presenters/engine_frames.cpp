/*
 * Checks frames from the RealMedia and QuickTime engines and converts them into locked surface
 * memory. A RealMedia frame is classified by its compression code, its rectangles are checked, and
 * DrawEngineFrame then finds the first pixel of each plane and picks a row converter. The offsets
 * there are not checked again, so EngineBltAcceptable has to pass first. QuickTime bitmaps need
 * only the match test, since they are copied whole by the caller.
 */
#include "engine_frames.h"

#include <dsutil/frame_blit.h>

#include <cstdlib>

namespace DSObjects {

EngineFrameKind EngineFrameKindOf(ULONG compression) {
    if (compression == BI_RGB || compression == BI_BITFIELDS || compression == MAKEFOURCC('A', 'R', 'G', 'B'))
        return EngineFrameKind::kRgb;
    if (compression == MAKEFOURCC('I', '4', '2', '0')) return EngineFrameKind::kI420;
    if (compression == MAKEFOURCC('Y', 'U', 'Y', '2')) return EngineFrameKind::kYuy2;
    return EngineFrameKind::kUnsupported;
}

bool FrameSizeAcceptable(LONG width, LONG height) {
    // Height may be negative for top-down rows. The upper limit also keeps the row sizes computed
    // from the width within an int.
    const LONG h = labs(height);
    return width > 0 && h > 0 && width <= 8192 && h <= 8192;
}

bool EngineBltAcceptable(const RMABitmapInfoHeader& info, const RMARect& src, const RMARect& dst, SIZE native) {
    const LONG fh = labs(info.biHeight);
    // Enlarging is allowed, shrinking is not: a 320-wide source may go to 640 but not to 160.
    if (dst.right - dst.left < src.right - src.left || dst.bottom - dst.top < src.bottom - src.top) return false;
    return src.left >= 0 && src.top >= 0 && src.right > src.left && src.bottom > src.top && src.right <= info.biWidth &&
           src.bottom <= fh && dst.left >= 0 && dst.top >= 0 && dst.right <= native.cx && dst.bottom <= native.cy &&
           FrameSizeAcceptable(info.biWidth, info.biHeight);
}

bool DrawEngineFrame(EngineFrameKind kind, const BYTE* image, const RMABitmapInfoHeader& info, const RMARect& src,
                     BYTE* dst, int dstPitch, bool toYuy2) {
    const int w = info.biWidth, h = labs(info.biHeight);
    const int sw = src.right - src.left, sh = src.bottom - src.top;
    switch (kind) {
        case EngineFrameKind::kRgb: {
            const int bytesPerPixel = info.biBitCount / 8;
            const int rowBytes = info.biBitCount * w / 8;
            // Skips whole rows, then pixels: at 32 bits and a width of 640, top 2 and left 10 give
            // 2 * 2560 + 40 = 5160 bytes.
            const BYTE* from = image + static_cast<ptrdiff_t>(src.top) * rowBytes + src.left * bytesPerPixel;
            // With 240 rows and a pitch of 1280, writing starts at byte 1280 * 239 and steps back
            // by 1280.
            if (info.biHeight > 0)  // bottom-up: fill the surface from its last row
                return BlitRgbToRgb(sw, sh, dst + static_cast<ptrdiff_t>(dstPitch) * (sh - 1), -dstPitch, 32, from,
                                    rowBytes, info.biBitCount);
            return BlitRgbToRgb(sw, sh, dst, dstPitch, 32, from, rowBytes, info.biBitCount);
        }
        // Three planes follow one another, the two chroma planes halved both ways. For 640 x 480,
        // U starts at 307200 and V at 384000; left 100 and top 50 add 25 * 320 + 50 = 8050 to
        // each.
        case EngineFrameKind::kI420: {
            const BYTE* y = image + static_cast<ptrdiff_t>(src.top) * w + src.left;
            const BYTE* u0 = image + static_cast<ptrdiff_t>(w) * h;
            const BYTE* v0 = u0 + static_cast<ptrdiff_t>(w / 2) * (h / 2);
            const ptrdiff_t chroma = static_cast<ptrdiff_t>(src.top / 2) * (w / 2) + src.left / 2;
            if (toYuy2) return BlitI420ToYuy2(sw, sh, dst, dstPitch, y, u0 + chroma, v0 + chroma, w, false);
            return BlitI420ToRgb(sw, sh, dst, dstPitch, 32, y, u0 + chroma, v0 + chroma, w);
        }
        // Two bytes a pixel: in a 640-wide frame, left 100 and top 50 start at 50 * 1280 + 200 =
        // 64200.
        case EngineFrameKind::kYuy2: {
            const BYTE* from = image + static_cast<ptrdiff_t>(src.top) * 2 * w + src.left * 2;
            if (toYuy2) return BlitYuy2ToYuy2(sw, sh, dst, dstPitch, from, 2 * w);
            return BlitYuy2ToRgb(sw, sh, dst, dstPitch, 32, from, 2 * w);
        }
        default: return false;
    }
}

void DrawNotice(HDC dc, const wchar_t* text) {
    // A black text background blends into the black fill under the notice.
    SetBkColor(dc, 0);
    SetTextColor(dc, 0x404040);
    TextOutW(dc, 10, 10, text, lstrlenW(text));
}

// The width is tested as positive before its unsigned cast, and the row size is compared in 64
// bits so the product cannot overflow. A 640-pixel row of 24 bits needs at least 1920 bytes; a
// negative row size fails.
bool QtBitmapMatches(const BITMAP& bm, UINT width, UINT height) {
    const int bpp = bm.bmBitsPixel;
    return (bpp == 16 || bpp == 24 || bpp == 32) && bm.bmBits && bm.bmWidth > 0 &&
           static_cast<UINT>(bm.bmWidth) == width && static_cast<UINT>(labs(bm.bmHeight)) == height &&
           static_cast<LONGLONG>(bm.bmWidthBytes) >= static_cast<LONGLONG>(bm.bmWidth) * bpp / 8;
}

}  // namespace DSObjects
