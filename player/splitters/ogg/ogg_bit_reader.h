// Bits of a byte buffer, least significant first within each byte, as Vorbis
// packs its headers. Reads never leave the buffer: one that would gives 0.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class OggBitReader {
 public:
  OggBitReader(const BYTE* data, size_t length) : m_data(data), m_bits(int64_t(length) * 8) {}

  // n from 1 to 32: the n bits from the position on; -n: the n bits that end just before it.
  // The position is left where it is.
  uint32_t Read(int n) const;
  uint32_t ReadAt(int64_t position, int n) const;

  int64_t BitLength() const { return m_bits; }
  int64_t Position() const { return m_position; }
  void SetPosition(int64_t position) { m_position = position; }
  void Skip(int64_t bits) { m_position += bits; }
  bool Bit(int64_t index) const { return ReadAt(index, 1) != 0; }

 private:
  const BYTE* m_data;
  int64_t m_bits;
  int64_t m_position = 0;
};
