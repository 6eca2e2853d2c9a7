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
  friend class LocalBits;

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

// The reader's cache copied into locals for the coefficient loop, where reading through the reader's
// members has the compiler store the cache back after every code; it goes back when this goes. The cache
// is kept as two words so that a 32-bit processor shifts it in two instructions.
class LocalBits {
 public:
  explicit LocalBits(BitReader& r)
      : m_r(r), m_hi(uint32_t(r.m_cache >> 32)), m_lo(uint32_t(r.m_cache)), m_bits(r.m_bits) {}
  ~LocalBits() { Store(); }
  LocalBits(const LocalBits&) = delete;
  LocalBits& operator=(const LocalBits&) = delete;

  // Makes the next 24 bits available to Look and Drop.
  void Need24() {
    if (m_bits < 24) Refill();
  }
  uint32_t Look(int n) const { return m_hi >> (32 - n); }  // 1 <= n <= 24
  // The bit after the next `n` as a mask: all ones when it is set (n <= 23).
  int32_t BitMaskAfter(int n) const { return int32_t(m_hi << n) >> 31; }
  void Drop(int n) {  // 1 <= n <= 31
    m_hi = m_hi << n | m_lo >> (32 - n);
    m_lo <<= n;
    m_bits -= n;
  }

 private:
  void Store() {
    m_r.m_cache = uint64_t(m_hi) << 32 | m_lo;
    m_r.m_bits = m_bits;
  }
  void Refill() {
    const uint8_t* p = m_r.m_p;
    if (m_r.m_end - p >= 4) {
      // Fewer than 24 bits held: a whole word fits below them.
      const uint64_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      const uint64_t cache = (uint64_t(m_hi) << 32 | m_lo) | word << (32 - m_bits);
      m_hi = uint32_t(cache >> 32);
      m_lo = uint32_t(cache);
      m_r.m_p = p + 4;
      m_bits += 32;
      return;
    }
    Store();
    m_r.Refill();
    m_hi = uint32_t(m_r.m_cache >> 32);
    m_lo = uint32_t(m_r.m_cache);
    m_bits = m_r.m_bits;
  }

  BitReader& m_r;
  uint32_t m_hi, m_lo;
  int m_bits;
};

}  // namespace mpeg2
