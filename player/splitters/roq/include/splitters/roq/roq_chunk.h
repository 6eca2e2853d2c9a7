// The chunk layout RoQ files are made of, shared by the splitter (which cuts
// the file into chunks) and the decoders (which receive one whole chunk per
// sample, its header included).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace roq {

enum ChunkId : uint16_t {
  kFileHeader = 0x1084,
  kPictureInfo = 0x1001,
  kCodebook = 0x1002,
  kFrame = 0x1011,
  kMonoAudio = 0x1020,
  kStereoAudio = 0x1021,
};

constexpr size_t kChunkHeaderSize = 8;
// No real chunk comes near this; a larger size is taken as damage, so that a
// packet never asks for more memory than a picture or a second of sound needs.
constexpr uint32_t kMaxChunkPayload = 16u << 20;
constexpr int kFramesPerSecond = 30;
constexpr int kAudioRate = 22050;

struct ChunkHeader {
  uint16_t id = 0;
  uint32_t size = 0;      // payload bytes after the header
  uint16_t argument = 0;  // low byte first in the file
};

// Reads the 8 little-endian header bytes.
inline ChunkHeader ParseChunkHeader(const BYTE* p) {
  ChunkHeader h;
  h.id = uint16_t(p[0] | p[1] << 8);
  h.size = uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 24;
  h.argument = uint16_t(p[6] | p[7] << 8);
  return h;
}

}  // namespace roq
