// The byte reader of every container reader: a position, a read cache, a bit
// reader and sources that are still growing, over the IAsyncReader the filter
// was given. That reader is the input pin's upstream one, or a
// CAsyncFileReader (async_file_reader.h) when a source variant loads a file by
// name; a reader reads nothing else. Two threads that read the same source
// (a parser and a demultiplexer, say) each take a CBaseSplitterFile of their
// own over the one IAsyncReader. (The platform's CAsyncReader is the other
// side: a filter that offers IAsyncReader to a graph, not a reader for parsers.)
#pragma once

#include <atl_com.h>
#include <dshow_base.h>

#include <cstdint>

// The cache of readers that walk a container front to back: one read fetches many small
// headers and packets (a 2 KB cache meant a system call for every 2 KB program-stream pack).
constexpr int kSequentialReadCacheBytes = 64 * 1024;

class CBaseSplitterFile {
 public:
  CBaseSplitterFile(IAsyncReader* reader, HRESULT* phr, int cacheSize = 2048, bool requireComplete = true);
  virtual ~CBaseSplitterFile();
  CBaseSplitterFile(const CBaseSplitterFile&) = delete;
  CBaseSplitterFile& operator=(const CBaseSplitterFile&) = delete;

  virtual HRESULT ReadBytes(BYTE* buffer, int64_t length);
  virtual void OnLengthComplete() {}
  virtual void SeekTo(int64_t position);
  // S_OK when all `length` bytes at `position` were read; a position past the end reads nothing.
  HRESULT ReadAt(int64_t position, void* buffer, int64_t length);

  bool SetCacheSize(int size);
  int64_t GetLength();
  int64_t GetAvailableLength();
  int64_t GetPosition() const { return m_position - (m_bitCount >> 3); }
  bool IsGrowing() const { return m_growing; }
  bool IsComplete() const { return m_complete; }

  HRESULT ReadAlignedBytes(BYTE* buffer, int64_t length) {
    // The few bytes of a header that the cache holds are copied here: no virtual read, no library copy.
    if (m_bitCount == 0 && m_complete && uint64_t(length) <= kSmallReadBytes && m_position >= m_cachePosition &&
        length <= m_cachePosition + m_cacheLength - m_position) {
      const BYTE* from = m_cache + (m_position - m_cachePosition);
      for (int64_t i = 0; i < length; ++i) buffer[i] = from[i];
      m_position += length;
      return S_OK;
    }
    return SeekAndReadBytes(buffer, length);
  }
  // The `length` bytes at the position as a pointer into the cache (valid until the next read),
  // which is refilled from the position when it does not hold them all; null when fewer bytes
  // remain, the cache is smaller, bits are buffered or the source still grows. Does not move.
  const BYTE* PeekCachedBytes(int64_t length);
  void SkipCachedBytes(int64_t length) { m_position += length; }
  uint64_t ReadBits(int count, bool peek = false);
  void AlignToByte() { m_bitCount &= ~7; }
  void ClearBits() { m_bitCount = 0; }
  uint64_t ReadUnsignedExpGolomb();
  int64_t ReadSignedExpGolomb();
  HRESULT CheckMoreData(int64_t byteCount = 1, DWORD sleepMs = 0);

 protected:
  static constexpr uint64_t kSmallReadBytes = 16;
  // Reads of at least this size bypass the cache; after one, the next fill is of the smaller size.
  static constexpr int64_t kDirectReadBytes = 16 * 1024;
  static constexpr int64_t kHeaderFillBytes = 4096;

  HRESULT SeekAndReadBytes(BYTE* buffer, int64_t length);
  // The cache holds the `bytes` at the position after one read, or nothing after a failed one.
  HRESULT FillCache(int64_t bytes);
  // One SyncRead, in blocks that the reader's LONG length can carry.
  HRESULT SyncRead(int64_t position, int64_t length, BYTE* buffer);

  CComPtr<IAsyncReader> m_reader;
  BYTE* m_cache = nullptr;
  int64_t m_cachePosition = 0;
  int64_t m_cacheLength = 0;
  int64_t m_cacheSize = 0;
  bool m_shortFill = false;
  bool m_growing = false;
  bool m_complete = false;
  int64_t m_position = 0;
  int64_t m_length = 0;
  uint64_t m_bitBuffer = 0;
  int m_bitCount = 0;
};
