#pragma once

#include <cstddef>
#include <cstdint>

// Frame copies, conversions and deinterlacers. Widths and heights are in
// pixels, pitches in bytes and signed (a negative pitch walks upwards, as for
// bottom-up RGB). Planar 4:2:0 chroma planes have half the width, half the
// height and half the pitch of the Y plane. YUY2 is packed Y0 U Y1 V; RGB16 is
// 5-6-5, RGB24 is B, G, R and RGB32 is B, G, R plus a fourth byte.

// Bulk copy with the widest safe instructions for the buffers' alignment.
void FastCopyBytes(void* dst, const void* src, size_t size);

// False when w is odd.
bool BlitI420ToI420(int w, int h, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstPitch, const uint8_t* srcY,
                    const uint8_t* srcU, const uint8_t* srcV, int srcPitch);

bool BlitYuy2ToYuy2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);

// False unless w and h are positive and even and dstBpp is 16, 24 or 32.
bool BlitI420ToRgb(int w, int h, uint8_t* dst, int dstPitch, int dstBpp, const uint8_t* srcY, const uint8_t* srcU,
                   const uint8_t* srcV, int srcPitch);

// srcPitch 0 means w. False unless w and h are positive and even.
bool BlitI420ToYuy2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* srcY, const uint8_t* srcU,
                    const uint8_t* srcV, int srcPitch, bool interlaced);

// Same depth, 24/32 -> 16, 16 -> 24/32, 32 -> 24 and 24 -> 32; false for any
// other pair or a size that is not positive.
bool BlitRgbToRgb(int w, int h, uint8_t* dst, int dstPitch, int dstBpp, const uint8_t* src, int srcPitch, int srcBpp);

// False without MMX, for a depth other than 24 and 32, or unless w is even and
// w and h are positive.
bool BlitYuy2ToRgb(int w, int h, uint8_t* dst, int dstPitch, int dstBpp, const uint8_t* src, int srcPitch);

// Vertical (1, 2, 1) / 4 filter over one 8-bit plane; the first and last rows
// are the average of the two nearest source rows.
void DeinterlaceByBlending(uint8_t* dst, const uint8_t* src, int rowBytes, int h, int dstPitch, int srcPitch);

// Rebuilds every odd row from its neighbours; for an even h the last row
// becomes a copy of the row above it.
void InterpolateOddRows(uint8_t* plane, int h, int pitch);
void InterpolateOddRowsRgb555(uint8_t* plane, int h, int pitch);
void InterpolateOddRowsRgb565(uint8_t* plane, int h, int pitch);
