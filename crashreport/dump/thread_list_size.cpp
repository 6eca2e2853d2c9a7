/*
 * Walks the stream directory of a mini-dump file to its first thread list and reads the entry
 * count stored there. From that count it works out how many bytes the list needs and rewrites the
 * size in the directory if it is larger. The thread records themselves are not touched.
 */
#include <crashreport/dump/thread_list_size.h>

#include <cstdint>

namespace crashdump {
namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kThreadRecordBytes = 48;
constexpr uint32_t kDirectoryEntryBytes = 12;
// More streams than any writer makes mean a damaged header.
constexpr uint32_t kMaxStreams = 64;

bool ReadAt(HANDLE file, uint32_t offset, void* buffer, DWORD bytes) {
  DWORD done = 0;
  return ::SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ::ReadFile(file, buffer, bytes, &done, nullptr) && done == bytes;
}

bool WriteAt(HANDLE file, uint32_t offset, const void* buffer, DWORD bytes) {
  DWORD done = 0;
  return ::SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ::WriteFile(file, buffer, bytes, &done, nullptr) && done == bytes;
}

}  // namespace

bool FitThreadListSize(HANDLE file) {
  uint32_t header[4] = {};
  if (!ReadAt(file, 0, header, sizeof header) || header[0] != kSignature || header[2] > kMaxStreams) return false;
  for (uint32_t i = 0; i < header[2]; ++i) {
    const uint32_t at = header[3] + i * kDirectoryEntryBytes;
    uint32_t entry[3] = {};  // type, size, offset
    if (!ReadAt(file, at, entry, sizeof entry)) return false;
    if (entry[0] != kThreadListStream) continue;
    uint32_t count = 0;
    if (!ReadAt(file, entry[2], &count, sizeof count)) return false;
    // Four bytes of count and 48 per thread: three threads need 4 + 3 * 48 = 148. The 64-bit
    // product keeps a huge count from wrapping to a small size.
    const uint64_t fitting = 4 + static_cast<uint64_t>(count) * kThreadRecordBytes;
    if (fitting > entry[1]) return false;
    if (fitting == entry[1]) return true;
    const uint32_t size = static_cast<uint32_t>(fitting);
    // The size is the second 32-bit field of the directory entry, 4 bytes past its start.
    return WriteAt(file, at + 4, &size, sizeof size);
  }
  // A dump without a thread list has nothing to fit, which counts as success.
  return true;
}

}  // namespace crashdump
