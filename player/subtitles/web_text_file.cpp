#include "web_text_file.h"

#include <wininet.h>

#include <cwchar>

namespace {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h_) InternetCloseHandle(h_);
  }
  operator HINTERNET() const { return h_; }

 private:
  HINTERNET h_;
};

}  // namespace

CWebTextFile::CWebTextFile(LONGLONG downloadLimit) : CTextFile(TextMode), m_downloadLimit(downloadLimit) {}

CWebTextFile::~CWebTextFile() {
  // A base destructor cannot reach this override, so the copy has to be deleted here.
  CWebTextFile::Close();
}

bool CWebTextFile::Save(LPCWSTR, int) {
  return false;
}

void CWebTextFile::Close() {
  // The base class lets go of the file first; Windows refuses to delete one held open without
  // delete sharing.
  CTextFile::Close();
  if (!m_tempFileName.IsEmpty()) {
    DeleteFileW(m_tempFileName);
    m_tempFileName.Empty();
  }
}

bool CWebTextFile::Open(LPCWSTR name) {
  Close();
  if (!name || wcsncmp(name, L"http://", 7) != 0) return CTextFile::Open(name);
  if (!Download(name)) return false;
  return CTextFile::Open(m_tempFileName);
}

// The local copy gets a unique name of our own: the address must not choose where it is written.
bool CWebTextFile::Download(LPCWSTR url) {
  InternetHandle session(InternetOpenW(L"OrvalonPlayer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session) return false;
  InternetHandle remote(
      InternetOpenUrlW(session, url, nullptr, 0, INTERNET_FLAG_TRANSFER_BINARY | INTERNET_FLAG_EXISTING_CONNECT, 1));
  if (!remote) return false;
  DWORD status = 0, size = sizeof status;
  if (!HttpQueryInfoW(remote, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
      status != 200)
    return false;

  // GetTempFileNameW with 0 also creates the empty file, so every later failure must delete it.
  wchar_t folder[MAX_PATH + 1] = {}, path[MAX_PATH + 1] = {};
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"web", 0, path)) return false;
  HANDLE out =
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DeleteFileW(path);
    return false;
  }
  // At most the limit rounded up to whole kilobytes is kept.
  LONGLONG cap = -1;
  // A limit of 1500 gives 1024 + 1024 = 2048, 2048 stays 2048, and 0 still allows 1024.
  if (m_downloadLimit >= 0)
    cap = m_downloadLimit / 1024 * 1024 + (m_downloadLimit % 1024 || !m_downloadLimit ? 1024 : 0);
  bool ok = true;
  LONGLONG total = 0;
  char block[1024];
  while (ok) {
    DWORD got = 0;
    if (!InternetReadFile(remote, block, sizeof block, &got)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes marks the end of the resource.
    if (got == 0) break;
    if (cap >= 0 && total + got > cap) got = static_cast<DWORD>(cap - total);
    DWORD written = 0;
    if (!WriteFile(out, block, got, &written, nullptr) || written != got) ok = false;
    total += got;
    if (cap >= 0 && total >= cap) break;
  }
  CloseHandle(out);
  if (!ok) {
    DeleteFileW(path);
    return false;
  }
  m_tempFileName = path;
  return true;
}
