// Interleaved PCM to the kit's linear planes and back. Integer formats are
// scaled by their full scale (32767 for 16 bits), so that 16-bit input comes
// back out unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "planar_block.h"

namespace audio {

// Whole frames of data are read; a trailing part frame is ignored.
void ReadPcm(int format, int mask, const uint8_t* data, size_t size, PlanarBlock& out);
// Channels go out in the order of the WAVE speaker bits (left, right, centre,
// low frequency, surround left, surround right), scaled by level.
void WritePcm(int format, double level, const PlanarBlock& in, std::vector<uint8_t>& out);
double FullScale(int format);

}  // namespace audio
