/*
 * Decodes the format blocks and samples of subtitle tracks into plain structures, putting
 * little-endian numbers together byte by byte so that the data needs no alignment. A format block
 * is measured against its fixed record before any field is read. A GAB block is first split by
 * ReadGabRecords, and ReadTimedText can then decode a record of it with one of the two string
 * readers. No state is kept between calls.
 */
#include "subtitle_samples.h"

#include <cstring>
#include <cwchar>

namespace overlay {

namespace {

// 520 bytes: the 32-bit offset, four bytes for the language and a name of 256 UTF-16 units.
constexpr size_t kRecordSize = 4 + 4 + 256 * sizeof(WCHAR);

uint32_t Read32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Read16(const BYTE* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

bool ReadSubtitleTrack(const BYTE* format, size_t length, SubtitleTrack& track) {
  if (!format || length < kRecordSize) return false;
  const uint32_t offset = Read32(format);
  memcpy(track.isoLanguage, format + 4, 3);
  track.isoLanguage[3] = 0;
  track.trackName = WideText(format + 8, 256 * sizeof(WCHAR));
  track.header.clear();
  // The offset counts from the start of the block: 520 in a 600-byte block gives an 80-byte
  // header.
  if (offset != 0 && offset < length) track.header.assign(format + offset, format + length);
  return true;
}

std::vector<BYTE> TextHeaderWithMark(const BYTE* format, size_t length) {
  if (!format || length < kRecordSize) return {};
  const uint32_t offset = Read32(format);
  if (offset == 0 || offset >= length) return {};
  const BYTE* header = format + offset;
  const size_t size = length - offset;
  auto at = [&](size_t i) { return i < size ? header[i] : 0; };
  if (at(0) == 0xEF || at(1) == 0xBB || at(2) == 0xBF || offset < 3) return std::vector<BYTE>(header, header + size);
  std::vector<BYTE> marked = {0xEF, 0xBB, 0xBF};
  marked.insert(marked.end(), header, header + size);
  return marked;
}

GabKind ReadGabRecords(const BYTE* data, size_t length, std::vector<GabRecord>& records) {
  records.clear();
  if (!data || length < 5 || memcmp(data, "GAB", 3) != 0 || (data[3] != '1' && data[3] != '2')) return GabKind::None;
  const bool wide = data[3] == '2';
  const size_t headerSize = wide ? 6 : 4;
  size_t pos = 5;
  // The unsigned subtraction cannot wrap: 5 bytes were required above, and pos moves on only by
  // sizes found to fit.
  while (length - pos >= headerSize) {
    GabRecord r;
    r.tag = Read16(data + pos);
    r.size = wide ? Read32(data + pos + 2) : Read16(data + pos + 2);
    pos += headerSize;
    if (r.size > length - pos) break;
    // Points into the caller's block, so a record is valid only as long as that block.
    r.data = data + pos;
    pos += r.size;
    records.push_back(r);
  }
  return wide ? GabKind::Gab2 : GabKind::Gab1;
}

CString AnsiBytesAsText(const BYTE* data, size_t size) {
  CString text;
  for (size_t i = 0; i < size && data[i]; i++) text += static_cast<wchar_t>(data[i]);
  return text;
}

CString WideText(const BYTE* data, size_t size) {
  CString text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    wchar_t c = static_cast<wchar_t>(Read16(data + i));
    if (!c) break;
    text += c;
  }
  return text;
}

// The tag is not checked: any other than 3 is read as one-byte text. A record too short for both
// times leaves `out` untouched.
bool ReadTimedText(const GabRecord& record, TimedText& out) {
  if (record.size < 8) return false;
  out.start = static_cast<int>(Read32(record.data));
  out.stop = static_cast<int>(Read32(record.data + 4));
  out.text =
      record.tag == 3 ? WideText(record.data + 8, record.size - 8) : AnsiBytesAsText(record.data + 8, record.size - 8);
  return true;
}

bool ReadSsaEvent(const CString& line, bool withBottomMargin, SsaEvent& out) {
  const int fields = withBottomMargin ? 10 : 9;
  CString part[10];
  int start = 0;
  for (int i = 0; i < fields - 1; i++) {
    int comma = line.Find(L',', start);
    if (comma < 0) return false;
    part[i] = line.Mid(start, comma - start);
    start = comma + 1;
  }
  // The last field takes the rest of the line, so the text keeps its commas:
  // "0,0,Default,,0,0,0,,Hi, you" has nine fields and the text "Hi, you".
  part[fields - 1] = line.Mid(start);
  auto number = [](const CString& s) { return static_cast<int>(wcstol(s.GetString(), nullptr, 10)); };
  out.readOrder = number(part[0]);
  out.layer = number(part[1]);
  out.style = part[2];
  out.actor = part[3];
  const int left = number(part[4]), right = number(part[5]), vertical = number(part[6]);
  const int bottom = withBottomMargin ? number(part[7]) : vertical;
  // Without a bottom margin field, the vertical margin serves as both top and bottom.
  out.margins = {left, vertical, right, bottom};
  out.effect = part[withBottomMargin ? 8 : 7];
  out.text = part[fields - 1];
  return true;
}

}  // namespace overlay
