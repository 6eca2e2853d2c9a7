// The reader of a raw Dirac stream file: finds the sequence header for the
// media type, walks the parse units one by one, and knows the stream's
// duration and random-access pictures from one pass over the unit headers.
#pragma once

#include "dirac_parse_units.h"

#include <splitters/base/splitter_file.h>

#include <atomic>
#include <cstdint>
#include <vector>

struct DiracKeyPicture {
  REFERENCE_TIME start;
  int64_t position;  // of the unit's prefix
};

class CDiracSplitterFile : public CBaseSplitterFile {
 public:
  // The longest unit delivered; a longer one is skipped.
  static constexpr size_t kMaxUnitBytes = 16 << 20;

  // `abort`, when set while the pictures are counted, ends the count where it is.
  CDiracSplitterFile(IAsyncReader* reader, HRESULT* phr, const std::atomic<bool>* abort = nullptr);

  const CMediaType& MediaType() const { return m_mediaType; }
  REFERENCE_TIME Duration() const { return m_duration; }
  REFERENCE_TIME AverageFrameTime() const { return m_averageFrameTime; }
  DiracSyntax Syntax() const { return m_syntax; }
  int64_t DataStart() const { return m_dataStart; }
  const std::vector<DiracKeyPicture>& KeyPictures() const { return m_keyPictures; }

  // The byte after the next prefix, at most `limit` bytes on; false when none comes.
  bool FindNextCode(BYTE& code, int64_t limit);
  // The next unit from the position on (empty at the end); `size` of its bytes are in the buffer.
  const BYTE* ReadNextUnit(BYTE& code, size_t& size, uint64_t& pictureNumber);
  REFERENCE_TIME PictureStart(uint64_t number) const;

 private:
  HRESULT ReadHeader();
  // Where the unit that starts at `position` ends: its stated length when the next unit (or the end of
  // the file) is there, else the next prefix not followed by 0xFF, else the end of the file.
  int64_t FindUnitEnd(int64_t position, bool atPrefix);
  void ScanPictures();
  // The bytes from `from` to the end of the block that holds them (at least a prefix's worth), read
  // anew only when the last block does not; null when the read fails.
  const BYTE* BlockAt(int64_t from, size_t& size);

  CMediaType m_mediaType;
  REFERENCE_TIME m_duration = 0;
  REFERENCE_TIME m_averageFrameTime = 0;
  DiracSyntax m_syntax = DiracSyntax::kSignature;
  int64_t m_dataStart = 8;
  std::vector<BYTE> m_unit;
  std::vector<DiracKeyPicture> m_keyPictures;
  const std::atomic<bool>* m_abort;
  std::vector<BYTE> m_block;
  int64_t m_blockStart = 0;
};
