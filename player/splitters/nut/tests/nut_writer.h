// Writes early-version NUT files from their parts for the tests: numbers,
// byte strings, packets with their pointers and checksum, stream headers and
// frames.
#pragma once

#include <splitters/nut/nut_file.h>

#include <string>
#include <vector>

namespace nuttest {

using Bytes = std::vector<BYTE>;

inline Bytes Unsigned(uint64_t v) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), BYTE(v & 0x7F));
    v >>= 7;
  } while (v);
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return groups;
}

inline Bytes Signed(int64_t v) { return Unsigned(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }

inline void Append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

inline Bytes ByteString(const std::string& s) {
  Bytes out = Unsigned(s.size());
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Forward and backward pointers for a body of `size` bytes after them: the forward pointer
// counts from its own first byte to the end of the packet.
inline Bytes Pointers(size_t size) {
  for (size_t n = 1;; ++n) {
    Bytes out = Unsigned(n + 1 + size);
    if (out.size() == n) {
      Append(out, Unsigned(0));
      return out;
    }
  }
}

// A start code with its packet; the last four bytes are a checksum (never verified).
inline Bytes Packet(uint64_t code, const Bytes& payload) {
  Bytes out;
  for (int i = 7; i >= 0; --i) out.push_back(BYTE(code >> (8 * i)));
  Append(out, Pointers(payload.size() + 4));
  Append(out, payload);
  Append(out, {0xDE, 0xAD, 0xBE, 0xEF});
  return out;
}

// The key-frame start code has no packet after it.
inline Bytes KeyFrame() {
  Bytes out;
  for (int i = 7; i >= 0; --i) out.push_back(BYTE(nut::kKeyFrame >> (8 * i)));
  return out;
}

inline Bytes Main() {
  Bytes p = Unsigned(2);
  Append(p, Unsigned(7));
  return Packet(nut::kMain, p);
}

struct StreamHeader {
  uint64_t id = 0, streamClass = 0;
  std::string codec = "XVID";
  uint64_t bitRate = 64000, numerator = 1, denominator = 25, shift = 7;
  uint64_t width = 64, height = 48, sampleWidth = 0, sampleHeight = 0;
};

inline Bytes Stream(const StreamHeader& h) {
  Bytes p = Unsigned(h.id);
  Append(p, Unsigned(h.streamClass));
  Append(p, ByteString(h.codec));
  Append(p, Unsigned(h.bitRate));
  Append(p, ByteString("eng"));
  for (uint64_t v : {h.numerator, h.denominator, h.shift, uint64_t(3)}) Append(p, Unsigned(v));
  p.push_back(0x80);  // fixed frame rate
  Append(p, Unsigned(5));
  Append(p, ByteString("codec data"));
  Append(p, Unsigned(0));
  if (h.streamClass == nut::kVideoClass)
    for (uint64_t v : {h.width, h.height, h.sampleWidth, h.sampleHeight, uint64_t(1)}) Append(p, Unsigned(v));
  else
    for (uint64_t v : {uint64_t(22050), uint64_t(2)}) Append(p, Unsigned(v));
  return Packet(nut::kStream, p);
}

struct FrameHeader {
  uint64_t stream = 0;
  int64_t low = 0;
  bool newHigh = false;
  uint64_t high = 0;
  int subpacket = 1;
  bool checksum = false;
};

inline Bytes Frame(const FrameHeader& h, const Bytes& data) {
  Bytes body = Unsigned(h.stream);
  if (h.newHigh) Append(body, Unsigned(h.high));
  Append(body, Signed(h.low));
  Append(body, data);
  if (h.checksum) Append(body, {1, 2, 3, 4});
  Bytes out = {BYTE((h.checksum ? 0x10 : 0) | (h.newHigh ? 0x08 : 0) | h.subpacket << 1)};
  Append(out, Pointers(body.size()));
  Append(out, body);
  return out;
}

}  // namespace nuttest
