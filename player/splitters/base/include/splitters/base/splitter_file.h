// Random-access reader over an IAsyncReader for container parsers: a byte
// position, a read cache, a bit reader, and sources that are still growing.
#pragma once

#include <dshow_base.h>

#include <cstdint>

class CBaseSplitterFile {
 public:
  CBaseSplitterFile(IAsyncReader* reader, HRESULT* phr, int cacheSize = 2048, bool requireComplete = true);
  virtual ~CBaseSplitterFile();
  CBaseSplitterFile(const CBaseSplitterFile&) = delete;
  CBaseSplitterFile& operator=(const CBaseSplitterFile&) = delete;

  virtual HRESULT ReadBytes(BYTE* buffer, int64_t length);
  virtual void OnLengthComplete() {}
  virtual void SeekTo(int64_t position);

  bool SetCacheSize(int size);
  int64_t GetLength();
  int64_t GetAvailableLength();
  int64_t GetPosition() const { return m_position - (m_bitCount >> 3); }
  bool IsGrowing() const { return m_growing; }
  bool IsComplete() const { return m_complete; }

  HRESULT ReadAlignedBytes(BYTE* buffer, int64_t length);
  uint64_t ReadBits(int count, bool peek = false);
  void AlignToByte() { m_bitCount &= ~7; }
  void ClearBits() { m_bitCount = 0; }
  uint64_t ReadUnsignedExpGolomb();
  int64_t ReadSignedExpGolomb();
  HRESULT CheckMoreData(int64_t byteCount = 1, DWORD sleepMs = 0);

 protected:
  // One SyncRead, in blocks that the reader's LONG length can carry.
  HRESULT SyncRead(int64_t position, int64_t length, BYTE* buffer);

  IAsyncReader* m_reader = nullptr;
  BYTE* m_cache = nullptr;
  int64_t m_cachePosition = 0;
  int64_t m_cacheLength = 0;
  int64_t m_cacheSize = 0;
  bool m_growing = false;
  bool m_complete = false;
  int64_t m_position = 0;
  int64_t m_length = 0;
  uint64_t m_bitBuffer = 0;
  int m_bitCount = 0;
};
