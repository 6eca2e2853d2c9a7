// The frame bitmap both presenter families hand out for CaptureFrameBitmap.
#pragma once

#include <windows.h>

namespace DSObjects {

// The BITMAPINFOHEADER and bottom-up 32-bit rows of a w x h frame whose top row is at `top`, converted
// from `bpp` bits; with a null buffer only the size needed.
HRESULT WriteFrameBitmap(int w, int h, const BYTE* top, int pitch, int bpp, BYTE* buffer, DWORD* size);

}  // namespace DSObjects
