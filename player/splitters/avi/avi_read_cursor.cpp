/*
 * Gives three kinds of source the same read, seek, tell and length calls: a path that FileReader
 * opens, a file handle held by PlainFileCursor, and a DirectShow IAsyncReader. A read that
 * delivers less than was asked returns S_FALSE, and the byte count tells how much arrived.
 * FileReader needs SetPath before Open. It also looks for a companion file named after the path
 * plus ".info", whose first eight bytes, when usable, replace the real file size as the limit for
 * reads and for seeks from the end.
 */
#include <splitters/avi/avi_read_cursor.h>

#include <app/core/diagnostics.h>

#include <algorithm>

namespace {
constexpr size_t kMaxPath = 260;
}

FileReader::~FileReader() {
  Close();
}

// A name of 260 characters is accepted and one of 261 refused, which leaves the old name in place.
// A file already open stays open until Close.
HRESULT FileReader::SetPath(const wchar_t* name) {
  CheckPointer(name, E_POINTER);
  if (wcslen(name) > kMaxPath) {
    diag::Reject(L"avi", L"path of %zu characters is longer than %zu", wcslen(name), kMaxPath);
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  m_name = name;
  return S_OK;
}

HRESULT FileReader::Open() {
  if (m_file != INVALID_HANDLE_VALUE) return S_OK;
  if (m_name.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
  // This first attempt does not share writing, so it fails while another program has the file open
  // for writing.
  m_file = CreateFileW(m_name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) {
    // Another program may be writing it.
    m_file = CreateFileW(m_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    m_sharedWrite = true;
  }
  std::wstring companion = m_name + L".info";
  // The companion is optional: a failed open leaves INVALID_HANDLE_VALUE, which the other methods
  // test, and Open still succeeds.
  m_companion = CreateFileW(companion.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return S_OK;
}

HRESULT FileReader::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  if (m_companion != INVALID_HANDLE_VALUE) CloseHandle(m_companion);
  // Resetting both handles lets Close run again, as the destructor does after an explicit call,
  // and lets Open start afresh.
  m_file = m_companion = INVALID_HANDLE_VALUE;
  return S_OK;
}

// The companion is read again from its start on each call, so a length that grows during playback
// is noticed. A short read or a negative value falls back to the real file size.
HRESULT FileReader::QueryLength(int64_t* length) {
  CheckPointer(length, E_POINTER);
  if (m_companion != INVALID_HANDLE_VALUE) {
    int64_t value = -1;
    LARGE_INTEGER zero{};
    DWORD got = 0;
    if (SetFilePointerEx(m_companion, zero, nullptr, FILE_BEGIN) && ReadFile(m_companion, &value, 8, &got, nullptr) &&
        got == 8 && value >= 0) {
      m_lastLength = value;
      *length = value;
      return S_OK;
    }
  }
  LARGE_INTEGER size;
  if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size)) return E_FAIL;
  m_lastLength = size.QuadPart;
  *length = size.QuadPart;
  return S_OK;
}

HRESULT FileReader::Seek(int64_t distance, DWORD moveMethod) {
  if (m_file == INVALID_HANDLE_VALUE) return E_FAIL;
  LARGE_INTEGER to;
  // The system would count from the physical end of the file. With a companion length of 1000, a
  // distance of -100 must land on 900 even if the file is larger.
  if (m_companion != INVALID_HANDLE_VALUE && moveMethod == FILE_END) {
    int64_t length = 0;
    if (FAILED(QueryLength(&length))) return E_FAIL;
    to.QuadPart = length + distance;
    moveMethod = FILE_BEGIN;
  } else {
    to.QuadPart = distance;
  }
  return SetFilePointerEx(m_file, to, nullptr, moveMethod) ? S_OK : E_FAIL;
}

// Returns 0 on failure too, so a caller cannot tell that from the start of the file.
uint64_t FileReader::Tell() {
  LARGE_INTEGER zero{}, at{};
  if (m_file == INVALID_HANDLE_VALUE || !SetFilePointerEx(m_file, zero, &at, FILE_CURRENT)) return 0;
  return static_cast<uint64_t>(at.QuadPart);
}

HRESULT FileReader::ReadData(void* buffer, DWORD count, DWORD* got) {
  DWORD dummy = 0;
  if (!got) got = &dummy;
  *got = 0;
  if (m_file == INVALID_HANDLE_VALUE) return S_FALSE;
  DWORD want = count;
  if (m_companion != INVALID_HANDLE_VALUE) {
    int64_t length = 0;
    if (SUCCEEDED(QueryLength(&length))) {
      uint64_t at = Tell();
      if (at >= static_cast<uint64_t>(length)) return S_FALSE;
      // With a length of 1000, position 900 and count 200, this asks for 100 bytes; the call then
      // returns S_FALSE with 100 in got.
      want = static_cast<DWORD>(std::min<uint64_t>(count, static_cast<uint64_t>(length) - at));
    }
  }
  if (want && !ReadFile(m_file, buffer, want, got, nullptr)) return S_FALSE;
  return *got == count ? S_OK : S_FALSE;
}

// The cursor owns its handle, so the code that supplied it must not close it as well.
PlainFileCursor::~PlainFileCursor() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

HRESULT PlainFileCursor::ReadData(void* buffer, DWORD count, DWORD* got) {
  DWORD dummy = 0;
  if (!got) got = &dummy;
  *got = 0;
  // A count of zero skips ReadFile and returns S_OK.
  if (count && !ReadFile(m_file, buffer, count, got, nullptr)) return S_FALSE;
  return *got == count ? S_OK : S_FALSE;
}

HRESULT PlainFileCursor::Seek(int64_t distance, DWORD moveMethod) {
  LARGE_INTEGER to;
  to.QuadPart = distance;
  return SetFilePointerEx(m_file, to, nullptr, moveMethod) ? S_OK : E_FAIL;
}

uint64_t PlainFileCursor::Tell() {
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(m_file, zero, &at, FILE_CURRENT)) return 0;
  return static_cast<uint64_t>(at.QuadPart);
}

HRESULT PlainFileCursor::QueryLength(int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_file, &size)) return E_FAIL;
  *length = size.QuadPart;
  return S_OK;
}

// The reference keeps the reader alive as long as the cursor; reader must not be null.
AsyncReaderCursor::AsyncReaderCursor(IAsyncReader* reader) : m_reader(reader) {
  m_reader->AddRef();
}

AsyncReaderCursor::~AsyncReaderCursor() {
  m_reader->Release();
}

HRESULT AsyncReaderCursor::QueryLength(int64_t* length) {
  LONGLONG total = 0, available = 0;
  if (FAILED(m_reader->Length(&total, &available))) return E_FAIL;
  *length = available;
  return S_OK;
}

// Moves just the cursor's own position. A target past the end is accepted and shows up at the next
// read; one before zero fails and leaves the position as it was.
HRESULT AsyncReaderCursor::Seek(int64_t distance, DWORD moveMethod) {
  int64_t base = 0;
  if (moveMethod == FILE_CURRENT) base = static_cast<int64_t>(m_position);
  if (moveMethod == FILE_END && FAILED(QueryLength(&base))) return E_FAIL;
  if (base + distance < 0) return E_FAIL;
  m_position = static_cast<uint64_t>(base + distance);
  return S_OK;
}

HRESULT AsyncReaderCursor::ReadData(void* buffer, DWORD count, DWORD* got) {
  DWORD dummy = 0;
  if (!got) got = &dummy;
  *got = 0;
  int64_t length = 0;
  if (FAILED(QueryLength(&length)) || m_position >= static_cast<uint64_t>(length)) return count ? S_FALSE : S_OK;
  DWORD want = static_cast<DWORD>(std::min<uint64_t>(count, static_cast<uint64_t>(length) - m_position));
  // SyncRead takes the position as an argument, so the reader needs no seek. If it fails, got
  // stays 0 and m_position does not move, so the same read can be tried again.
  if (want && m_reader->SyncRead(static_cast<LONGLONG>(m_position), static_cast<LONG>(want),
                                 static_cast<BYTE*>(buffer)) != S_OK)
    return S_FALSE;
  *got = want;
  m_position += want;
  return want == count ? S_OK : S_FALSE;
}
