#include <splitters/base/splitter_file.h>

#include <algorithm>
#include <cstring>
#include <new>

CBaseSplitterFile::CBaseSplitterFile(IAsyncReader* reader, HRESULT* phr, int cacheSize, bool requireComplete)
    : m_reader(reader) {
  HRESULT hr = S_OK;
  if (!m_reader) {
    hr = E_UNEXPECTED;
  } else {
    LONGLONG total = 0, available = 0;
    hr = m_reader->Length(&total, &available);
    m_growing = total == 0 && available > 0;
    m_complete = total > 0 && total == available;
    m_length = total;
    if (FAILED(hr) || (requireComplete && !m_complete) || total < 0)
      hr = E_FAIL;
    else
      hr = SetCacheSize(cacheSize) ? S_OK : E_OUTOFMEMORY;
  }
  if (phr) *phr = hr;
}

CBaseSplitterFile::~CBaseSplitterFile() {
  delete[] m_cache;
}

bool CBaseSplitterFile::SetCacheSize(int size) {
  delete[] m_cache;
  m_cache = nullptr;
  m_cacheSize = 0;
  m_cacheLength = 0;
  if (size <= 0) return true;
  m_cache = new (std::nothrow) BYTE[size];
  if (!m_cache) return false;
  m_cacheSize = size;
  return true;
}

int64_t CBaseSplitterFile::GetAvailableLength() {
  LONGLONG total = 0, available = 0;
  if (m_reader) m_reader->Length(&total, &available);
  return available;
}

int64_t CBaseSplitterFile::GetLength() {
  if (m_growing) m_length = GetAvailableLength();
  return m_length;
}

void CBaseSplitterFile::SeekTo(int64_t position) {
  m_position = std::max<int64_t>(0, std::min(position, GetLength()));
  ClearBits();
}

HRESULT CBaseSplitterFile::ReadAt(int64_t position, void* buffer, int64_t length) {
  if (position < 0 || position > GetLength()) return S_FALSE;
  SeekTo(position);
  return ReadBytes(static_cast<BYTE*>(buffer), length);
}

HRESULT CBaseSplitterFile::SyncRead(int64_t position, int64_t length, BYTE* buffer) {
  if (length < 0) return E_INVALIDARG;
  while (length > 0) {
    LONG block = static_cast<LONG>(std::min<int64_t>(length, 0x40000000));
    HRESULT hr = m_reader->SyncRead(position, block, buffer);
    if (hr != S_OK) return hr;
    position += block;
    buffer += block;
    length -= block;
  }
  return S_OK;
}

HRESULT CBaseSplitterFile::ReadBytes(BYTE* buffer, int64_t length) {
  if (!m_reader) return E_NOINTERFACE;
  if (length < 0) return E_INVALIDARG;
  if (!m_complete) {
    LONGLONG total = 0, available = -1;
    m_reader->Length(&total, &available);
    if (total == available) {
      m_complete = true;
      OnLengthComplete();
    }
  }
  if (!m_cache || m_cacheSize == 0) {
    HRESULT hr = SyncRead(m_position, length, buffer);
    m_position += length;
    return hr;
  }
  if (m_cachePosition <= m_position && m_position < m_cachePosition + m_cacheLength) {
    int64_t n = std::min(length, m_cachePosition + m_cacheLength - m_position);
    memcpy(buffer, m_cache + (m_position - m_cachePosition), static_cast<size_t>(n));
    m_position += n;
    buffer += n;
    length -= n;
  }
  // A large payload goes straight into the caller's buffer in one read, not through the cache and a
  // copy; one that passes the end (of a growing source, say) takes the cached path, which stops there.
  if (length >= std::min<int64_t>(m_cacheSize, kDirectReadBytes) && length <= GetLength() - m_position) {
    HRESULT hr = SyncRead(m_position, length, buffer);
    if (hr != S_OK) return hr;
    m_position += length;
    // What follows a payload is mostly the next header and the next payload, which is read in
    // place again: the next fill fetches only the headers' share.
    m_shortFill = true;
    return S_OK;
  }
  while (length > 0) {
    const int64_t fill = m_shortFill ? std::min<int64_t>(m_cacheSize, kHeaderFillBytes) : m_cacheSize;
    m_shortFill = false;
    int64_t block = std::min(fill, GetLength() - m_position);
    int64_t n = std::min(block, length);
    if (n <= 0) return S_FALSE;
    HRESULT hr = FillCache(block);
    if (hr != S_OK) return hr;
    memcpy(buffer, m_cache, static_cast<size_t>(n));
    m_position += n;
    buffer += n;
    length -= n;
  }
  return S_OK;
}

const BYTE* CBaseSplitterFile::PeekCachedBytes(int64_t length) {
  if (m_bitCount || !m_cache || length < 0 || length > m_cacheSize) return nullptr;
  if (m_position >= m_cachePosition && length <= m_cachePosition + m_cacheLength - m_position)
    return m_cache + (m_position - m_cachePosition);
  // A growing source takes the reading path, which looks at its length on every read.
  if (!m_complete) return nullptr;
  const int64_t block = std::min(m_cacheSize, GetLength() - m_position);
  if (block < length) return nullptr;
  return FillCache(block) == S_OK ? m_cache : nullptr;
}

HRESULT CBaseSplitterFile::FillCache(int64_t bytes) {
  HRESULT hr = SyncRead(m_position, bytes, m_cache);
  // A failed read may have written part of the cache: it then holds nothing, not the old block.
  m_cacheLength = hr == S_OK ? bytes : 0;
  m_cachePosition = m_position;
  return hr;
}

HRESULT CBaseSplitterFile::SeekAndReadBytes(BYTE* buffer, int64_t length) {
  SeekTo(GetPosition());
  return ReadBytes(buffer, length);
}

uint64_t CBaseSplitterFile::ReadBits(int count, bool peek) {
  if (count <= 0) return 0;
  if (count > 64) count = 64;
  // The buffer holds 64 bits: past 56 buffered bits, gather the rest in a second step.
  if (count > 56) {
    int high = count - 32;
    uint64_t top = ReadBits(high, peek);
    if (peek) return top;  // a peek of more than 56 bits is not offered
    return (top << 32) | ReadBits(32);
  }
  while (m_bitCount < count) {
    BYTE b = 0;
    if (m_complete && m_position >= m_cachePosition && m_position < m_cachePosition + m_cacheLength)
      b = m_cache[m_position++ - m_cachePosition];  // what ReadBytes would copy, without the call
    else if (ReadBytes(&b, 1) != S_OK)
      return 0;
    m_bitBuffer = (m_bitBuffer << 8) | b;
    m_bitCount += 8;
  }
  uint64_t mask = count == 64 ? ~0ULL : ((1ULL << count) - 1);
  uint64_t bits = (m_bitBuffer >> (m_bitCount - count)) & mask;
  if (!peek) {
    m_bitCount -= count;
    m_bitBuffer &= m_bitCount ? ((1ULL << m_bitCount) - 1) : 0;
  }
  return bits;
}

uint64_t CBaseSplitterFile::ReadUnsignedExpGolomb() {
  int n = 0;
  // A run of zeros past 63 is no valid code; stop at the end of the source too.
  while (n < 63 && ReadBits(1) == 0) {
    ++n;
    if (GetPosition() >= GetLength() && m_bitCount == 0) break;
  }
  return ((1ULL << n) - 1) + ReadBits(n);
}

int64_t CBaseSplitterFile::ReadSignedExpGolomb() {
  uint64_t k = ReadUnsignedExpGolomb();
  int64_t v = static_cast<int64_t>((k + 1) / 2);
  return (k & 1) ? v : -v;
}

HRESULT CBaseSplitterFile::CheckMoreData(int64_t byteCount, DWORD sleepMs) {
  int64_t available = GetLength() - GetPosition();
  if (!m_growing) return available <= 0 ? E_FAIL : S_OK;
  if (available >= byteCount) return S_OK;
  if (sleepMs) Sleep(sleepMs);
  return S_FALSE;
}
