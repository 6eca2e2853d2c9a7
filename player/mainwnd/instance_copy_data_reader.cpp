/*
 * Unpacks a WM_COPYDATA block, a 4-byte little-endian count followed by zero-ended wide strings,
 * into a string list, checking each read against the block's size and not against the count.
 */
#include "instance_copy_data_reader.h"

#include <cstdint>
#include <cstring>

bool ReadInstanceCopyData(const COPYDATASTRUCT& copy, CStringList& files) {
  if (copy.dwData < kInstanceCopyDataFirstCode || copy.dwData > kInstanceCopyDataLastCode) return false;
  if (copy.cbData < sizeof(int32_t) || !copy.lpData) return false;

  const auto* bytes = static_cast<const BYTE*>(copy.lpData);
  const size_t size = copy.cbData;
  // Bytes 02 00 00 00 give 2. With the top bit set the count is negative, so the loop below does
  // not run and the call still succeeds with nothing appended.
  const int32_t count =
      static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);

  // The sender's buffer need not be aligned for wchar_t: code units are copied out byte-wise.
  auto unit_at = [bytes](size_t offset) {
    wchar_t unit;
    std::memcpy(&unit, bytes + offset, sizeof(unit));
    return unit;
  };

  size_t at = sizeof(int32_t);
  for (int32_t read = 0; read < count; ++read) {
    size_t end = at;
    while (end + sizeof(wchar_t) <= size && unit_at(end) != 0) end += sizeof(wchar_t);
    // No terminator fitted in the rest of the block, which also covers a lone odd byte at the end;
    // paths appended earlier stay.
    if (end + sizeof(wchar_t) > size) break;
    const int length = static_cast<int>((end - at) / sizeof(wchar_t));
    CString path;
    if (length > 0) {
      wchar_t* buffer = path.GetBuffer(length);
      std::memcpy(buffer, bytes + at, static_cast<size_t>(length) * sizeof(wchar_t));
      path.ReleaseBuffer(length);
    }
    files.AddTail(path);
    at = end + sizeof(wchar_t);
  }
  return true;
}
