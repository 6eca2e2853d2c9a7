// What the RoQ tests share: the fixtures made by fixtures/make_fixtures.sh and
// a writer of RoQ files and chunks from their parts.
#pragma once

#include <splitters/roq/roq_chunk.h>
#include <splitters/testing/memory_reader.h>

#include <string>
#include <vector>

namespace roqtest {

using Bytes = std::vector<BYTE>;

// Widens the name one char at a time, which is right only for ASCII file names.
inline std::wstring FixturePath(const std::string& name) {
  return std::wstring(ROQ_FIXTURE_DIR) + L"\\" + std::wstring(name.begin(), name.end());
}

// `claimedSize` goes into the header unchecked, so a test can claim more bytes than follow;
// UINT32_MAX itself means the payload's real size. Fields are little-endian: six payload bytes
// with argument 0x0100 give size 06 00 00 00, argument 00 01, 14 bytes in all.
inline Bytes Chunk(uint16_t id, uint16_t argument, const Bytes& payload, uint32_t claimedSize = UINT32_MAX) {
  const uint32_t size = claimedSize == UINT32_MAX ? uint32_t(payload.size()) : claimedSize;
  Bytes out = {BYTE(id), BYTE(id >> 8), BYTE(size), BYTE(size >> 8), BYTE(size >> 16), BYTE(size >> 24),
               BYTE(argument), BYTE(argument >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The last two bytes are a little-endian 30; a test changes the first of them to have the file
// refused.
inline Bytes FileHeader() { return {0x84, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0x00}; }

// Zero dimensions are written as given, which the refusal test relies on.
inline Bytes PictureInfo(uint16_t width, uint16_t height) {
  return Chunk(roq::kPictureInfo, 0, {BYTE(width), BYTE(width >> 8), BYTE(height), BYTE(height >> 8), 0, 0, 0, 0});
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace roqtest
