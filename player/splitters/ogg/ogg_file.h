// Finding and reading Ogg pages. A page is at most 27 + 255 + 255 x 255 bytes,
// so nothing a page claims can make a read larger than that.
#pragma once

#include <splitters/base/splitter_file.h>

#include <cstdint>
#include <vector>

constexpr uint32_t kOggCapturePattern = 0x5367674F;  // "OggS" read little-endian
constexpr int kOggPageHeaderSize = 27;
constexpr BYTE kOggContinued = 0x01;
constexpr BYTE kOggFirstPage = 0x02;
constexpr BYTE kOggLastPage = 0x04;
constexpr int64_t kOggNoGranule = -1;

struct OggPageHeader {
  uint32_t capture = 0;
  BYTE version = 0;
  BYTE flags = 0;
  int64_t granule = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  uint32_t crc = 0;
  BYTE segments = 0;

  // From the 27 bytes as they lie in the file.
  void Parse(const BYTE* bytes);
};

struct OggPageRecord {
  OggPageHeader header;
  std::vector<BYTE> lacing;
  std::vector<BYTE> payload;  // filled only when the page was read in full
};

class COggFile : public CBaseSplitterFile {
 public:
  // E_FAIL without a page start among the first 65,536 bytes or when the reader cannot give its length.
  // Reads go through the sequential readers' cache, which holds many small pages.
  COggFile(IAsyncReader* reader, HRESULT* phr);
  ~COggFile() override = default;

  // Moves to the next "OggS" at or after the position. Without a break event it looks at 65,536
  // offsets; with one, to the end of the file, ending early when the event is set.
  bool SyncToPage(HANDLE breakEvent);
  bool ReadPageHeader(OggPageHeader& header, HANDLE breakEvent);
  // Not full: the lacing values are read past and the payload skipped.
  bool ReadPage(OggPageRecord& page, bool full, HANDLE breakEvent);
};
