/*
 * Loads a whole mini-dump into memory and turns its module, thread and exception streams into
 * plain structs. Read checks the signature, walks the stream directory and hands each known stream
 * to its own reader; other stream types are skipped. All field access goes through one Bytes
 * object, whose failure flag stays set once an offset leaves the file. The readers therefore do
 * not check each value, and Read looks at the flag at the end. A failed read can leave the Dump
 * partly filled.
 */
#include <crashreport/tests/dump_reader/dump_reader.h>

#include <windows.h>

#include <cstring>

namespace dumpfile {
namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kExceptionStream = 6;
// The record sizes are those of the file format, in which 64-bit fields are not padded to 8-byte
// boundaries.
constexpr uint32_t kModuleRecordBytes = 108;
constexpr uint32_t kThreadRecordBytes = 48;
// Offsets of Eip and Esp in the x86 context record.
constexpr uint32_t kContextEip = 0xB8;
constexpr uint32_t kContextEsp = 0xC4;

// Little-endian fields at checked offsets; the first failure is kept.
class Bytes {
 public:
  // Keeps a reference, so the vector must outlive this object and must not change meanwhile.
  explicit Bytes(const std::vector<uint8_t>& data) : data_(data) {}
  bool ok() const { return ok_; }
  // After one failure this returns false even for a good offset. The sum is made in 64 bits, so
  // offset 0xFFFFFFFF with size 4 gives 0x100000003 and fails instead of wrapping to 3.
  bool Has(uint64_t offset, uint64_t size) {
    if (offset + size > data_.size()) ok_ = false;
    return ok_;
  }
  // Gives 0 when the field lies outside the data, so callers can go on and test ok() later.
  uint32_t U32(uint64_t offset) {
    uint32_t value = 0;
    if (Has(offset, 4)) std::memcpy(&value, data_.data() + offset, 4);
    return value;
  }
  uint64_t U64(uint64_t offset) { return U32(offset) | static_cast<uint64_t>(U32(offset + 4)) << 32; }
  std::vector<uint8_t> Range(uint64_t offset, uint32_t size) {
    if (!Has(offset, size)) return {};
    return std::vector<uint8_t>(data_.begin() + offset, data_.begin() + offset + size);
  }
  // MINIDUMP_STRING: a byte length, then UTF-16.
  std::wstring String(uint64_t offset) {
    uint32_t length = U32(offset);
    if (!Has(offset + 4, length)) return std::wstring();
    // An odd byte length is rounded down: 7 bytes give 3 characters, and 6 bytes are copied.
    std::wstring text(length / 2, L'\0');
    std::memcpy(&text[0], data_.data() + offset + 4, length / 2 * 2);
    return text;
  }

 private:
  const std::vector<uint8_t>& data_;
  bool ok_ = true;
};

bool ReadWhole(const std::wstring& path, std::vector<uint8_t>& data) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = ::GetFileSize(file, nullptr);
  data.resize(size);
  DWORD read = 0;
  // An empty file counts as read, since there is nothing to fetch. Read then rejects it for its
  // missing signature.
  bool ok = size == 0 || (::ReadFile(file, data.data(), size, &read, nullptr) && read == size);
  ::CloseHandle(file);
  return ok;
}

// A list stream: a count, then records of one size, and nothing else (as strict readers require);
// `read` gets each record's offset. False when the stream's size is not that of its records.
template <class ReadRecord>
bool ForEachRecord(Bytes& bytes, uint32_t rva, uint32_t size, uint32_t record_bytes, ReadRecord read) {
  uint32_t count = bytes.U32(rva);
  // Two modules need 4 + 2 * 108 = 220 bytes. The product is made in 64 bits so that a huge count
  // cannot wrap round to a matching size.
  if (size != 4 + static_cast<uint64_t>(count) * record_bytes) return false;
  for (uint32_t i = 0; i < count && bytes.ok(); ++i) {
    uint64_t at = rva + 4 + static_cast<uint64_t>(i) * record_bytes;
    // True here means only that the size matched. The overrun is already noted in bytes, and Read
    // reports it from there.
    if (!bytes.Has(at, record_bytes)) return true;
    read(at);
  }
  return true;
}

bool ReadModules(Bytes& bytes, uint32_t rva, uint32_t size, Dump& dump) {
  return ForEachRecord(bytes, rva, size, kModuleRecordBytes, [&](uint64_t at) {
    Module module;
    module.base = bytes.U64(at);
    module.size = bytes.U32(at + 8);
    // The record holds only the file offset of the name, which is stored elsewhere as a counted
    // string.
    module.path = bytes.String(bytes.U32(at + 20));
    dump.modules.push_back(module);
  });
}

bool ReadThreads(Bytes& bytes, uint32_t rva, uint32_t size, Dump& dump) {
  return ForEachRecord(bytes, rva, size, kThreadRecordBytes, [&](uint64_t at) {
    Thread thread;
    thread.id = bytes.U32(at);
    thread.stack_start = bytes.U64(at + 24);
    // The size comes before the offset in the record, while Range takes the offset first.
    thread.stack = bytes.Range(bytes.U32(at + 36), bytes.U32(at + 32));
    uint32_t context_size = bytes.U32(at + 40), context = bytes.U32(at + 44);
    // With no context, or one too short to reach Esp, both registers keep their zero.
    if (context_size > kContextEsp) {
      thread.eip = bytes.U32(context + kContextEip);
      thread.esp = bytes.U32(context + kContextEsp);
    }
    dump.threads.push_back(thread);
  });
}

// The stream has one fixed layout and no count: thread id, padding, the exception record from 8,
// then size and offset of the context at 160 and 164.
void ReadException(Bytes& bytes, uint32_t rva, Dump& dump) {
  dump.has_exception = true;
  dump.exception.thread_id = bytes.U32(rva);
  dump.exception.code = bytes.U32(rva + 8);
  dump.exception.address = bytes.U64(rva + 24);
  uint32_t context_size = bytes.U32(rva + 160), context = bytes.U32(rva + 164);
  if (context_size > kContextEip) dump.exception.eip = bytes.U32(context + kContextEip);
}

}  // namespace

// The pointer refers into threads and becomes invalid when that vector changes. An unknown id
// gives null.
const Thread* Dump::FindThread(uint32_t id) const {
  for (const Thread& thread : threads)
    if (thread.id == id) return &thread;
  return nullptr;
}

// Records are appended to dump without clearing it first, so pass a fresh one for each file. error
// may be null.
bool Read(const std::wstring& path, Dump& dump, std::string* error) {
  std::vector<uint8_t> data;
  if (!ReadWhole(path, data)) {
    if (error) *error = "cannot read the file";
    return false;
  }
  Bytes bytes(data);
  if (bytes.U32(0) != kSignature) {
    if (error) *error = "no dump signature";
    return false;
  }
  uint32_t streams = bytes.U32(8), directory = bytes.U32(12);
  for (uint32_t i = 0; i < streams && bytes.ok(); ++i) {
    // A directory entry is 12 bytes: type, size and offset. The third one starts at directory +
    // 24.
    uint64_t entry = directory + static_cast<uint64_t>(i) * 12;
    uint32_t type = bytes.U32(entry), size = bytes.U32(entry + 4), rva = bytes.U32(entry + 8);
    // Leaves the loop with the failure flag set, so the message after the loop applies.
    if (!bytes.Has(rva, size)) break;
    bool sized = true;
    if (type == kModuleListStream) sized = ReadModules(bytes, rva, size, dump);
    if (type == kThreadListStream) sized = ReadThreads(bytes, rva, size, dump);
    if (type == kExceptionStream) ReadException(bytes, rva, dump);
    if (!sized) {
      if (error) *error = "stream " + std::to_string(type) + " is " + std::to_string(size) +
                          " bytes, not the size of its entries";
      return false;
    }
  }
  if (!bytes.ok() && error) *error = "a record reaches past the end of the file";
  return bytes.ok();
}

}  // namespace dumpfile
