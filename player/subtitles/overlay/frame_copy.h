// The overlay filter's frame handling outside DirectShow: the working size, the copy of a decoded frame
// into the working frame (letterbox borders, doubling) and the conversion of the on-screen text rows.
#pragma once

#include <windows.h>

#include <cstdint>

namespace overlay {

// Border fill patterns, bytes in memory order repeated from each border's first byte.
constexpr uint32_t kFillLuma = 0x10101010;
constexpr uint32_t kFillChroma = 0x80808080;
constexpr uint32_t kFillYuy2 = 0x80108010;
constexpr uint32_t kFillRgb = 0;

// Applies the output size rules (pad mode, extend mode, doubling mode, limit width, limit height) to size;
// true when the size was doubled.
bool AdjustFrameSize(SIZE& size, const int rules[5]);

// Pixel kinds a plane or packed frame is copied as.
enum class PixelLayout { Bytes8, Yuy2, Rgb555, Rgb565, Rgb24, Rgb32 };

PixelLayout LayoutFor(const GUID& subtype, int bitsPerPixel);

// Copies an input picture (inWidth x inHeight, rows inPitch bytes apart, inputBytes long) into a working
// frame of workWidth x workHeight whose rows are packed: centred, cut when too tall, doubled when the
// working frame is at least twice as wide, borders filled with fill. False when the input is too short.
bool CopyFrame(BYTE* work, int workWidth, int workHeight, const BYTE* input, size_t inputBytes, int inWidth,
               int inHeight, int inPitch, PixelLayout layout, uint32_t fill);

// Output kinds of the on-screen text conversion.
enum class OsdTarget { None, Luma8, Yuy2, Rgb555, Rgb565, Rgb24, Rgb32 };

OsdTarget OsdTargetFor(const GUID& subtype);

// Writes the opaque pixels (alpha byte not 255) of one surface row of 32-bit B, G, R, A pixels into an
// output row.
void ConvertOsdRow(BYTE* out, const uint32_t* surface, int count, OsdTarget target);

}  // namespace overlay
