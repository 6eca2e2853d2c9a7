// What the subtitle input pin reads from format blocks and samples, each record bounded by its block.
#pragma once

#include <afx_string.h>
#include <windows.h>

#include <cstdint>
#include <vector>

namespace overlay {

// The subtitle information record at the start of a format block, and the codec header it points to.
struct SubtitleTrack {
  char isoLanguage[4] = {};
  CString trackName;
  // Bytes from the record's offset to the end of the block (empty when the offset is 0, the block's
  // length or outside it).
  std::vector<BYTE> header;
};

// False when the block is too short for the record.
bool ReadSubtitleTrack(const BYTE* format, size_t length, SubtitleTrack& track);

// The codec header of a text track as a UTF-8 file: led by a byte-order mark unless it has one already or
// the record leaves no room for one before it. Reads only inside the block.
std::vector<BYTE> TextHeaderWithMark(const BYTE* format, size_t length);

struct GabRecord {
  int tag = 0;
  const BYTE* data = nullptr;
  size_t size = 0;
};

enum class GabKind { None, Gab1, Gab2 };

// Splits a "GAB1" (16-bit sizes) or "GAB2" (32-bit sizes) block into its records; a record whose size
// runs past the block ends the list. None for any other sample.
GabKind ReadGabRecords(const BYTE* data, size_t length, std::vector<GabRecord>& records);

// A zero-ended string inside a record (cut at the record's end), one byte or one UTF-16 unit a character.
CString AnsiBytesAsText(const BYTE* data, size_t size);
CString WideText(const BYTE* data, size_t size);

// A GAB1 timed text record (tags 1 and 3): start and stop in milliseconds, then the text.
struct TimedText {
  int start = 0, stop = 0;
  CString text;
};
bool ReadTimedText(const GabRecord& record, TimedText& out);

// An SSA/ASS event line: read order, layer, style, actor, margins, effect and text; the second ASS form has
// a bottom margin after the vertical one.
struct SsaEvent {
  int readOrder = 0, layer = 0;
  CString style, actor, effect, text;
  RECT margins = {0, 0, 0, 0};
};
bool ReadSsaEvent(const CString& line, bool withBottomMargin, SsaEvent& out);

}  // namespace overlay
