/*
 * Assembles FLI/FLC test files in memory, all numbers little-endian. Build writes a 128-byte
 * header, then one block per frame holding its typed sub-chunks, whose payloads can come from
 * Palette256 and ByteRun. Each chunk's size field counts its own header too, so a frame's
 * sub-chunks are gathered first and measured before the frame header goes out.
 */
#include "flic_writer.h"

namespace flictest {

namespace {

void Put16(Bytes& b, WORD v) {
  b.push_back(BYTE(v));
  b.push_back(BYTE(v >> 8));
}
void Put32(Bytes& b, DWORD v) {
  Put16(b, WORD(v));
  Put16(b, WORD(v >> 16));
}

}  // namespace

Bytes Le16(WORD v) {
  Bytes b;
  Put16(b, v);
  return b;
}

Bytes Build(const Animation& a) {
  Bytes out(128, 0);
  out[4] = a.fli ? 0x11 : 0x12, out[5] = 0xAF;
  out[6] = BYTE(a.frames.size());
  out[8] = BYTE(a.width), out[9] = BYTE(a.width >> 8);
  out[10] = BYTE(a.height), out[11] = BYTE(a.height >> 8);
  out[12] = BYTE(a.depth);
  for (int i = 0; i < 4; ++i) out[16 + i] = BYTE(a.speed >> (8 * i));
  if (a.prefix) {
    // The size covers the 6-byte chunk header and 20 filler bytes: 26 in all.
    Put32(out, 16 + 10);
    Put16(out, 0xF100);
    out.resize(out.size() + 20, 0xEE);
  }
  for (const FrameChunks& frame : a.frames) {
    Bytes body;
    for (const Chunk& c : frame) {
      Put32(body, DWORD(c.data.size() + 6));
      Put16(body, c.type);
      body.insert(body.end(), c.data.begin(), c.data.end());
    }
    // 16 is the frame header: size 4, type 2, count 2 and 8 zero bytes.
    Put32(out, DWORD(body.size() + 16));
    Put16(out, 0xF1FA);
    Put16(out, WORD(frame.size()));
    out.resize(out.size() + 8, 0);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

Bytes Palette256(const std::vector<DWORD>& colours, BYTE skip) {
  Bytes b = Le16(1);
  b.push_back(skip);
  b.push_back(BYTE(colours.size()));  // 256 is written as 0
  for (DWORD c : colours) {
    b.push_back(BYTE(c >> 16));
    b.push_back(BYTE(c >> 8));
    b.push_back(BYTE(c));
  }
  return b;
}

Bytes ByteRun(const Bytes& indices, int width) {
  Bytes b;
  for (size_t y = 0; y * width < indices.size(); ++y) {
    b.push_back(BYTE(width));
    for (int x = 0; x < width; ++x) {
      // Runs of length 1, so a 4-pixel line takes 1 + 4 * 2 = 9 bytes.
      b.push_back(1);
      b.push_back(indices[y * width + x]);
    }
  }
  return b;
}

}  // namespace flictest
