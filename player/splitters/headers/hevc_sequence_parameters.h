// The HEVC sequence parameter set fields the MPEG splitter needs (profile, level, cropped picture size).
#pragma once

#include <splitters/headers/elementary_headers.h>

#include <cstddef>

namespace hevc {

// Reads the set from the byte after its two-byte NAL header (`size` bytes, still escaped) into h.
void ReadSequenceParameters(const BYTE* set, size_t size, HevcHeader& h);

}  // namespace hevc
