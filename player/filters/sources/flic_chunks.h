// The chunk decoders of FLIC frames. Each reads only its chunk's bytes and writes only inside the
// picture, whatever the counts in the data say.
#pragma once

#include <windows.h>

#include <cstddef>

namespace flic {

enum ChunkType : WORD {
  kColor256 = 4,
  kDeltaFlc = 7,
  kColor64 = 11,
  kDeltaFli = 12,
  kBlack = 13,
  kByteRun = 15,
  kCopy = 16,
};

struct Picture {
  BYTE* pixels;  // width x height palette indices
  int width, height;
};

// Palette packets into `palette` (0x00RRGGBB); true when the packets set 256 entries.
bool DecodePalette(const BYTE* data, size_t size, bool sixBit, DWORD* palette);
void DecodeByteDelta(const BYTE* data, size_t size, Picture& picture);
void DecodeWordDelta(const BYTE* data, size_t size, Picture& picture);
void DecodeByteRun(const BYTE* data, size_t size, Picture& picture);
void DecodeCopy(const BYTE* data, size_t size, Picture& picture);

}  // namespace flic
