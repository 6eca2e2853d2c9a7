#include <splitters/base/async_file_reader.h>

#include <app/core/diagnostics.h>

namespace {

// Longer names cannot be opened without the extended-length prefix.
constexpr size_t kMaxPath = 260;

bool ExtendedLength(const std::wstring& name) {
  return name.compare(0, 4, L"\\\\?\\") == 0;
}

// One read at a position. Callers hold the reader's lock, so moving the handle's own file pointer is
// safe; a read with an offset in an OVERLAPPED costs a wine server round trip per read (it queues a
// completion even on a synchronous handle), seeking and reading costs none.
bool ReadAtPosition(HANDLE file, LONGLONG position, void* buffer, DWORD length, DWORD* got) {
  *got = 0;
  LARGE_INTEGER at;
  at.QuadPart = position;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  return ReadFile(file, buffer, length, got, nullptr) || GetLastError() == ERROR_HANDLE_EOF;
}

}  // namespace

CAsyncFileReader::CAsyncFileReader(const wchar_t* fileName, HRESULT* phr, bool followWrittenFile)
    : CUnknown(L"CAsyncFileReader", nullptr, phr), m_name(fileName ? fileName : L"") {
  HRESULT hr = E_FAIL;
  if (m_name.size() > kMaxPath && !ExtendedLength(m_name)) {
    diag::Reject(L"file", L"path of %zu characters is longer than %zu", m_name.size(), kMaxPath);
    hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  } else if (fileName && OpenFile()) {
    LARGE_INTEGER size;
    if (GetFileSizeEx(m_file, &size)) {
      m_length = size.QuadPart;
      hr = S_OK;
    }
    if (followWrittenFile) {
      std::wstring companion = m_name + L".info";
      m_companion = CreateFileW(companion.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  if (phr) *phr = hr;
}

CAsyncFileReader::~CAsyncFileReader() {
  CloseFile();
  if (m_companion != INVALID_HANDLE_VALUE) CloseHandle(m_companion);
}

bool CAsyncFileReader::OpenFile() {
  m_file = CreateFileW(m_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return m_file != INVALID_HANDLE_VALUE;
}

void CAsyncFileReader::CloseFile() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

bool CAsyncFileReader::CompanionLength(LONGLONG* length) {
  if (m_companion == INVALID_HANDLE_VALUE) return false;
  LONGLONG value = -1;
  DWORD got = 0;
  if (!ReadAtPosition(m_companion, 0, &value, 8, &got) || got != 8 || value < 0) return false;
  *length = value;
  return true;
}

STDMETHODIMP CAsyncFileReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IAsyncReader)) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  if (riid == __uuidof(ISyncReader)) return GetInterface(static_cast<ISyncReader*>(this), ppv);
  if (riid == __uuidof(IFileHandle)) return GetInterface(static_cast<IFileHandle*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAsyncFileReader::Length(LONGLONG* total, LONGLONG* available) {
  LONGLONG written = 0;
  bool growing = CompanionLength(&written);
  if (total) *total = growing ? 0 : m_length;
  if (available) *available = growing ? written : m_length;
  return S_OK;
}

STDMETHODIMP CAsyncFileReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (length < 0 || position < 0 || (length > 0 && !buffer)) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  for (;;) {
    DWORD error = 0;
    DWORD got = 0;
    if (m_file == INVALID_HANDLE_VALUE) {
      error = ERROR_INVALID_HANDLE;
    } else if (ReadAtPosition(m_file, position, buffer, DWORD(length), &got)) {
      return got == DWORD(length) ? S_OK : E_FAIL;
    } else {
      error = GetLastError();
    }
    // A system failure: note it, reopen the file and retry while the caller's cancel event allows.
    m_osError = error ? LONG(error) : LONG(ERROR_READ_FAULT);
    Sleep(1);
    CloseFile();
    OpenFile();
    if (!m_cancelEvent || WaitForSingleObject(m_cancelEvent, 0) == WAIT_OBJECT_0) return E_FAIL;
  }
}
