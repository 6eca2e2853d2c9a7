// Bits of the video elementary stream, most significant first. Past the data it reads zeros and
// reports itself exhausted, so every search and every slice ends.
#pragma once

#include <cstdint>

#include "video_byte_stream.h"

namespace mpeg2 {

class BitReader {
 public:
  explicit BitReader(VideoByteStream& bytes) : m_bytes(bytes) {}

  void Prime() {
    m_bytes.Restart();
    m_p = m_end = nullptr;
    m_cache = 0;
    m_bits = 0;
    m_exhausted = false;
  }
  bool Exhausted() const { return m_exhausted; }

  uint32_t Peek(int n) {  // 1 <= n <= 32
    if (m_bits < n) Refill();
    return uint32_t(m_cache >> (64 - n));
  }
  void Skip(int n) {
    if (m_bits < n) Refill();
    m_cache <<= n;
    m_bits -= n;
  }
  uint32_t Get(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  bool Bit() { return Get(1) != 0; }
  // For a run of short reads with one check: Need(n) (n <= 56) makes the next n bits available to
  // Look and Drop, which then do not check.
  void Need(int n) {
    if (m_bits < n) Refill();
  }
  uint32_t Look(int n) const { return uint32_t(m_cache >> (64 - n)); }
  void Drop(int n) {
    m_cache <<= n;
    m_bits -= n;
  }
  void AlignByte() { Skip(m_bits & 7); }

  // Moves to the next start code and consumes it; false when the data is exhausted first.
  bool NextStartCode(unsigned* code) {
    AlignByte();
    while (!m_exhausted) {
      if (Peek(24) == 1) {
        *code = Get(32) & 0xFF;
        return true;
      }
      Skip(8);
    }
    return false;
  }
  // A picture start was found: reading on from here is not searching.
  void Progress() { m_bytes.Progress(); }

 private:
  void Refill() {
    // Four bytes at once while the data has them.
    if (m_bits <= 32 && m_end - m_p >= 4) {
      const uint32_t word = uint32_t(m_p[0]) << 24 | uint32_t(m_p[1]) << 16 | uint32_t(m_p[2]) << 8 | m_p[3];
      m_cache |= uint64_t(word) << (32 - m_bits);
      m_p += 4;
      m_bits += 32;
    }
    while (m_bits <= 56) {
      if (m_p == m_end) {
        const size_t n = m_bytes.Next(&m_p);
        if (!n) {
          m_exhausted = true;
          m_bits += 8;  // zeros
          continue;
        }
        m_end = m_p + n;
      }
      m_cache |= uint64_t(*m_p++) << (56 - m_bits);
      m_bits += 8;
    }
  }

  VideoByteStream& m_bytes;
  const uint8_t* m_p = nullptr;
  const uint8_t* m_end = nullptr;
  uint64_t m_cache = 0;
  int m_bits = 0;
  bool m_exhausted = false;
};

}  // namespace mpeg2
