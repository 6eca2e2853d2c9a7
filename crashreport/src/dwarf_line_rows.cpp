/*
 * Finds the last source line that a module's DWARF line table records for one address.
 * LastLineOfRowsAt locates the table through the module's file on disk, rebases the address to the
 * one the table assumes, and runs the line programs unit by unit until the rows at that address
 * are over. Each program is decoded through a bounded Cursor, and its rows go to a single RowsAt
 * that lives across the units. Without a usable match the caller's own line comes back.
 */
#include "dwarf_line_rows.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orvalon::report {
namespace {

// A line table larger than this is not looked at.
constexpr DWORD kMaxLineTableBytes = 256u << 20;

// Reads `size` bytes at `offset` of an open file.
bool ReadAt(HANDLE file, DWORD offset, void* buffer, DWORD size) {
  DWORD read = 0;
  // A short read counts as a failure, so a header cut off by the end of the file is not used half
  // filled.
  return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

// The data pointer refers to the mapped module and is not owned, so it holds only while the module
// stays loaded.
struct LineTable {
  const BYTE* data = nullptr;
  DWORD size = 0;
  // The base the table's addresses assume: the image base in the file's header.
  DWORD preferredBase = 0;
};

// Finds ".debug_line" through the module file's section table: its long name is kept in the COFF string
// table, which is not mapped. The section's bytes are read where the loader mapped them.
bool FindLineTable(HMODULE module, LineTable& table) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // When the path does not fit, GetModuleFileNameW returns the buffer size, so a length of
  // MAX_PATH means a cut path.
  if (length == 0 || length >= MAX_PATH) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS32 nt{};
  if (ReadAt(file, 0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE &&
      ReadAt(file, static_cast<DWORD>(dos.e_lfanew), &nt, sizeof nt) && nt.Signature == IMAGE_NT_SIGNATURE &&
      nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC && nt.FileHeader.PointerToSymbolTable != 0) {
    // The section headers follow the optional header, whose size the file states. With e_lfanew
    // 0x80 and an optional header of 0xE0 bytes they start at 0x80 + 0x18 + 0xE0 = 0x178.
    const DWORD sections = static_cast<DWORD>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                           nt.FileHeader.SizeOfOptionalHeader;
    // The string table lies directly behind the symbol records, which take 18 bytes each.
    const DWORD strings = nt.FileHeader.PointerToSymbolTable + nt.FileHeader.NumberOfSymbols * 18;
    table.preferredBase = nt.OptionalHeader.ImageBase;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections && !found; ++i) {
      IMAGE_SECTION_HEADER section{};
      if (!ReadAt(file, sections + i * sizeof section, &section, sizeof section)) break;
      char name[16] = {};
      // A name such as "/4" means that the real name is at offset 4 of the string table. Only 7
      // digits are copied into the zeroed array, so atoi finds a terminator.
      if (section.Name[0] == '/') {
        char digits[9] = {};
        std::memcpy(digits, section.Name + 1, 7);
        if (!ReadAt(file, strings + static_cast<DWORD>(atoi(digits)), name, sizeof name - 1)) continue;
      } else {
        std::memcpy(name, section.Name, 8);
      }
      if (std::strcmp(name, ".debug_line") != 0) continue;
      // VirtualSize is preferred because the raw size may include file padding; the raw size
      // serves only when VirtualSize is zero.
      DWORD size = section.Misc.VirtualSize ? section.Misc.VirtualSize : section.SizeOfRawData;
      const BYTE* data = reinterpret_cast<const BYTE*>(module) + section.VirtualAddress;
      if (size == 0 || size > kMaxLineTableBytes || IsBadReadPtr(data, size)) break;
      table.data = data;
      table.size = size;
      found = true;
    }
  }
  CloseHandle(file);
  return found;
}

// Bounded little-endian reads; past the end every read gives 0 and `ok` turns false.
class Cursor {
 public:
  Cursor(const BYTE* data, DWORD size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  const BYTE* at() const { return p_; }
  bool AtEnd() const { return p_ >= end_; }
  void Limit(const BYTE* end) {
    if (end < end_) end_ = end;
  }
  // Moves forward only. A target behind the position or past the end clears the flag for good and
  // parks the cursor at the end, which also stops loops that test AtEnd.
  void JumpTo(const BYTE* to) {
    if (to > end_ || to < p_) ok_ = false;
    p_ = ok_ ? to : end_;
  }
  void Skip(DWORD bytes) { JumpTo(p_ + bytes); }
  DWORD Fixed(int bytes) {
    if (end_ - p_ < bytes) {
      ok_ = false;
      p_ = end_;
      return 0;
    }
    DWORD value = 0;
    for (int i = 0; i < bytes && i < 4; ++i) value |= static_cast<DWORD>(p_[i]) << (8 * i);
    p_ += bytes;
    return value;
  }
  // Seven bits per byte, lowest group first: 0x90 0x03 gives 16 + (3 << 7) = 400. Bits from
  // position 32 up are dropped, since such a shift is undefined, but their bytes are still
  // consumed.
  DWORD Uleb() {
    DWORD value = 0;
    for (int shift = 0;; shift += 7) {
      DWORD byte = Fixed(1);
      if (shift < 32) value |= (byte & 0x7F) << shift;
      if (!(byte & 0x80) || !ok_) return value;
    }
  }
  LONG Sleb() {
    DWORD value = 0;
    int shift = 0;
    DWORD byte = 0;
    do {
      byte = Fixed(1);
      if (shift < 32) value |= (byte & 0x7F) << shift;
      shift += 7;
    } while ((byte & 0x80) && ok_);
    // Bit 0x40 of the last byte is the sign and is extended upwards: the single byte 0x7D becomes
    // 0xFFFFFFFD, which is -3.
    if (shift < 32 && (byte & 0x40)) value |= ~0u << shift;
    return static_cast<LONG>(value);
  }

 private:
  const BYTE* p_;
  const BYTE* end_;
  bool ok_ = true;
};

// What the rows at one address said so far.
struct RowsAt {
  DWORD address;
  DWORD firstLine;
  bool matched = false;
  DWORD file = 0;
  DWORD lastLine = 0;
  bool lastInSameFile = false;
  // The rows at the address are over once the same sequence moves past it.
  bool done = false;

  void Row(DWORD rowAddress, DWORD rowFile, DWORD rowLine) {
    if (rowAddress != address) {
      // A row at another address ends the search only after a match; before that it is ignored.
      done = matched;
      return;
    }
    if (!matched) {
      // Matching starts at the row with the line the symbol engine reported. With firstLine 10,
      // rows 10 and 12 at the address leave lastLine at 12.
      if (rowLine != firstLine) return;
      matched = true;
      file = rowFile;
    }
    lastLine = rowLine;
    lastInSameFile = rowFile == file;
  }
};

// Runs one unit's line program; false when the unit cannot be read.
bool RunUnit(Cursor& cursor, RowsAt& rows) {
  DWORD unitLength = cursor.Fixed(4);
  // 64-bit units do not occur in 32-bit images.
  if (unitLength == 0 || unitLength >= 0xFFFFFFF0u) return false;
  const BYTE* unitEnd = cursor.at() + unitLength;
  // The unit is decoded through a limited copy while the outer cursor moves on at once, so a
  // damaged or unsupported unit neither reads into the next one nor keeps it from being run.
  Cursor unit = cursor;
  unit.Limit(unitEnd);
  cursor.JumpTo(unitEnd);
  DWORD version = unit.Fixed(2);
  if (version < 2 || version > 5) return cursor.ok();
  if (version >= 5) unit.Skip(2);  // address and segment selector sizes
  DWORD headerLength = unit.Fixed(4);
  // The header length counts from here, so the jump below passes over the directory and file
  // tables without decoding them.
  const BYTE* program = unit.at() + headerLength;
  DWORD minInstruction = unit.Fixed(1);
  if (version >= 4) unit.Skip(1);  // operations per instruction: 1 on x86
  unit.Skip(1);                    // default is_stmt
  LONG lineBase = static_cast<signed char>(unit.Fixed(1));
  DWORD lineRange = unit.Fixed(1);
  DWORD opcodeBase = unit.Fixed(1);
  BYTE argumentCounts[256] = {};
  // Operand counts of the standard opcodes, needed to step over those not handled below. The base
  // comes from one byte, so the index stays within the array.
  for (DWORD op = 1; op < opcodeBase; ++op) argumentCounts[op] = static_cast<BYTE>(unit.Fixed(1));
  unit.JumpTo(program);
  // A line range of zero would divide by zero in the opcode arithmetic below.
  if (!unit.ok() || lineRange == 0 || opcodeBase == 0) return cursor.ok();

  DWORD address = 0, file = 1;
  LONG line = 1;
  while (!unit.AtEnd() && unit.ok() && !rows.done) {
    DWORD op = unit.Fixed(1);
    if (op >= opcodeBase) {
      // One opcode advances both address and line. With opcodeBase 13, lineBase -5, lineRange 14
      // and minInstruction 1, opcode 75 gives adjusted 62: address +4, line -5 + 6 = +1.
      DWORD adjusted = op - opcodeBase;
      address += adjusted / lineRange * minInstruction;
      line += lineBase + static_cast<LONG>(adjusted % lineRange);
      rows.Row(address, file, static_cast<DWORD>(line));
      continue;
    }
    switch (op) {
      case 0: {
        DWORD length = unit.Uleb();
        // The length includes the sub-opcode byte, so the end is fixed before that byte is read;
        // jumping there skips unknown sub-opcodes whole.
        const BYTE* next = unit.at() + length;
        DWORD sub = length ? unit.Fixed(1) : 0;
        if (sub == 1) {
          // The end of a sequence also ends the rows at a matched address. The registers restart
          // because the next sequence is independent.
          rows.done = rows.matched;
          address = 0, file = 1, line = 1;
        } else if (sub == 2 && length == 5) {
          address = unit.Fixed(4);
        }
        unit.JumpTo(next);
        break;
      }
      case 1:
        rows.Row(address, file, static_cast<DWORD>(line));
        break;
      case 2:
        address += unit.Uleb() * minInstruction;
        break;
      case 3:
        line += unit.Sleb();
        break;
      case 4:
        file = unit.Uleb();
        break;
      case 8:
        // Advances the address as opcode 255 would, but without a line change or a row: with base
        // 13 and range 14, by 242 / 14 = 17 instructions.
        address += (255 - opcodeBase) / lineRange * minInstruction;
        break;
      case 9:
        // This operand is a plain 16-bit number and is not scaled by minInstruction.
        address += unit.Fixed(2);
        break;
      default:
        for (BYTE i = 0; i < argumentCounts[op]; ++i) unit.Uleb();
        break;
    }
  }
  return cursor.ok();
}

}  // namespace

DWORD LastLineOfRowsAt(HMODULE module, DWORD rowStart, DWORD firstLine) {
  LineTable table;
  if (!module || !FindLineTable(module, table)) return firstLine;
  // Rebases the loaded address: 0x00A31000 in a module loaded at 0x00A30000 with preferred base
  // 0x00400000 is looked up as 0x00401000.
  RowsAt rows{rowStart - reinterpret_cast<DWORD>(module) + table.preferredBase, firstLine};
  Cursor cursor(table.data, table.size);
  while (!cursor.AtEnd() && !rows.done && RunUnit(cursor, rows)) {
  }
  // A last row from another file is refused, because its line number would be shown beside the
  // first row's file name.
  return rows.matched && rows.lastInSameFile ? rows.lastLine : firstLine;
}

}  // namespace orvalon::report
