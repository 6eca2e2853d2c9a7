// The H.264 sequence parameter set fields the splitters need (profile, level, cropped picture size),
// read from the set's bytes after the emulation-prevention bytes are taken out.
#pragma once

#include <splitters/headers/elementary_headers.h>

#include <cstddef>

namespace avc {

// The longest set read: the syntax's longest set with every scaling list is well below it; a longer
// one is read as far as this goes.
constexpr size_t kMaxSequenceSetBytes = 1024;

// Copies a NAL unit's payload without the 03 of each 00 00 03 into `out` (at most `capacity` bytes);
// returns the bytes written.
size_t RemoveEmulationPrevention(const BYTE* nal, size_t size, BYTE* out, size_t capacity);

// Reads the set from the byte after its NAL header (`size` bytes, still escaped) into h.
void ReadSequenceParameters(const BYTE* set, size_t size, AvcHeader& h);

}  // namespace avc
