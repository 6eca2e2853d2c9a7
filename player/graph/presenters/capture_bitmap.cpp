/*
 * Writes a captured frame as a bitmap header followed by 32-bit rows, or reports only the size
 * this takes.
 */
#include "capture_bitmap.h"

#include <dsutil/frame_blit.h>

namespace DSObjects {

HRESULT WriteFrameBitmap(int w, int h, const BYTE* top, int pitch, int bpp, BYTE* buffer, DWORD* size) {
    // Computed in 64 bits so the limit test sees the true size: 1920 x 1080 needs 40 + 8294400 =
    // 8294440 bytes.
    const ULONGLONG needed = 40ull + 4ull * static_cast<ULONGLONG>(w) * static_cast<ULONGLONG>(h);
    if (needed > 0xFFFFFFFFull) return E_OUTOFMEMORY;
    if (!buffer) {
        *size = static_cast<DWORD>(needed);
        return S_OK;
    }
    // A short buffer leaves *size and the buffer untouched.
    if (*size < needed) return E_OUTOFMEMORY;
    *size = static_cast<DWORD>(needed);
    auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(buffer);
    ZeroMemory(bih, sizeof(*bih));
    bih->biSize = 40;
    bih->biWidth = w;
    bih->biHeight = h;
    bih->biPlanes = 1;
    bih->biBitCount = 32;
    bih->biCompression = BI_RGB;
    bih->biSizeImage = static_cast<DWORD>(4ull * w * h);
    // Bottom-up rows: read the source from its last row with a negative pitch.
    if (h > 0)
        BlitRgbToRgb(w, h, buffer + 40, w * 4, 32, top + static_cast<ptrdiff_t>(pitch) * (h - 1), -pitch, bpp);
    return S_OK;
}

}  // namespace DSObjects
