// The titles and artists of a disc and one track from its CD-Text descriptors.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

struct CdText {
  std::wstring discTitle, trackTitle, discArtist, trackArtist;
};

// `descriptors` holds whole or partial 18-byte descriptors (a partial one at the end is ignored).
CdText ParseCdText(const BYTE* descriptors, size_t size, int lastTrack, int track);
