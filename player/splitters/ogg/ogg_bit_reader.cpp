/*
 * Gathers up to 32 bits one byte at a time, the first bit read becoming the lowest of the result.
 */
#include "ogg_bit_reader.h"

uint32_t OggBitReader::ReadAt(int64_t position, int n) const {
  if (n < 0) {
    n = -n;
    position -= n;
  }
  if (n < 1 || n > 32 || position < 0 || position + n > m_bits) return 0;
  uint64_t value = 0;
  int got = 0;
  while (got < n) {
    const int64_t at = position + got;
    const int shift = int(at & 7);
    // At position 6, n = 5 takes 2 bits here, then 3 from the next byte.
    const int take = (8 - shift) < (n - got) ? (8 - shift) : (n - got);
    const uint32_t bits = (uint32_t(m_data[at >> 3]) >> shift) & ((1u << take) - 1);
    value |= uint64_t(bits) << got;
    got += take;
  }
  return uint32_t(value);
}

uint32_t OggBitReader::Read(int n) const {
  return ReadAt(m_position, n);
}
