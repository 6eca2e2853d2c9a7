/*
 * Turns DVD-Video information files, already loaded into memory, into plain structs. ReadVolume
 * takes the volume-wide file and ReadTitleSet that of one title set; both check size and signature
 * first, then follow sector pointers through TableAt to the tables and hand each program chain to
 * ReadPgc. Fields are read through a Bytes object whose failure flag sticks, so several reads can
 * share one later Ok() test. A damaged title, chapter or chain table refuses the file with a
 * reason in `error`, while menus and VOBU maps may be absent or dropped.
 */
#include <dvdnav/ifo_reader.h>

#include <cmath>
#include <cstring>

namespace dvdnav {

namespace {

// Bounded big-endian reads over the file; the first read past the end marks the whole read failed.
class Bytes {
 public:
  // Keeps a reference to the file, not a copy, so the vector must outlive the reader and stay
  // unresized.
  explicit Bytes(const std::vector<uint8_t>& data) : m_data(data) {}
  // Subtracts instead of adding, so a huge count cannot wrap around and pass. With 10 bytes,
  // offset 8 and count 4, the test is 4 <= 2 and fails.
  bool Has(size_t offset, size_t count) const { return offset <= m_data.size() && count <= m_data.size() - offset; }
  uint8_t U8(size_t offset) { return Has(offset, 1) ? m_data[offset] : Fail(); }
  uint16_t U16(size_t offset) { return Has(offset, 2) ? uint16_t(m_data[offset] << 8 | m_data[offset + 1]) : Fail(); }
  uint32_t U32(size_t offset) {
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted left by 24
    // would not fit a signed int.
    return Has(offset, 4) ? uint32_t(m_data[offset]) << 24 | uint32_t(m_data[offset + 1]) << 16 |
                                uint32_t(m_data[offset + 2]) << 8 | m_data[offset + 3]
                          : Fail();
  }
  // Gives a raw pointer into the file once the whole range is known to fit. A count of 0 inside
  // the file succeeds, so an empty list is not a failure.
  const uint8_t* At(size_t offset, size_t count) {
    if (Has(offset, count)) return m_data.data() + offset;
    Fail();
    return nullptr;
  }
  bool Ok() const { return m_ok; }
  size_t Size() const { return m_data.size(); }

 private:
  // Returns 0 so that a failed read still yields a defined value for the caller to carry on with.
  // Nothing resets the flag afterwards.
  uint8_t Fail() {
    m_ok = false;
    return 0;
  }
  const std::vector<uint8_t>& m_data;
  bool m_ok = true;
};

// The constant false result allows `return b.Ok() || Refuse(...)`, which writes the error only
// when the read has failed.
bool Refuse(std::string& error, const char* why) {
  error = why;
  return false;
}

// A table's byte offset from its sector pointer, when the table's 8-byte header lies inside the file.
bool TableAt(Bytes& b, size_t pointerOffset, size_t& table) {
  // A zero pointer means there is no table. A reader that failed earlier also ends here, so no
  // table is looked up after a bad read.
  const uint32_t sector = b.U32(pointerOffset);
  if (!b.Ok() || sector == 0) return false;
  table = size_t(sector) * kSectorBytes;
  // The sector is compared with the file size as well, because the product could wrap where size_t
  // has 32 bits. A file of exactly five sectors lets sector 5 past the first test, and Has then
  // rejects it for lack of a header.
  return sector < b.Size() / kSectorBytes + 1 && b.Has(table, 8);
}

// Both bytes are read before `present` is looked at, so a range past the end fails the reader
// either way. Anything but two lowercase letters gives an empty string.
std::string Language(Bytes& b, size_t offset, bool present) {
  const uint8_t a = b.U8(offset), c = b.U8(offset + 1);
  if (!present || a < 'a' || a > 'z' || c < 'a' || c > 'z') return std::string();
  // The braces build a string of two characters; parentheses would mean a repeat count and a
  // character.
  return std::string{char(a), char(c)};
}

// The three lists lie back to back after an 8-byte header, 8 bytes to a command. Counts of 2, 1
// and 3 put them at table + 8, + 24 and + 32. A list that does not fit stops the walk and leaves
// the reader failed, which ReadPgc tests straight after the call.
void ReadCommands(Bytes& b, size_t table, std::vector<uint8_t>& pre, std::vector<uint8_t>& post,
                  std::vector<uint8_t>& cell) {
  const uint16_t preCount = b.U16(table), postCount = b.U16(table + 2), cellCount = b.U16(table + 4);
  size_t at = table + 8;
  for (auto* list : {&pre, &post, &cell}) {
    const uint16_t count = list == &pre ? preCount : list == &post ? postCount : cellCount;
    const uint8_t* bytes = b.At(at, size_t(count) * 8);
    if (!bytes) return;
    list->assign(bytes, bytes + size_t(count) * 8);
    at += size_t(count) * 8;
  }
}

// Fills `out` as it goes, without resetting it: callers pass a fresh chain and must discard it on
// false. The tables inside a chain are located by offsets counted from `pgc`.
bool ReadPgc(Bytes& b, size_t pgc, ProgramChain& out, std::string& error) {
  // This one check covers the fixed part of the chain, up to the last table offset at 0xEA, so the
  // reads before the command table cannot run past the end.
  if (!b.Has(pgc, 0xEC)) return Refuse(error, "a program chain lies past the end of the file");
  const uint8_t programs = b.U8(pgc + 2), cells = b.U8(pgc + 3);
  if (!DecodeTimeCode(b.At(pgc + 4, 4), out.playbackTime)) return Refuse(error, "a chain's playback time is not BCD");
  out.prohibitedOperations = b.U32(pgc + 8);
  for (int i = 0; i < 8; ++i) {
    const uint8_t control = b.U8(pgc + 0x0C + i * 2);
    // The top bit says whether the stream exists and the low three bits give its number: 0x82
    // becomes 2, while 0x02 becomes -1.
    out.audioStreams[i] = control & 0x80 ? int8_t(control & 0x07) : int8_t(-1);
  }
  for (int i = 0; i < 32; ++i) {
    const uint8_t control = b.U8(pgc + 0x1C + i * 4);
    // Entries are four bytes apart, but only the first byte of each is used, with a five-bit
    // stream number.
    out.subpictureStreams[i] = control & 0x80 ? int8_t(control & 0x1F) : int8_t(-1);
  }
  out.nextPgc = b.U16(pgc + 0x9C);
  out.previousPgc = b.U16(pgc + 0x9E);
  out.goUpPgc = b.U16(pgc + 0xA0);
  out.stillTime = b.U8(pgc + 0xA3);
  for (size_t i = 0; i < 16; ++i) out.palette[i] = b.U32(pgc + 0xA4 + i * 4) & 0xFFFFFF;
  const uint16_t commands = b.U16(pgc + 0xE4), programMap = b.U16(pgc + 0xE6), playback = b.U16(pgc + 0xE8),
                 positions = b.U16(pgc + 0xEA);
  if (commands) ReadCommands(b, pgc + commands, out.preCommands, out.postCommands, out.cellCommands);
  if (!b.Ok()) return Refuse(error, "a chain's command table lies past the end of the file");
  if (programs == 0 || cells == 0) return true;  // an empty chain (a dummy) plays nothing
  if (!programMap || !playback || !positions) return Refuse(error, "a chain with cells has no cell tables");
  const uint8_t* map = b.At(pgc + programMap, programs);
  if (!map) return Refuse(error, "a chain's program map lies past the end of the file");
  out.programEntryCells.assign(map, map + programs);
  // Starting from 0 and demanding a strict rise keeps entry cells 1-based, distinct and ordered:
  // {1, 3} passes, {1, 1} and {3, 2} do not.
  uint8_t previous = 0;
  for (uint8_t entry : out.programEntryCells) {
    if (entry == 0 || entry > cells || entry <= previous) return Refuse(error, "a program starts at no cell of its chain");
    previous = entry;
  }
  // Checks both tables before the cells are allocated and read. Three cells need 72 bytes of
  // playback data and 12 of positions.
  if (!b.Has(pgc + playback, size_t(cells) * 24) || !b.Has(pgc + positions, size_t(cells) * 4))
    return Refuse(error, "a chain's cell tables lie past the end of the file");
  out.cells.resize(cells);
  for (size_t i = 0; i < cells; ++i) {
    Cell& cell = out.cells[i];
    const size_t at = pgc + playback + i * 24;
    const uint8_t category = b.U8(at);
    // The top two bits count only when the block type in bits 4 and 5 is 1. So 0x50 gives
    // CellBlock(1), but 0x40 has type 0 and gives kNone.
    cell.block = (category >> 4 & 3) == 1 ? CellBlock(category >> 6) : CellBlock::kNone;
    cell.stillTime = b.U8(at + 2);
    cell.command = b.U8(at + 3);
    // Command numbers start at 1, and this relies on the command table having been read above.
    // With 16 bytes of cell commands, 2 is kept and 3 turns into 0.
    if (cell.command > out.cellCommands.size() / 8) cell.command = 0;  // names no command: none runs
    if (!DecodeTimeCode(b.At(at + 4, 4), cell.playbackTime)) return Refuse(error, "a cell's playback time is not BCD");
    cell.firstSector = b.U32(at + 8);
    cell.lastSector = b.U32(at + 20);
    if (cell.lastSector < cell.firstSector) return Refuse(error, "a cell ends before it begins");
    cell.vobId = b.U16(pgc + positions + i * 4);
    cell.cellId = b.U8(pgc + positions + i * 4 + 3);
  }
  return b.Ok() || Refuse(error, "a chain lies past the end of the file");
}

VideoAttributes ReadVideo(Bytes& b, size_t at) {
  VideoAttributes v;
  const uint8_t video0 = b.U8(at), video1 = b.U8(at + 1);
  // The format is packed into bit pairs of the first byte: 0x5C, for example, sets mpeg2, pal and
  // wide together.
  v.mpeg2 = (video0 >> 6) == 1;
  v.pal = (video0 >> 4 & 3) == 1;
  v.wide = (video0 >> 2 & 3) == 3;
  v.letterboxed = (video1 & 0x04) != 0;
  static const uint16_t kWidths[] = {720, 704, 352, 352};
  // The two-bit index can only be 0 to 3, so it stays within the four widths.
  v.width = kWidths[video1 >> 3 & 3];
  // Only size index 3 halves the height, giving 352x288 for PAL and 352x240 otherwise; index 2 is
  // 352 wide at full height.
  v.height = uint16_t((v.pal ? 576 : 480) / ((video1 >> 3 & 3) == 3 ? 2 : 1));
  return v;
}

// The VOBU address map the sector pointer at `pointerOffset` names; it stops where it stops ascending.
void ReadVobuMap(Bytes& b, size_t pointerOffset, std::vector<uint32_t>& out) {
  size_t admap = 0;
  // A map that is absent or out of range leaves `out` empty without an error.
  if (!TableAt(b, pointerOffset, admap)) return;
  // This is the offset of the table's last byte, counted from the table's start, hence the + 1 in
  // the range check below.
  const uint32_t end = b.U32(admap);
  if (end < 4 || !b.Has(admap, size_t(end) + 1)) return;
  // Takes whole entries only. An end of 11 gives entries at 4 and 8; an end of 13 gives the same
  // two.
  for (uint32_t at = 4; at + 3 <= end; at += 4) {
    const uint32_t sector = b.U32(admap + at);
    if (!out.empty() && sector <= out.back()) break;  // out of order: stop trusting it
    out.push_back(sector);
  }
}

// A menu table: language units, each a table of chains with the menu each chain is the entry of.
bool ReadMenus(Bytes& b, size_t pointerOffset, std::vector<MenuLanguage>& out, std::string& error) {
  out.clear();
  size_t table = 0;
  // Must come before TableAt, which returns false for a zero pointer too and would turn "no menus"
  // into an error.
  if (b.U32(pointerOffset) == 0) return true;  // no menus
  if (!TableAt(b, pointerOffset, table)) return Refuse(error, "the menu table lies past the end of the file");
  const uint16_t units = b.U16(table);
  if (units == 0 || units > 100 || !b.Has(table + 8, size_t(units) * 8))
    return Refuse(error, "the menu table does not hold together");
  for (uint16_t u = 0; u < units; ++u) {
    const size_t entry = table + 8 + size_t(u) * 8;
    MenuLanguage language;
    language.language = Language(b, entry, true);
    const uint32_t offset = b.U32(entry + 4);
    const size_t unit = table + offset;
    // An offset below 8 would land in the table's own header. Treating its count as 0 lets the
    // next line refuse it together with units that are empty or start past the end.
    const uint16_t count = offset < 8 ? 0 : b.U16(unit);
    if (count == 0 || !b.Has(unit + 8, size_t(count) * 8)) return Refuse(error, "a menu language unit does not hold together");
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t category = b.U8(unit + 8 + size_t(i) * 8);
      // Chain offsets count from the language unit, not from the start of the menu table.
      const uint32_t at = b.U32(unit + 8 + size_t(i) * 8 + 4);
      ProgramChain pgc;
      // ReadPgc has already set its own reason when it fails; only the skipped call needs one
      // written here.
      if (at < 8 || !ReadPgc(b, unit + at, pgc, error)) {
        if (at < 8) error = "a menu chain lies inside its table's header";
        return false;
      }
      // Only an entry chain, marked by the top bit, gets a menu kind: 0x83 gives 3, 0x03 gives 0.
      pgc.menu = category & 0x80 ? uint8_t(category & 0x0F) : uint8_t(0);
      language.pgcs.push_back(std::move(pgc));
    }
    out.push_back(std::move(language));
  }
  return b.Ok() || Refuse(error, "the menu table lies past the end of the file");
}

// A damaged menu table loses the menus only: the titles still play.
void ReadMenusOrNone(const std::vector<uint8_t>& file, size_t pointerOffset, std::vector<MenuLanguage>& out) {
  Bytes own(file);  // its failure is not the file's
  std::string ignored;
  // ReadMenus appends languages as it goes, so a late failure leaves earlier ones behind; clearing
  // makes the result all or nothing.
  if (!ReadMenus(own, pointerOffset, out, ignored)) out.clear();
}

}  // namespace

// Falls back to the first language when none matches, and gives null only for an empty list. The
// pointer is into `menus` and lasts only until that vector changes.
const MenuLanguage* MenusIn(const std::vector<MenuLanguage>& menus, const std::string& language) {
  for (const MenuLanguage& m : menus)
    if (m.language == language) return &m;
  return menus.empty() ? nullptr : &menus.front();
}

// The result is in units of 100 ns. At 25 fps, 1:00:02 and 5 frames gives 36020000000 + 2000000 =
// 36022000000.
int64_t TimeCode::ToReferenceTime() const {
  const int64_t whole = int64_t(hours) * 3600 + int64_t(minutes) * 60 + seconds;
  return whole * 10000000 + (fps > 0 ? int64_t(std::llround(frames * 10000000.0 / fps)) : 0);
}

TimeCode TimeCode::FromReferenceTime(int64_t time, double fps) {
  TimeCode t;
  t.fps = fps;
  if (time < 0) time = 0;
  int64_t seconds = time / 10000000;
  // Truncates to the frame already begun: half a second at 25 fps is 12.5, so frame 12. The cap
  // keeps the number below the rate, at most 29 for 29.97 fps.
  t.frames = uint8_t(std::min<int64_t>(int64_t((time % 10000000) * fps / 10000000.0), int64_t(std::ceil(fps)) - 1));
  // Hours stop at 255, the most the byte can hold; without the cap a longer time would wrap to a
  // small hour.
  t.hours = uint8_t(std::min<int64_t>(seconds / 3600, 255));
  t.minutes = uint8_t(seconds / 60 % 60);
  t.seconds = uint8_t(seconds % 60);
  return t;
}

// Takes four bytes, or the null that Bytes::At gives for a failed range. On false, `out` may be
// partly filled.
bool DecodeTimeCode(const uint8_t* bytes, TimeCode& out) {
  if (!bytes) return false;
  auto bcd = [](uint8_t v, uint8_t& to) {
    if ((v >> 4) > 9 || (v & 0x0F) > 9) return false;
    to = uint8_t((v >> 4) * 10 + (v & 0x0F));
    return true;
  };
  // The rate shares the last byte with the frame count, which is why the frames are masked below.
  // 01 02 03 C5 decodes to 1:02:03, frame 5, at 29.97 fps.
  const uint8_t rate = bytes[3] >> 6;
  out.fps = rate == 3 ? 30000.0 / 1001.0 : 25.0;
  return bcd(bytes[0], out.hours) && bcd(bytes[1], out.minutes) && bcd(bytes[2], out.seconds) &&
         bcd(uint8_t(bytes[3] & 0x3F), out.frames) && out.minutes < 60 && out.seconds < 60;
}

bool ReadVolume(const std::vector<uint8_t>& file, Volume& out, std::string& error) {
  Bytes b(file);
  out = Volume();
  // The size test must come first: it keeps memcmp inside the file and covers the header fields up
  // to 0xFF.
  if (!b.Has(0, 0x100) || memcmp(file.data(), "DVDVIDEO-VMG", 12) != 0)
    return Refuse(error, "not a volume information file");
  out.volumes = b.U16(0x26);
  out.volumeNumber = b.U16(0x28);
  out.side = b.U8(0x2A);
  out.titleSets = b.U16(0x3E);
  // Unlike the table pointers, this is a byte offset into the file, so it goes to ReadPgc without
  // TableAt.
  const uint32_t firstPlay = b.U32(0x84);
  if (firstPlay) {
    ProgramChain pgc;
    std::string ignored;
    // A damaged first-play chain only loses the start title: playback starts at title 1.
    if (ReadPgc(b, firstPlay, pgc, ignored)) {
      // Copied before the move below, which would leave the chain's list empty.
      out.firstPlayCommands = pgc.preCommands;
      out.firstPlay = std::move(pgc);
      out.hasFirstPlay = true;
    }
  }
  // The header check promised only the first 0x100 bytes, and reading beyond them would mark the
  // whole file failed.
  if (b.Has(0x100, 2)) out.menuVideo = ReadVideo(b, 0x100);
  ReadMenusOrNone(file, 0xC8, out.menus);
  ReadVobuMap(b, 0xDC, out.menuVobuSectors);
  size_t table = 0;
  if (!TableAt(b, 0xC4, table)) return Refuse(error, "the title table lies past the end of the file");
  const uint16_t count = b.U16(table);
  if (count == 0 || count > 99) return Refuse(error, "the title table holds no titles");
  if (!b.Has(table + 8, size_t(count) * 12)) return Refuse(error, "the title table lies past the end of the file");
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = table + 8 + size_t(i) * 12;
    VolumeTitle title;
    title.angles = b.U8(at + 1);
    title.chapters = b.U16(at + 2);
    title.parentalMask = b.U16(at + 4);
    title.titleSet = b.U8(at + 6);
    title.titleInSet = b.U8(at + 7);
    title.titleSetSector = b.U32(at + 8);
    // One bad entry refuses the file. Skipping it would shift the entries after it, and a title's
    // number is its place in this list.
    if (title.titleSet == 0 || title.titleSet > 99 || title.titleInSet == 0 || title.angles == 0 || title.angles > 9)
      return Refuse(error, "a title names no title set");
    out.titles.push_back(title);
  }
  return b.Ok() || Refuse(error, "the volume information file is cut");
}

bool ReadTitleSet(const std::vector<uint8_t>& file, TitleSet& out, std::string& error) {
  Bytes b(file);
  out = TitleSet();
  // 0x400 bytes cover the fixed attribute area: even 32 subpicture records end at 0x316.
  if (!b.Has(0, 0x400) || memcmp(file.data(), "DVDVIDEO-VTS", 12) != 0)
    return Refuse(error, "not a title set information file");
  out.titleVobSectors = b.U32(0xC4);
  out.video = ReadVideo(b, 0x200);
  out.menuVideo = ReadVideo(b, 0x100);
  const uint16_t audioCount = b.U16(0x202);
  if (audioCount > 8) return Refuse(error, "more than eight audio streams");
  for (uint16_t i = 0; i < audioCount; ++i) {
    const size_t at = 0x204 + size_t(i) * 8;
    AudioAttributes a;
    const uint8_t mode = b.U8(at), format = b.U8(at + 1);
    a.coding = uint8_t(mode >> 5);
    a.quantization = uint8_t(format >> 6);
    a.sampleRate = (format >> 4 & 3) == 1 ? 96000 : 48000;
    a.channels = uint8_t((format & 7) + 1);
    a.language = Language(b, at + 2, (mode >> 2 & 3) == 1);
    a.extension = b.U8(at + 5);
    out.audio.push_back(a);
  }
  const uint16_t subpictureCount = b.U16(0x254);
  if (subpictureCount > 32) return Refuse(error, "more than 32 subpicture streams");
  for (uint16_t i = 0; i < subpictureCount; ++i) {
    const size_t at = 0x256 + size_t(i) * 6;
    SubpictureAttributes s;
    s.language = Language(b, at + 2, (b.U8(at) & 3) == 1);
    s.extension = b.U8(at + 5);
    out.subpictures.push_back(s);
  }

  size_t ptt = 0;
  if (!TableAt(b, 0xC8, ptt)) return Refuse(error, "the chapter table lies past the end of the file");
  const uint16_t titles = b.U16(ptt);
  const uint32_t pttEnd = b.U32(ptt + 4);
  // `pttEnd` is again the offset of the last byte, so the table is one byte longer than its value.
  if (titles == 0 || titles > 99 || !b.Has(ptt + 8, size_t(titles) * 4) || !b.Has(ptt, size_t(pttEnd) + 1))
    return Refuse(error, "the chapter table does not hold together");
  for (uint16_t t = 0; t < titles; ++t) {
    const uint32_t from = b.U32(ptt + 8 + size_t(t) * 4);
    // A title's chapters run up to the start of the next title's, and the last title's to the
    // table's end. With offsets 16 and 24 and an end of 27, the titles hold two chapters and one.
    const uint32_t to = t + 1 < titles ? b.U32(ptt + 8 + size_t(t + 1) * 4) : pttEnd + 1;
    if (from < 8 + uint32_t(titles) * 4 || to < from || to > pttEnd + 1 || (to - from) % 4 != 0 || to == from)
      return Refuse(error, "a title's chapters lie outside the chapter table");
    std::vector<Chapter> chapters;
    for (uint32_t at = from; at < to; at += 4) chapters.push_back({b.U16(ptt + at), b.U16(ptt + at + 2)});
    out.titles.push_back(std::move(chapters));
  }

  size_t pgci = 0;
  if (!TableAt(b, 0xCC, pgci)) return Refuse(error, "the program chain table lies past the end of the file");
  const uint16_t pgcCount = b.U16(pgci);
  if (pgcCount == 0 || !b.Has(pgci + 8, size_t(pgcCount) * 8))
    return Refuse(error, "the program chain table does not hold together");
  for (uint16_t i = 0; i < pgcCount; ++i) {
    const uint32_t offset = b.U32(pgci + 8 + size_t(i) * 8 + 4);
    ProgramChain pgc;
    if (offset < 8 || !ReadPgc(b, pgci + offset, pgc, error)) {
      if (offset < 8) error = "a program chain lies inside its table's header";
      return false;
    }
    out.pgcs.push_back(std::move(pgc));
  }
  // Has to wait until the chains are loaded, since the chapter table is parsed before them. Zero
  // is ruled out before `c.pgc - 1` is used as an index, and a chain without programs fails for
  // any chapter.
  for (const auto& chapters : out.titles) {
    for (const Chapter& c : chapters) {
      if (c.pgc == 0 || c.pgc > out.pgcs.size() || c.program == 0 ||
          c.program > out.pgcs[c.pgc - 1].programEntryCells.size())
        return Refuse(error, "a chapter names no program");
    }
  }

  ReadVobuMap(b, 0xE4, out.vobuSectors);
  ReadMenusOrNone(file, 0xD0, out.menus);
  ReadVobuMap(b, 0xDC, out.menuVobuSectors);
  return b.Ok() || Refuse(error, "the title set information file is cut");
}

// Scans the commands without running them. The mask ignores the upper half of the second byte, so
// a jump under a condition counts too, and a jump to a title outside the list is passed over.
int FirstPlayTitle(const Volume& volume) {
  const std::vector<uint8_t>& c = volume.firstPlayCommands;
  for (size_t at = 0; at + 8 <= c.size(); at += 8) {
    // JumpTT: 30 02 00 00 00 tt 00 00
    if (c[at] == 0x30 && (c[at + 1] & 0x0F) == 0x02) {
      const int title = c[at + 5];
      if (title >= 1 && size_t(title) <= volume.titles.size()) return title;
    }
  }
  return 1;
}

}  // namespace dvdnav
