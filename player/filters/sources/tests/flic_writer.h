// Builds FLI/FLC files from frames of typed sub-chunks, as the format lays them out.
#pragma once

#include <windows.h>

#include <vector>

namespace flictest {

using Bytes = std::vector<BYTE>;

struct Chunk {
  WORD type;
  Bytes data;
};
using FrameChunks = std::vector<Chunk>;

struct Animation {
  bool fli = false;
  WORD width = 8, height = 4, depth = 8;
  DWORD speed = 40;
  bool prefix = false;  // a 0xF100 chunk before the first frame
  std::vector<FrameChunks> frames;
};

Bytes Build(const Animation& a);

// Chunk payloads.
Bytes Palette256(const std::vector<DWORD>& colours, BYTE skip = 0);  // one packet of 8-bit triples
Bytes ByteRun(const Bytes& indices, int width);                       // one run per pixel line
Bytes Le16(WORD v);

}  // namespace flictest
