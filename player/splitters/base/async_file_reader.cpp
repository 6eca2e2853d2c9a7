#include "async_file_reader.h"

CAsyncFileReader::CAsyncFileReader(const wchar_t* fileName, HRESULT* phr)
    : CUnknown(L"CAsyncFileReader", nullptr, phr), m_name(fileName ? fileName : L"") {
  HRESULT hr = E_FAIL;
  if (fileName && OpenFile()) {
    LARGE_INTEGER size;
    if (GetFileSizeEx(m_file, &size)) {
      m_length = size.QuadPart;
      hr = S_OK;
    }
  }
  if (phr) *phr = hr;
}

CAsyncFileReader::~CAsyncFileReader() {
  CloseFile();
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

STDMETHODIMP CAsyncFileReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IAsyncReader)) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  if (riid == __uuidof(ISyncReader)) return GetInterface(static_cast<ISyncReader*>(this), ppv);
  if (riid == __uuidof(IFileHandle)) return GetInterface(static_cast<IFileHandle*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CAsyncFileReader::Length(LONGLONG* total, LONGLONG* available) {
  if (total) *total = m_length;
  if (available) *available = m_length;
  return S_OK;
}

STDMETHODIMP CAsyncFileReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (length < 0 || position < 0 || (length > 0 && !buffer)) return E_INVALIDARG;
  for (;;) {
    DWORD error = 0;
    LARGE_INTEGER size, target, landed;
    if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size)) {
      error = m_file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError();
    } else {
      if (position + length > size.QuadPart) return E_FAIL;
      target.QuadPart = position;
      if (!SetFilePointerEx(m_file, target, &landed, FILE_BEGIN)) {
        error = GetLastError();
      } else {
        if (landed.QuadPart != position) return E_FAIL;
        DWORD got = 0;
        if (ReadFile(m_file, buffer, static_cast<DWORD>(length), &got, nullptr))
          return got == DWORD(length) ? S_OK : E_FAIL;
        error = GetLastError();
      }
    }
    // A system failure: note it, reopen the file and retry while the caller's cancel event allows.
    m_osError = error ? LONG(error) : LONG(ERROR_READ_FAULT);
    Sleep(1);
    CloseFile();
    OpenFile();
    if (!m_cancelEvent || WaitForSingleObject(m_cancelEvent, 0) == WAIT_OBJECT_0) return E_FAIL;
  }
}
