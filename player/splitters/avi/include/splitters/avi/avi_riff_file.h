// An AVI file (RIFF with the OpenDML extensions) as the splitter reads it:
// headers, stream records, INFO tags and one chunk table per stream built
// from the super indexes or the old index.
#pragma once

#include <splitters/avi/avi_read_cursor.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

#pragma pack(push, 1)
struct AviMainHeader {
  DWORD fcc, cb, dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity, dwFlags, dwTotalFrames, dwInitialFrames,
      dwStreams, dwSuggestedBufferSize, dwWidth, dwHeight, dwReserved[4];
};
struct AviStreamHeader {
  DWORD fcc, cb, fccType, fccHandler, dwFlags;
  WORD wPriority, wLanguage;
  DWORD dwInitialFrames, dwScale, dwRate, dwStart, dwLength, dwSuggestedBufferSize, dwQuality, dwSampleSize;
  struct {
    short left, top, right, bottom;
  } rcFrame;
};
#pragma pack(pop)
static_assert(sizeof(AviMainHeader) == 64 && sizeof(AviStreamHeader) == 64, "AVI header layout");

struct AviChunkEntry {
  uint64_t keyFrame : 1;
  uint64_t hasHeader : 1;  // position is that of the 8-byte chunk header, not of the data
  uint64_t cumulativeSize : 62;
  uint64_t position;
  DWORD size;
};

// The chunk tables of every AVI filter are guarded against the index scan by one lock.
CCritSec& AviChunkTableLock();

struct AviStreamRecord {
  AviStreamHeader header{};
  std::vector<BYTE> format;
  std::string name;
  std::vector<BYTE> superIndex;
  std::vector<AviChunkEntry> chunks;
  uint64_t totalSize = 0;

  bool IsAudio() const { return header.fccType == MakeFourCC('a', 'u', 'd', 's'); }
  bool IsVideo() const { return header.fccType == MakeFourCC('v', 'i', 'd', 's'); }
  WORD BlockAlign() const;
  REFERENCE_TIME TimeOfChunk(uint64_t chunk, uint64_t cumulativeSize) const;
  int ChunkAtTime(REFERENCE_TIME t) const;
  int KeyChunkAtTime(REFERENCE_TIME t) const;
  uint64_t PaddedChunkSize(uint64_t size) const;
  bool IsSingleChunkText() const;
  // Cumulative size after a chunk: the next chunk's, or the total for the last one.
  uint64_t SizeAfterChunk(size_t chunk) const {
    return chunk + 1 < chunks.size() ? uint64_t(chunks[chunk + 1].cumulativeSize) : totalSize;
  }
};

class CAviRiffFile {
 public:
  // Opens the named file (the FileReader for parsing, an own handle for payloads).
  CAviRiffFile(const wchar_t* fileName, HRESULT* phr);
  // Reads through an upstream reader (the splitter's input pin).
  CAviRiffFile(IAsyncReader* reader, HRESULT* phr);
  ~CAviRiffFile();
  CAviRiffFile(const CAviRiffFile&) = delete;
  CAviRiffFile& operator=(const CAviRiffFile&) = delete;

  HRESULT Open();
  HRESULT ParseList(DWORD parent, uint64_t end);
  HRESULT BuildChunkIndex(bool clearFirst);
  void ClearChunkIndex();
  REFERENCE_TIME TotalDuration() const;

  // Parsing and the index scan read through this cursor; the demultiplexer through PayloadCursor.
  AviReadCursor* IndexCursor() { return m_index.get(); }
  AviReadCursor* PayloadCursor() { return m_payload.get(); }
  int64_t PayloadLength();

  AviMainHeader mainHeader{};
  DWORD odmlTotalFrames = 0;
  std::vector<std::unique_ptr<AviStreamRecord>> streams;
  std::map<DWORD, std::string> info;
  std::vector<BYTE> oldIndex;
  std::vector<uint64_t> moviPositions;

 private:
  HRESULT BuildFromSuperIndexes();
  HRESULT BuildFromOldIndex();
  bool ReadDword(DWORD* value);
  bool ReadIdAndSize(DWORD* id, DWORD* size);
  // Reads a chunk body of the given size, bounded by what the file still holds.
  bool ReadBody(DWORD size, std::vector<BYTE>* out, size_t prefix = 0);
  int64_t m_fileLength = 0;

  std::wstring m_name;
  IAsyncReader* m_reader = nullptr;
  std::unique_ptr<AviReadCursor> m_index;
  std::unique_ptr<AviReadCursor> m_payload;
};
