#include <splitters/headers/splitter_file_ex.h>

bool CBaseSplitterFileEx::FindStartCode(BYTE& id, int64_t budget) {
  AlignToByte();
  SeekTo(GetPosition());  // the scan takes whole bytes itself, from the cache where it can
  const int64_t length = GetLength();
  // All ones: bytes before the scan can never complete a prefix.
  uint32_t window = 0xFFFFFFFF;
  while (budget > 0) {
    if (m_position >= length) return false;
    BYTE b;
    if (m_cache && m_position >= m_cachePosition && m_position < m_cachePosition + m_cacheLength) {
      b = m_cache[m_position - m_cachePosition];
      ++m_position;
    } else if (ReadBytes(&b, 1) != S_OK) {
      return false;
    }
    --budget;
    if ((window & 0x00FFFFFF) == 0x000001) {
      id = b;
      return true;
    }
    window = (window << 8) | b;
  }
  return false;
}

bool CBaseSplitterFileEx::PeekDword(DWORD& value) {
  AlignToByte();
  int64_t position = GetPosition();
  if (GetLength() - position < 4) return false;
  value = DWORD(ReadBits(32, true));
  return true;
}

bool CBaseSplitterFileEx::PeekByte(BYTE& value) {
  AlignToByte();
  const int64_t position = GetPosition();
  if (position >= GetLength()) return false;
  if (m_bitCount) SeekTo(position);  // no buffered bits: the byte reads that follow start here
  if (m_cache && position >= m_cachePosition && position < m_cachePosition + m_cacheLength) {
    value = m_cache[position - m_cachePosition];
    return true;
  }
  const bool read = ReadBytes(&value, 1) == S_OK;
  SeekTo(position);
  return read;
}
