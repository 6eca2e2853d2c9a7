// Big-endian fields out of a box payload in memory. A read past the end gives
// 0 and marks the reader failed, so a short box never reads beyond its bytes.
#pragma once

#include <mp4/ap4_common.h>

#include <string>
#include <vector>

class AP4_PayloadReader {
 public:
  AP4_PayloadReader(const AP4_Byte* data, size_t size) : m_data(data), m_left(size) {}

  bool Ok() const { return m_ok; }
  size_t Left() const { return m_left; }
  const AP4_Byte* Here() const { return m_data; }

  bool Skip(size_t count) {
    if (!Need(count)) return false;
    m_data += count, m_left -= count;
    return true;
  }
  AP4_UI08 U8() { return AP4_UI08(Get(1)); }
  AP4_UI16 U16() { return AP4_UI16(Get(2)); }
  AP4_UI32 U24() { return AP4_UI32(Get(3)); }
  AP4_UI32 U32() { return AP4_UI32(Get(4)); }
  AP4_UI64 U64() { return Get(8); }
  // `count` bytes, or none when fewer remain.
  std::vector<AP4_Byte> Bytes(size_t count) {
    if (!Need(count)) return {};
    std::vector<AP4_Byte> out(m_data, m_data + count);
    m_data += count, m_left -= count;
    return out;
  }
  std::string Text(size_t count) {
    std::vector<AP4_Byte> b = Bytes(count);
    return std::string(b.begin(), b.end());
  }

 private:
  bool Need(size_t count) {
    if (count <= m_left) return true;
    m_ok = false;
    m_data += m_left, m_left = 0;
    return false;
  }
  AP4_UI64 Get(int bytes) {
    if (!Need(size_t(bytes))) return 0;
    AP4_UI64 v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | m_data[i];
    m_data += bytes, m_left -= size_t(bytes);
    return v;
  }

  const AP4_Byte* m_data;
  size_t m_left;
  bool m_ok = true;
};

// A big-endian field at a byte offset the caller has checked.
inline AP4_UI32 AP4_ReadU32(const AP4_Byte* p) {
  return AP4_UI32(p[0]) << 24 | AP4_UI32(p[1]) << 16 | AP4_UI32(p[2]) << 8 | p[3];
}
inline AP4_UI64 AP4_ReadU64(const AP4_Byte* p) { return AP4_UI64(AP4_ReadU32(p)) << 32 | AP4_ReadU32(p + 4); }
