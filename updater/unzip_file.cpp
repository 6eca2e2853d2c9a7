/*
 * Reads a ZIP archive from its end: Open finds the closing record, derives from it where the
 * central directory starts and loads the first entry. GoToNextFile then walks the directory, and
 * OpenCurrentFile, ReadCurrentFile and CloseCurrentFile deliver the content of the entry held in
 * m_entry. Close an entry before moving on, because CloseCurrentFile compares the running CRC with
 * whatever m_entry holds at that moment. Errors are thrown as ZipError, and file reads go through
 * ReadAt.
 */
#include <updater/unzip_file.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// ZIP numbers are little-endian and may be unaligned, so they are put together byte by byte: 50 4B
// 05 06 becomes 0x06054b50.
uint16_t U16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

[[noreturn]] void Fail(const char* reason) { throw ZipError{reason}; }

constexpr uint32_t kEndSignature = 0x06054b50, kCentralSignature = 0x02014b50, kLocalSignature = 0x04034b50;
constexpr uint32_t kInputBuffer = 16384;

}  // namespace

// State of the one open entry. compressedLeft counts bytes not yet fetched from the file,
// uncompressedLeft those not yet handed to the caller.
struct CUnzipFile::Stream {
  z_stream zlib{};
  bool inflating = false;
  std::vector<BYTE> input = std::vector<BYTE>(kInputBuffer);
  uint64_t position = 0;  // next compressed byte in the file
  uint32_t compressedLeft = 0, uncompressedLeft = 0;
  uint32_t crc = 0;
};

// Frees what zlib has not given back; Free takes its blocks off the list, so none is released
// twice.
CZUBaseFile::~CZUBaseFile() {
  for (void* block : m_blocks) free(block);
}

void* CZUBaseFile::Allocate(void* self, unsigned items, unsigned size) {
  auto* base = static_cast<CZUBaseFile*>(self);
  // Refuses a product beyond 32 bits: with size 16 the limit is 0x0FFFFFFF items. zlib treats the
  // null result as out of memory.
  if (size && items > UINT32_MAX / size) return nullptr;
  void* block = calloc(items, size);
  if (block) base->m_blocks.push_back(block);
  return block;
}

void CZUBaseFile::Free(void* self, void* block) {
  auto* base = static_cast<CZUBaseFile*>(self);
  auto it = std::find(base->m_blocks.begin(), base->m_blocks.end(), block);
  if (it != base->m_blocks.end()) base->m_blocks.erase(it);
  free(block);
}

CUnzipFile::CUnzipFile() = default;

CUnzipFile::~CUnzipFile() { Close(); }

// A failed query counts as 0, which makes the size checks in Open and OpenCurrentFile fail.
uint64_t CUnzipFile::FileSize() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(m_file, &size) ? uint64_t(size.QuadPart) : 0;
}

// Sets the position on each call, so callers need not keep any read order. A short read throws, so
// on return the buffer is completely filled.
void CUnzipFile::ReadAt(uint64_t position, void* buffer, uint32_t length) {
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(position);
  DWORD read = 0;
  if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) || !ReadFile(m_file, buffer, length, &read, nullptr) ||
      read != length)
    Fail("read past the end of the archive");
}

void CUnzipFile::Open(const CString& path) {
  Close();
  m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) Fail("the archive cannot be opened");
  const uint64_t size = FileSize();
  // 22 bytes is the end record without its comment, hence the smallest possible archive.
  if (size < 22) Fail("no end of central directory");
  // The record sits in the last 65535 + 22 bytes; searched backwards in steps of 1024.
  const uint64_t span = std::min<uint64_t>(size, 0xFFFF + 22);
  std::vector<BYTE> tail(static_cast<size_t>(span));
  ReadAt(size - span, tail.data(), uint32_t(span));
  int64_t found = -1;
  // Goes back one byte at a time, starting where a full 22-byte record still fits, so the match
  // nearest the end wins.
  for (int64_t i = int64_t(span) - 22; i >= 0 && found < 0; --i)
    if (U32(&tail[size_t(i)]) == kEndSignature) found = i;
  if (found < 0) Fail("no end of central directory");
  const BYTE* record = &tail[size_t(found)];
  const uint64_t recordAt = size - span + uint64_t(found);
  if (U16(record + 4) != 0 || U16(record + 6) != 0 || U16(record + 8) != U16(record + 10))
    Fail("archives of several volumes are not read");
  m_entries = U16(record + 10);
  m_directorySize = U32(record + 12);
  const uint64_t offset = U32(record + 16);
  if (offset + m_directorySize > recordAt) Fail("central directory beyond its record");
  // Offsets in the archive count from its own start, and m_before is the number of bytes put in
  // front of it. With the record at 1500, offset 800 and directory size 200, m_before is 500 and
  // the directory starts at 1300.
  m_before = recordAt - (offset + m_directorySize);
  m_directory = offset + m_before;
  GoToFirstFile();
}

// Can be called repeatedly. inflateEnd has to run before the reset, while the z_stream it works on
// still exists.
void CUnzipFile::Close() {
  // An entry left open by a failure is dropped unchecked: a destructor must not throw.
  if (m_open && m_open->inflating) inflateEnd(&m_open->zlib);
  m_open.reset();
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

void CUnzipFile::ReadCentralHeader() {
  if (m_header + 46 > m_directory + m_directorySize) Fail("central header beyond the directory");
  BYTE h[46];
  ReadAt(m_header, h, sizeof(h));
  if (U32(h) != kCentralSignature) Fail("bad central header");
  m_entry = EntryInfo();
  m_entry.flags = U16(h + 8);
  m_entry.method = U16(h + 10);
  m_entry.crc = U32(h + 16);
  m_entry.compressedSize = U32(h + 20);
  m_entry.uncompressedSize = U32(h + 24);
  const uint16_t nameLength = U16(h + 28), extraLength = U16(h + 30), commentLength = U16(h + 32);
  m_entry.localOffset = U32(h + 42);
  // Also the step to the next header: a name of 9, an extra field of 24 and no comment give 79.
  // The bound is checked again now that the variable parts are known.
  m_headerLength = 46u + nameLength + extraLength + commentLength;
  if (m_header + m_headerLength > m_directory + m_directorySize) Fail("central header beyond the directory");
  std::vector<char> name(nameLength + 1u, 0);
  if (nameLength) ReadAt(m_header + 46, name.data(), nameLength);
  // The explicit length keeps GetLength() equal to the stored length, which OpenCurrentFile
  // compares with the local header.
  m_entry.name = CStringA(name.data(), int(nameLength));
}

void CUnzipFile::GoToFirstFile() {
  if (m_entries == 0) Fail("the archive is empty");
  m_index = 0;
  m_header = m_directory;
  ReadCentralHeader();
}

// At the last entry it returns false without moving, so m_entry stays usable.
bool CUnzipFile::GoToNextFile() {
  if (m_index + 1 >= m_entries) return false;
  ++m_index;
  m_header += m_headerLength;
  ReadCentralHeader();
  return true;
}

void CUnzipFile::OpenCurrentFile() {
  if (m_open) CloseCurrentFile();
  BYTE h[30];
  const uint64_t local = uint64_t(m_entry.localOffset) + m_before;
  ReadAt(local, h, sizeof(h));
  if (U32(h) != kLocalSignature) Fail("bad local header");
  if (U16(h + 8) != m_entry.method || (m_entry.method != 0 && m_entry.method != 8)) Fail("unknown compression method");
  // Flag bit 3 means CRC and sizes follow the data, so the local fields are not compared and the
  // directory's values are used.
  if (!(m_entry.flags & 8) &&
      (U32(h + 14) != m_entry.crc || U32(h + 18) != m_entry.compressedSize || U32(h + 22) != m_entry.uncompressedSize))
    Fail("local header differs from the directory");
  if (U16(h + 26) != uint16_t(m_entry.name.GetLength())) Fail("local header differs from the directory");
  auto stream = std::make_unique<Stream>();
  // The extra field may differ in length from the directory's copy, so the data start comes from
  // the local header: 500 + 30 + 9 + 0 gives 539.
  stream->position = local + 30 + U16(h + 26) + U16(h + 28);
  if (stream->position + m_entry.compressedSize > FileSize()) Fail("entry beyond the end of the archive");
  stream->compressedLeft = m_entry.compressedSize;
  stream->uncompressedLeft = m_entry.uncompressedSize;
  stream->crc = crc32(0, nullptr, 0);
  if (m_entry.method == 8) {
    stream->zlib.zalloc = Allocate;
    stream->zlib.zfree = Free;
    stream->zlib.opaque = static_cast<CZUBaseFile*>(this);
    // Negative window bits select raw deflate, which has no header or checksum of its own.
    // inflating is set only after success, so inflateEnd never meets an unprepared stream.
    if (inflateInit2(&stream->zlib, -MAX_WBITS) != Z_OK) Fail("inflate cannot start");
    stream->inflating = true;
  }
  m_open = std::move(stream);
}

// Fills the buffer until length, the declared size or the data runs out; a smaller result is not
// an error here, so callers compare it.
uint32_t CUnzipFile::ReadCurrentFile(void* buffer, uint32_t length) {
  if (!m_open) Fail("no entry open");
  Stream& s = *m_open;
  BYTE* out = static_cast<BYTE*>(buffer);
  uint32_t produced = 0;
  length = std::min(length, s.uncompressedLeft);
  while (produced < length) {
    if (m_entry.method == 0) {
      // Stored data goes straight to the caller in pieces: 40000 bytes are read as 16384, 16384
      // and 7232.
      const uint32_t piece = std::min({length - produced, s.compressedLeft, kInputBuffer});
      if (piece == 0) break;
      ReadAt(s.position, out + produced, piece);
      s.position += piece;
      s.compressedLeft -= piece;
      produced += piece;
      continue;
    }
    if (s.zlib.avail_in == 0 && s.compressedLeft) {
      const uint32_t piece = std::min(s.compressedLeft, kInputBuffer);
      ReadAt(s.position, s.input.data(), piece);
      s.position += piece;
      s.compressedLeft -= piece;
      s.zlib.next_in = s.input.data();
      s.zlib.avail_in = piece;
    }
    s.zlib.next_out = out + produced;
    s.zlib.avail_out = length - produced;
    const int z = inflate(&s.zlib, Z_SYNC_FLUSH);
    produced = length - s.zlib.avail_out;
    if (z == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was possible. While compressed bytes remain, the next
    // round refills the input; with none left the data is cut short.
    if (z == Z_BUF_ERROR && s.zlib.avail_in == 0 && s.compressedLeft == 0) Fail("deflated data ends early");
    if (z != Z_OK && z != Z_NEED_DICT && z != Z_BUF_ERROR) Fail("deflated data is damaged");
  }
  s.crc = uint32_t(crc32(s.crc, out, produced));
  s.uncompressedLeft -= produced;
  return produced;
}

void CUnzipFile::CloseCurrentFile() {
  if (!m_open) return;
  // Moving the stream out first leaves nothing open even when the CRC check throws. The check
  // applies only to entries read to their declared end.
  std::unique_ptr<Stream> s = std::move(m_open);
  if (s->inflating) inflateEnd(&s->zlib);
  if (s->uncompressedLeft == 0 && s->crc != m_entry.crc) Fail("CRC-32 mismatch");
}
