// Frame conversions shared by the RealMedia and QuickTime presenters of both families: which frames are
// accepted, and the copy of an engine's frame into a locked 32-bit RGB or YUY2 surface.
#pragma once

#include <graph/presenters/allocator_presenters.h>

namespace DSObjects {

enum class EngineFrameKind { kRgb, kI420, kYuy2, kUnsupported };

EngineFrameKind EngineFrameKindOf(ULONG compression);
// Frame sizes the presenters make surfaces for: positive and at most 8192 on each edge.
bool FrameSizeAcceptable(LONG width, LONG height);
// The destination holds the source, the source lies in the frame and the destination in the surface of
// `native`; otherwise rows would be read or written outside them.
bool EngineBltAcceptable(const RMABitmapInfoHeader& info, const RMARect& src, const RMARect& dst, SIZE native);
// Converts the source rectangle of the frame into rows at `dst`; false when the converter refuses it.
bool DrawEngineFrame(EngineFrameKind kind, const BYTE* image, const RMABitmapInfoHeader& info, const RMARect& src,
                     BYTE* dst, int dstPitch, bool toYuy2);
// The notice drawn in place of a frame the presenters cannot convert.
void DrawNotice(HDC dc, const wchar_t* text);
// A QuickTime bitmap of 16, 24 or 32 bits with the surface's size and rows that hold its width.
bool QtBitmapMatches(const BITMAP& bm, UINT width, UINT height);

}  // namespace DSObjects
