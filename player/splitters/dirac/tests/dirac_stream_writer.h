// Small Dirac streams written by the tests: parse units of either layout and
// sequence headers with chosen fields, in the bit coding of the format.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace dirac_test {

using Bytes = std::vector<BYTE>;

class BitWriter {
 public:
  void Bit(int b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= BYTE(0x80 >> (count_ % 8));
    ++count_;
  }
  // The format's interleaved code: after the leading 1 of v + 1, each bit preceded by a 0; then a 1.
  void Uint(uint32_t v) {
    const uint64_t n = uint64_t(v) + 1;
    int top = 63;
    while (!(n >> top & 1)) --top;
    for (int i = top - 1; i >= 0; --i) {
      Bit(0);
      Bit(int(n >> i & 1));
    }
    Bit(1);
  }
  Bytes Take() { return bytes_; }

 private:
  Bytes bytes_;
  int count_ = 0;
};

inline void PutUint32(Bytes& b, size_t at, uint32_t v) {
  b[at] = BYTE(v >> 24), b[at + 1] = BYTE(v >> 16), b[at + 2] = BYTE(v >> 8), b[at + 3] = BYTE(v);
}

// A unit of the bare layout: prefix, code, next and previous offsets, payload. nextOffset -1 states its length.
inline Bytes BareUnit(BYTE code, const Bytes& payload, int64_t nextOffset = -1) {
  Bytes b = {'B', 'B', 'C', 'D', code, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), payload.begin(), payload.end());
  PutUint32(b, 5, nextOffset < 0 ? uint32_t(b.size()) : uint32_t(nextOffset));
  return b;
}

// A custom-format sequence header (HQ profile, 4:2:0, progressive) of the size and frame rate.
inline Bytes SequenceHeader(uint32_t width, uint32_t height, uint32_t rateNumerator, uint32_t rateDenominator) {
  BitWriter w;
  w.Uint(2), w.Uint(0), w.Uint(3), w.Uint(3);  // version 2.0, profile, level
  w.Uint(0);                                    // base video format: custom
  w.Bit(1), w.Uint(width), w.Uint(height);
  w.Bit(1), w.Uint(2);                          // chroma 4:2:0
  w.Bit(1), w.Uint(0);                          // progressive
  w.Bit(1), w.Uint(0), w.Uint(rateNumerator), w.Uint(rateDenominator);
  w.Bit(0), w.Bit(0), w.Bit(0), w.Bit(0);       // aspect ratio, clean area, signal range, colour: the base's
  w.Uint(0);                                    // frames, not fields
  return BareUnit(0x00, w.Take());
}

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace dirac_test
