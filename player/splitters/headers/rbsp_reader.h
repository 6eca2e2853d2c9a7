// Reads the bits of a parameter set's payload once its emulation-prevention bytes are out, shared by
// the H.264 and HEVC set readers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace avc {

// Most significant bit first; past the end every bit reads as zero.
class RbspReader {
 public:
  RbspReader(const BYTE* data, size_t size) : m_data(data), m_bits(size * 8) {}

  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      uint32_t bit = 0;
      if (m_at < m_bits) bit = (m_data[m_at >> 3] >> (7 - (m_at & 7))) & 1;
      ++m_at;
      value = value << 1 | bit;
    }
    return value;
  }
  // An Exp-Golomb code; a run of zeros past 31 bits or past the data is no valid code and reads as 0.
  uint32_t UnsignedExpGolomb() {
    int zeros = 0;
    while (Bits(1) == 0) {
      if (++zeros > 31 || m_at > m_bits) return 0;
    }
    return uint32_t((uint64_t(1) << zeros) - 1 + Bits(zeros));
  }
  int32_t SignedExpGolomb() {
    const uint32_t k = UnsignedExpGolomb();
    const int32_t v = int32_t((uint64_t(k) + 1) / 2);
    return (k & 1) ? v : -v;
  }
  bool AtEnd() const { return m_at >= m_bits; }

 private:
  const BYTE* m_data;
  size_t m_bits;
  size_t m_at = 0;
};

}  // namespace avc
