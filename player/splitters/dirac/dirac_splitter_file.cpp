/*
 * Opens a raw Dirac file, builds the media type from a sequence header near its start, then hands
 * out the file unit by unit. ReadHeader runs inside the constructor: it settles the layout, stores
 * the header in the format block and calls ScanPictures, which steps over the units to collect the
 * duration and key picture positions. FindUnitEnd supplies the boundaries to the header search,
 * the scan and ReadNextUnit. They share one read position and one cached block, so calls must not
 * overlap.
 */
#include "dirac_splitter_file.h"

#include "dirac_decoder_session.h"

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>

#include <dvdmedia.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr BYTE kSignature[8] = {'K', 'W', '-', 'D', 'I', 'R', 'A', 'C'};
constexpr int64_t kHeaderSearchBytes = 2048;
// A unit's end is searched in blocks of this size, each kept for the units after it: a block read
// for each unit of a few bytes read the file thousands of times over.
constexpr size_t kScanBlock = 64 * 1024;
constexpr size_t kFormatHeaderBytes = sizeof(VIDEOINFOHEADER2) + 4;  // then the header size, then its bytes
// Enough for a prefix, a code and the longest picture number of either syntax.
constexpr size_t kUnitHeadBytes = kDiracPrefixBytes + 17;

}  // namespace

CDiracSplitterFile::CDiracSplitterFile(IAsyncReader* reader, HRESULT* phr, const std::atomic<bool>* abort)
    : CBaseSplitterFile(reader, phr, 2048, true), m_abort(abort) {
  if (SUCCEEDED(*phr)) *phr = ReadHeader();
  // Gives the buffer storage before the first unit, so that ReadNextUnit can return a non-null
  // pointer at the end of the file, where null would mean a failure.
  m_unit.reserve(1024);
}

bool CDiracSplitterFile::FindNextCode(BYTE& code, int64_t limit) {
  AlignToByte();
  ClearBits();
  // Starts as all ones so that no prefix can match before four real bytes have been read.
  uint64_t history = ~uint64_t(0);
  const int64_t length = GetLength();
  for (int64_t i = 0; i < limit && GetPosition() < length; ++i) {
    BYTE b = 0;
    if (ReadBytes(&b, 1) != S_OK) return false;
    history = history << 8 | b;
    // The newest byte is the code and the four before it must be the prefix, so the position ends
    // up just after the code.
    if ((history >> 8 & 0xFFFFFFFF) == 0x42424344) {
      code = b;
      return true;
    }
  }
  return false;
}

HRESULT CDiracSplitterFile::ReadHeader() {
  SeekTo(0);
  BYTE start[8] = {};
  if (ReadAt(0, start, 8) != S_OK) {
    diag::Reject(L"dirac", L"shorter than a signature");
    return E_FAIL;
  }
  if (memcmp(start, kSignature, 8) == 0) {
    m_syntax = DiracSyntax::kSignature;
    m_dataStart = 8;
  } else if (IsDiracPrefix(start) && DiracRoleOf(DiracSyntax::kBare, start[4]) == DiracUnitRole::kSequenceHeader) {
    m_syntax = DiracSyntax::kBare;
    m_dataStart = 0;
  } else {
    diag::Reject(L"dirac", L"no KW-DIRAC signature and no sequence header at the start");
    return E_FAIL;
  }
  SeekTo(m_dataStart);
  const int64_t limit = std::min(kHeaderSearchBytes, GetLength());
  BYTE code = 0;
  while (GetPosition() < limit && FindNextCode(code, limit - GetPosition())) {
    if (DiracRoleOf(m_syntax, code) != DiracUnitRole::kSequenceHeader) continue;
    // FindNextCode stopped behind the code, five bytes after the unit's start.
    const int64_t headerStart = GetPosition() - int64_t(kDiracPrefixBytes);
    const int64_t next = FindUnitEnd(headerStart, true);
    SeekTo(next);
    BYTE nextCode = 0;
    // The limit of five bytes accepts a prefix at exactly this position and nothing further on.
    if (next >= GetLength() || !FindNextCode(nextCode, int64_t(kDiracPrefixBytes))) {
      diag::Reject(L"dirac", L"nothing follows the sequence header");
      return E_FAIL;
    }
    const size_t headerSize = size_t(next - headerStart);
    // The format block also takes the prefix and code of the unit that follows. A header of 30
    // bytes is stored with 35 bytes behind the size field, while that field says 30.
    const size_t bytes = headerSize + kDiracPrefixBytes;
    m_mediaType.InitMediaType();
    m_mediaType.majortype = MEDIATYPE_Video;
    m_mediaType.subtype = dsguid::SubtypeDiracVideo;
    m_mediaType.formattype = dsguid::FormatDiracVideo;
    m_mediaType.SetSampleSize(1);
    BYTE* format = m_mediaType.AllocFormatBuffer(ULONG(kFormatHeaderBytes + bytes));
    if (!format) return E_OUTOFMEMORY;
    memset(format, 0, kFormatHeaderBytes + bytes);
    BYTE* header = format + kFormatHeaderBytes;
    if (ReadAt(headerStart, header, int64_t(bytes)) != S_OK) return E_FAIL;
    const DWORD size32 = DWORD(headerSize);
    memcpy(format + sizeof(VIDEOINFOHEADER2), &size32, 4);
    DiracSequenceInfo info;
    // A file in the signature layout gets this far and is then turned down, since the library's
    // parser is given bare headers only.
    if (m_syntax != DiracSyntax::kBare || !ParseDiracSequenceHeader(header, headerSize, info)) {
      diag::Reject(L"dirac", L"a sequence header the decoder library cannot read");
      return E_FAIL;
    }
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(format);
    // A frame rate of 0 (a damaged header) leaves pictures untimed rather than dividing by it.
    if (info.frameRateNumerator > 0 && info.frameRateDenominator > 0)
      m_averageFrameTime = 10000000LL * info.frameRateDenominator / info.frameRateNumerator;
    vih->AvgTimePerFrame = m_averageFrameTime;
    vih->dwInterlaceFlags = (info.interlaced ? 1 : 0) | (info.topFieldFirst ? 4 : 0);
    vih->dwPictAspectRatioX = DWORD(info.lumaWidth);
    vih->dwPictAspectRatioY = DWORD(info.lumaHeight);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = info.lumaWidth;
    vih->bmiHeader.biHeight = info.lumaHeight;
    vih->bmiHeader.biCompression = 0x64726376;
    // The scan needs the syntax, the data start and the frame time, so it comes after all three
    // are set.
    ScanPictures();
    // The search moved the position past the header; reading starts again from the first unit.
    SeekTo(m_dataStart);
    return S_OK;
  }
  diag::Reject(L"dirac", L"no sequence header within the first %d bytes", int(kHeaderSearchBytes));
  return E_FAIL;
}

int64_t CDiracSplitterFile::FindUnitEnd(int64_t position, bool atPrefix) {
  const int64_t length = GetLength();
  if (m_syntax == DiracSyntax::kBare && atPrefix) {
    // The unit states its length; trusted only when another unit or the end of the file is there.
    BYTE head[kDiracUnitHeaderBytes];
    if (ReadAt(position, head, sizeof head) == S_OK) {
      const int64_t stated = ReadDiracUint32(head + 5);
      if (stated >= int64_t(kDiracUnitHeaderBytes) && stated <= length - position) {
        const int64_t end = position + stated;
        BYTE next[kDiracPrefixBytes];
        if (end == length ||
            (end + 5 <= length && ReadAt(end, next, 5) == S_OK && IsDiracPrefix(next) && next[4] != kDiracNotACode))
          return end;
      }
    }
  }
  // A unit that starts with a prefix would find itself, so its search begins one byte later. Bytes
  // without a prefix are searched from their first one.
  int64_t from = position + (atPrefix ? 1 : 0);
  while (from + 5 <= length) {
    size_t n = 0;
    const BYTE* block = BlockAt(from, n);
    // A failed read makes the unit run to the end of the file, which ends the walk in the callers'
    // loops.
    if (!block) return length;
    for (size_t i = 0; i + 5 <= n; ++i) {
      if (block[i] == 'B' && IsDiracPrefix(&block[i]) && block[i + 4] != kDiracNotACode) return from + int64_t(i);
    }
    if (n < 5) break;
    // A full block of 65536 bytes is checked up to offset 65531, so the next search starts at
    // 65532 and no position is missed.
    from += int64_t(n) - 4;  // a prefix may straddle two blocks
  }
  return length;
}

const BYTE* CDiracSplitterFile::BlockAt(int64_t from, size_t& size) {
  const int64_t blockEnd = m_blockStart + int64_t(m_block.size());
  // The block is reused when at least five bytes from `from` on lie inside it. The returned
  // pointer holds until the next call that reads a new block.
  if (from < m_blockStart || from + int64_t(kDiracPrefixBytes) > blockEnd) {
    const size_t n = size_t(std::min<int64_t>(kScanBlock, GetLength() - from));
    m_block.resize(n);
    m_blockStart = from;
    if (ReadAt(from, m_block.data(), int64_t(n)) != S_OK) {
      // An emptied block cannot satisfy the test above, so a later call reads again instead of
      // using bytes that never arrived.
      m_block.clear();
      return nullptr;
    }
  }
  size = size_t(m_blockStart + int64_t(m_block.size()) - from);
  return m_block.data() + (from - m_blockStart);
}

const BYTE* CDiracSplitterFile::ReadNextUnit(BYTE& code, size_t& size, uint64_t& pictureNumber) {
  for (;;) {
    code = kDiracNotACode;
    size = 0;
    pictureNumber = 0;
    const int64_t position = GetPosition(), length = GetLength();
    // The size of 0 tells the caller that the file has ended; the buffer may still hold the
    // previous unit.
    if (position >= length) return m_unit.data();
    BYTE head[kDiracPrefixBytes] = {};
    const bool atPrefix = length - position >= 5 && ReadAt(position, head, 5) == S_OK && IsDiracPrefix(head) &&
                          head[4] != kDiracNotACode;
    // Bytes that do not start with a prefix keep the code 0xFF, which has the role kOther.
    if (atPrefix) code = head[4];
    const int64_t end = FindUnitEnd(position, atPrefix);
    // The position moves on before the size check and the read, so a unit that is skipped or fails
    // is not met again.
    SeekTo(end);
    if (end - position > int64_t(kMaxUnitBytes)) {
      diag::Reject(L"dirac", L"a unit of %I64d bytes skipped", end - position);
      continue;
    }
    try {
      m_unit.resize(size_t(end - position));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (ReadAt(position, m_unit.data(), end - position) != S_OK) return nullptr;
    size = m_unit.size();
    if (DiracRoleOf(m_syntax, code) == DiracUnitRole::kPicture)
      ReadDiracPictureNumber(m_syntax, m_unit.data(), size, pictureNumber);
    return m_unit.data();
  }
}

REFERENCE_TIME CDiracSplitterFile::PictureStart(uint64_t number) const {
  if (m_averageFrameTime <= 0) return 0;
  // One less than the largest quotient, so that adding one frame time to the result, as
  // ScanPictures does, cannot overflow either.
  const uint64_t most = uint64_t(INT64_MAX / m_averageFrameTime) - 1;
  return REFERENCE_TIME(std::min(number, most)) * m_averageFrameTime;
}

void CDiracSplitterFile::ScanPictures() {
  m_duration = 0;
  m_keyPictures.clear();
  if (m_averageFrameTime <= 0) return;
  const int64_t length = GetLength();
  int64_t position = m_dataStart;
  while (position < length && !(m_abort && *m_abort)) {
    // These 22 bytes are enough for both layouts: a bare picture number ends at byte 17, and the
    // longest variable-length one takes 128 bits after the five-byte prefix.
    BYTE head[kUnitHeadBytes] = {};
    const size_t n = size_t(std::min<int64_t>(int64_t(sizeof head), length - position));
    if (ReadAt(position, head, int64_t(n)) != S_OK) break;
    const bool atPrefix = n >= 5 && IsDiracPrefix(head) && head[4] != kDiracNotACode;
    const BYTE code = atPrefix ? head[4] : kDiracNotACode;
    const DiracUnitRole role = DiracRoleOf(m_syntax, code);
    uint64_t number = 0;
    if (role == DiracUnitRole::kPicture && ReadDiracPictureNumber(m_syntax, head, n, number)) {
      const REFERENCE_TIME start = PictureStart(number);
      // Pictures may be stored out of display order, so the latest end counts, not the last one
      // read. With numbers 0 to 249 at 25 pictures a second this gives 249 * 400000 + 400000 =
      // 100000000, or 10 seconds.
      m_duration = std::max(m_duration, start + m_averageFrameTime);
      if (IsDiracSyncPicture(m_syntax, code)) {
        try {
          m_keyPictures.push_back({start, position});
        } catch (const std::bad_alloc&) {
          // Out of memory costs the entries gathered so far but not the duration, which the loop
          // goes on counting.
          m_keyPictures.clear();
          m_keyPictures.shrink_to_fit();
        }
      }
    }
    if (role == DiracUnitRole::kEndOfSequence && m_syntax == DiracSyntax::kSignature) break;
    position = FindUnitEnd(position, atPrefix);
  }
}
