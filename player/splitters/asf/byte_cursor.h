// Little-endian reads over bytes in memory that never pass their end: a read
// beyond it fails the cursor and every read after it returns zero.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace asf {

class ByteCursor {
 public:
  ByteCursor(const BYTE* bytes, size_t length) : m_bytes(bytes), m_length(length) {}

  bool ok() const { return m_ok; }
  size_t position() const { return m_position; }
  size_t left() const { return m_ok ? m_length - m_position : 0; }
  const BYTE* here() const { return m_bytes + m_position; }

  bool Skip(uint64_t count) {
    if (!m_ok || count > m_length - m_position) return m_ok = false;
    m_position += size_t(count);
    return true;
  }
  uint64_t Read(int bytes) {
    uint64_t value = 0;
    if (!m_ok || size_t(bytes) > m_length - m_position) {
      m_ok = false;
      return 0;
    }
    for (int i = 0; i < bytes; ++i) value |= uint64_t(m_bytes[m_position + i]) << (8 * i);
    m_position += size_t(bytes);
    return value;
  }
  // A field whose width is given by a two-bit length type: none, a byte, a word or a double word.
  uint32_t ReadByType(int type) {
    static const int kWidth[4] = {0, 1, 2, 4};
    return uint32_t(Read(kWidth[type & 3]));
  }
  bool ReadGuid(GUID& id) {
    if (left() < 16) return m_ok = false;
    memcpy(&id, here(), 16);
    m_position += 16;
    return true;
  }

 private:
  const BYTE* m_bytes;
  size_t m_length;
  size_t m_position = 0;
  bool m_ok = true;
};

}  // namespace asf
