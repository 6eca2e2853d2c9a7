#include "ogg_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kSyncLimitWithoutBreak = 65536;
constexpr int64_t kBreakPollInterval = 65536;
constexpr int64_t kScanChunk = 4096;

uint32_t Le32(const BYTE* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void OggPageHeader::Parse(const BYTE* b) {
  capture = Le32(b);
  version = b[4];
  flags = b[5];
  granule = int64_t(uint64_t(Le32(b + 6)) | uint64_t(Le32(b + 10)) << 32);
  serial = Le32(b + 14);
  sequence = Le32(b + 18);
  crc = Le32(b + 22);
  segments = b[26];
}

COggFile::COggFile(IAsyncReader* reader, HRESULT* phr)
    : CBaseSplitterFile(reader, phr, kSequentialReadCacheBytes, true) {
  if (phr && FAILED(*phr)) return;
  SeekTo(0);
  if (!SyncToPage(nullptr) && phr) *phr = E_FAIL;
}

bool COggFile::SyncToPage(HANDLE breakEvent) {
  const int64_t start = GetPosition();
  const int64_t length = GetLength();
  int64_t limit = breakEvent ? length - start : kSyncLimitWithoutBreak;
  // Every offset j below the limit is a candidate, and its four bytes must lie in the file.
  limit = std::min(limit, length - start - 3);
  BYTE chunk[kScanChunk + 3];
  for (int64_t j = 0; j < limit;) {
    // Offset 0 is where a page nearly always is; the poll there is left to the caller's own check of
    // its commands, so that reading page after page makes no call into the system for it.
    if (breakEvent && j > 0 && j % kBreakPollInterval == 0 && WaitForSingleObject(breakEvent, 0) == WAIT_OBJECT_0)
      break;
    // A chunk never crosses a poll point, so that a long scan still looks at the event.
    const int64_t candidates = std::min({kScanChunk, limit - j, kBreakPollInterval - j % kBreakPollInterval});
    if (ReadAt(start + j, chunk, candidates + 3) != S_OK) break;
    for (int64_t i = 0; i < candidates; ++i) {
      if (Le32(chunk + i) == kOggCapturePattern) {
        SeekTo(start + j + i);
        return true;
      }
    }
    j += candidates;
  }
  SeekTo(start);
  return false;
}

bool COggFile::ReadPageHeader(OggPageHeader& header, HANDLE breakEvent) {
  if (!SyncToPage(breakEvent)) return false;
  BYTE bytes[kOggPageHeaderSize];
  if (ReadBytes(bytes, sizeof bytes) != S_OK) return false;
  header.Parse(bytes);
  return header.capture == kOggCapturePattern;
}

bool COggFile::ReadPage(OggPageRecord& page, bool full, HANDLE breakEvent) {
  page.header = OggPageHeader();
  page.lacing.clear();
  page.payload.clear();
  if (!ReadPageHeader(page.header, breakEvent)) return false;
  page.lacing.resize(page.header.segments);
  if (page.header.segments && ReadBytes(page.lacing.data(), page.header.segments) != S_OK) return false;
  size_t payloadSize = 0;
  for (BYTE value : page.lacing) payloadSize += value;
  if (!full) {
    // A payload that runs past the end is a torn page.
    if (payloadSize > uint64_t(std::max<int64_t>(0, GetLength() - GetPosition()))) return false;
    SeekTo(GetPosition() + int64_t(payloadSize));
    page.lacing.clear();
    return true;
  }
  page.payload.resize(payloadSize);
  return payloadSize == 0 || ReadBytes(page.payload.data(), int64_t(payloadSize)) == S_OK;
}
