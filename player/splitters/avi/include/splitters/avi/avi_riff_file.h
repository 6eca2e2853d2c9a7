// An AVI file (RIFF with the OpenDML extensions) as the splitter reads it:
// headers, stream records, INFO tags and one chunk table per stream built
// from the super indexes or the old index.
//
// Memory on any input, whatever the file claims: the header chunks kept
// (formats, names, super indexes, INFO texts) stay below kAviMaxHeaderBytes
// in total, at most kAviMaxStreams streams exist, and the chunk tables hold at
// most kAviMaxChunkEntries entries (24 bytes each, 96 MB) and never more than
// the index bytes in the file can name, each index byte being read once. The
// splitter adds its packet queues (the base's limits) and one chunk in reading.
#pragma once

#include <atl_com.h>
#include <splitters/base/splitter_file.h>

#include <cstdint>

#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// Chunk ids name their stream with two decimal digits.
constexpr size_t kAviMaxStreams = 100;
constexpr uint64_t kAviMaxHeaderBytes = 16u << 20;
constexpr size_t kAviMaxChunkEntries = size_t(1) << 22;

// The stream number of a chunk id ("00dc" gives 0), or -1 when its first two characters are not digits.
inline int AviStreamOfChunkId(DWORD id) {
  unsigned tens = (id & 0xFF) - '0', ones = ((id >> 8) & 0xFF) - '0';
  return tens < 10 && ones < 10 ? int(tens * 10 + ones) : -1;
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
  // The video properties' frame aspect ('vprp'): x in the high word, y in the low; 0 without one.
  DWORD frameAspect = 0;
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
  // Reads through the filter's reader: the input pin's, or the source's over a file.
  CAviRiffFile(IAsyncReader* reader, HRESULT* phr);
  // Opens the named file, following it while another program writes it.
  CAviRiffFile(const wchar_t* fileName, HRESULT* phr);
  ~CAviRiffFile();
  CAviRiffFile(const CAviRiffFile&) = delete;
  CAviRiffFile& operator=(const CAviRiffFile&) = delete;

  HRESULT Open();
  HRESULT ParseList(DWORD parent, uint64_t end);
  HRESULT BuildChunkIndex(bool clearFirst);
  void ClearChunkIndex();
  REFERENCE_TIME TotalDuration() const;

  // Parsing and the index scan read through this reader; the demultiplexer through PayloadCursor.
  CBaseSplitterFile* IndexCursor() { return m_index.get(); }
  CBaseSplitterFile* PayloadCursor() { return m_payload.get(); }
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
  // Reads a chunk body of the given size, bounded by its parent list's end.
  bool ReadBody(DWORD size, uint64_t end, std::vector<BYTE>* out, size_t prefix = 0);
  // The same for a header chunk, which also counts against the header total.
  bool ReadHeaderBody(DWORD id, DWORD size, uint64_t end, std::vector<BYTE>* out, size_t prefix = 0);
  // Whether a table may take `more` entries beside the ones it has; says why when not.
  bool RoomForChunks(size_t more);
  int64_t m_fileLength = 0;
  uint64_t m_headerBytes = 0;
  size_t m_chunkEntries = 0;
  size_t m_ignoredStreams = 0;

  CComPtr<IAsyncReader> m_reader;
  std::unique_ptr<CBaseSplitterFile> m_index;
  std::unique_ptr<CBaseSplitterFile> m_payload;
};
