/*
 * Wraps Win32 file handles, adds line reading on top, and lists directories. CFile reports a
 * failed Open through its return value and an optional error object, while reading, writing and
 * seeking throw. CStdioFile reads blocks ahead into buffer_, with next_ marking the first byte not
 * yet handed out, so the system's file position can be ahead of the reader's; its Read, Write,
 * Seek and GetPosition allow for that gap. CFileFind keeps one entry ahead to know whether another
 * follows.
 */
#include <afx_file.h>

#include <vector>

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

CString NamePart(const CString& path) {
  // ReverseFind gives -1 when nothing is found, so the later separator of either kind wins.
  // "C:\a/b.txt" gives 4 and the name "b.txt"; with no separator, Mid(0) returns the whole path.
  int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return path.Mid(slash + 1);
}

}  // namespace

CFile::CFile(LPCWSTR path, UINT flags) {
  CFileException error;
  if (!Open(path, flags, &error)) AfxThrowFileException(error.m_cause, error.m_lOsError, path);
}

// Closing on destruction must not throw.
CFile::~CFile() {
  // Abort ignores the result of CloseHandle. A handle with close_on_delete_ clear is left open.
  if (m_hFile != INVALID_HANDLE_VALUE && close_on_delete_) Abort();
}

BOOL CFile::Open(LPCWSTR path, UINT flags, CFileException* error) {
  if (m_hFile != INVALID_HANDLE_VALUE) Close();
  m_strFileName = path;
  DWORD access = 0;
  // The low two bits are compared as one value, not tested bit by bit; whatever is neither
  // modeRead nor modeWrite gets both rights.
  switch (flags & 3) {
    case modeRead:
      access = GENERIC_READ;
      break;
    case modeWrite:
      access = GENERIC_WRITE;
      break;
    default:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
  }
  DWORD share = 0;
  // The flags name what others are denied, while Win32 names what they are allowed, so
  // shareDenyWrite becomes FILE_SHARE_READ. Other values give exclusive use.
  switch (flags & 0x70) {
    case shareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case shareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case shareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    default:
      share = 0;
      break;
  }
  DWORD creation = OPEN_EXISTING;
  // modeNoTruncate counts only together with modeCreate: OPEN_ALWAYS keeps the content of an
  // existing file, CREATE_ALWAYS empties it.
  if (flags & modeCreate) creation = (flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (flags & osNoBuffer) attributes |= FILE_FLAG_NO_BUFFERING;
  if (flags & osWriteThrough) attributes |= FILE_FLAG_WRITE_THROUGH;
  if (flags & osRandomAccess) attributes |= FILE_FLAG_RANDOM_ACCESS;
  if (flags & osSequentialScan) attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
  // Child processes can inherit the handle unless modeNoInherit is given.
  SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, (flags & modeNoInherit) ? FALSE : TRUE};
  HANDLE h = ::CreateFileW(path, access, share, &security, creation, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) {
      // The error number is read before the string assignment below, which could make system calls
      // that change it.
      DWORD os = ::GetLastError();
      error->m_lOsError = static_cast<LONG>(os);
      error->m_cause = CFileException::OsErrorToException(static_cast<LONG>(os));
      error->m_strFileName = path;
    }
    return FALSE;
  }
  m_hFile = h;
  close_on_delete_ = true;
  return TRUE;
}

void CFile::Close() {
  BOOL ok = TRUE;
  if (m_hFile != INVALID_HANDLE_VALUE) ok = ::CloseHandle(m_hFile);
  // The state is reset before the throw, so the object counts as closed even when CloseHandle
  // failed.
  m_hFile = INVALID_HANDLE_VALUE;
  close_on_delete_ = false;
  m_strFileName.Empty();
  if (!ok) AfxThrowFileException(CFileException::genericException, static_cast<LONG>(::GetLastError()));
}

void CFile::Abort() {
  if (m_hFile != INVALID_HANDLE_VALUE) ::CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  close_on_delete_ = false;
  m_strFileName.Empty();
}

UINT CFile::Read(void* buffer, UINT count) {
  if (count == 0) return 0;
  DWORD read = 0;
  if (!::ReadFile(m_hFile, buffer, count, &read, nullptr)) {
    DWORD os = ::GetLastError();
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(os)), static_cast<LONG>(os),
                          m_strFileName);
  }
  // Fewer bytes than asked for, or 0, means the end of the file was reached and is not an error.
  return read;
}

void CFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  DWORD written = 0;
  if (!::WriteFile(m_hFile, buffer, count, &written, nullptr)) {
    DWORD os = ::GetLastError();
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(os)), static_cast<LONG>(os),
                          m_strFileName);
  }
  // WriteFile can succeed and still write less than asked; that is reported as a full disk.
  if (written != count) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  // A value other than current or end counts from the beginning.
  DWORD method = from == current ? FILE_CURRENT : from == end ? FILE_END : FILE_BEGIN;
  if (!::SetFilePointerEx(m_hFile, distance, &position, method)) {
    DWORD os = ::GetLastError();
    AfxThrowFileException(CFileException::badSeek, static_cast<LONG>(os), m_strFileName);
  }
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero{}, position{};
  if (!::SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT))
    AfxThrowFileException(CFileException::badSeek, static_cast<LONG>(::GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(m_hFile, &size))
    AfxThrowFileException(CFileException::invalidFile, static_cast<LONG>(::GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG length) {
  // SetEndOfFile cuts or extends at the file pointer, so the pointer is moved there and put back
  // afterwards.
  ULONGLONG keep = GetPosition();
  Seek(static_cast<LONGLONG>(length), begin);
  BOOL ok = ::SetEndOfFile(m_hFile);
  // Saved here because the Seek below may change the last error.
  DWORD os = ::GetLastError();
  // From position 100, cutting to 40 leaves the pointer at 40, while extending to 200 puts it back
  // at 100.
  Seek(static_cast<LONGLONG>(std::min(keep, length)), begin);
  if (!ok) AfxThrowFileException(CFileException::genericException, static_cast<LONG>(os), m_strFileName);
}

void CFile::Flush() {
  if (m_hFile != INVALID_HANDLE_VALUE && !::FlushFileBuffers(m_hFile))
    AfxThrowFileException(CFileException::genericException, static_cast<LONG>(::GetLastError()), m_strFileName);
}

CString CFile::GetFileName() const {
  return NamePart(m_strFileName);
}

CString CFile::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(L'.');
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  return dot < 0 ? name : name.Left(dot);
}

void CFile::Remove(LPCWSTR path) {
  if (!::DeleteFileW(path)) {
    DWORD os = ::GetLastError();
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(os)), static_cast<LONG>(os), path);
  }
}

void CFile::Rename(LPCWSTR from, LPCWSTR to) {
  if (!::MoveFileW(from, to)) {
    DWORD os = ::GetLastError();
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(os)), static_cast<LONG>(os), from);
  }
}

BOOL CStdioFile::Open(LPCWSTR path, UINT flags, CFileException* error) {
  // The text flags are used up here and masked out before CFile::Open sees them.
  unicode_ = (flags & typeUnicode) != 0;
  buffer_.clear();
  next_ = 0;
  return CFile::Open(path, flags & ~(typeText | typeBinary | typeUnicode), error);
}

void CStdioFile::Close() {
  buffer_.clear();
  next_ = 0;
  CFile::Close();
}

bool CStdioFile::Fill() {
  char chunk[4096];
  UINT n = CFile::Read(chunk, sizeof(chunk));
  if (n == 0) return false;
  // Only the bytes already handed out are dropped. An unread byte stays at the front, so a
  // two-byte unit split between two blocks is joined again.
  buffer_.erase(0, next_);
  next_ = 0;
  buffer_.append(chunk, n);
  return true;
}

BOOL CStdioFile::ReadString(CString& line) {
  line.Empty();
  const size_t unit = unicode_ ? 2 : 1;
  std::string bytes;
  bool any = false;
  for (;;) {
    if (next_ + unit > buffer_.size() && !Fill()) break;
    // In Unicode mode a successful Fill may still leave a single byte, so the loop tries again. At
    // the end of the file such a half unit is not delivered.
    if (next_ + unit > buffer_.size()) continue;
    // This tells an empty line, which returns TRUE with no text, from the end of the file, which
    // returns FALSE.
    any = true;
    unsigned c =
        unicode_ ? static_cast<unsigned char>(buffer_[next_]) | (static_cast<unsigned char>(buffer_[next_ + 1]) << 8)
                 : static_cast<unsigned char>(buffer_[next_]);
    next_ += unit;
    if (c == '\n') break;
    bytes.append(buffer_, next_ - unit, unit);
  }
  if (!any) return FALSE;
  if (unicode_) {
    // The line feed was never stored, so only the carriage return is left to remove: 41 00 0D 00
    // becomes 41 00.
    if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' && bytes.back() == 0) bytes.resize(bytes.size() - 2);
    // A byte-order mark at the start of the file is not text.
    size_t skip = (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                   static_cast<unsigned char>(bytes[1]) == 0xFE)
                      ? 2
                      : 0;
    line = CString(reinterpret_cast<const wchar_t*>(bytes.data() + skip), static_cast<int>((bytes.size() - skip) / 2));
  } else {
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    // Converting only once the line is complete keeps a double-byte character whole even if it lay
    // across two blocks.
    line = CString::FromCodePage(bytes.c_str(), CP_ACP, static_cast<int>(bytes.size()));
  }
  return TRUE;
}

void CStdioFile::WriteString(LPCWSTR text) {
  if (!text) return;
  std::wstring out;
  for (const wchar_t* p = text; *p; ++p) {
    // Line ends are passed as a plain line feed: "a\nb" is written as a, CR, LF, b.
    if (*p == L'\n') out += L'\r';
    out += *p;
  }
  if (unicode_) {
    CFile::Write(out.data(), static_cast<UINT>(out.size() * sizeof(wchar_t)));
  } else {
    CStringA bytes = CStringA::FromCodePage(out.c_str(), CP_ACP, static_cast<int>(out.size()));
    CFile::Write(bytes.GetString(), static_cast<UINT>(bytes.GetLength()));
  }
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  // Buffered bytes go first, and the file supplies the rest: for 10 bytes with 3 buffered, up to 7
  // are read from the file.
  UINT from_buffer = static_cast<UINT>(std::min<size_t>(count, buffer_.size() - next_));
  memcpy(buffer, buffer_.data() + next_, from_buffer);
  next_ += from_buffer;
  if (from_buffer == count) return count;
  return from_buffer + CFile::Read(static_cast<char*>(buffer) + from_buffer, count - from_buffer);
}

void CStdioFile::Write(const void* buffer, UINT count) {
  // Writing continues where the reader stands.
  if (next_ < buffer_.size()) CFile::Seek(-static_cast<LONGLONG>(buffer_.size() - next_), current);
  // The bytes read ahead are dropped, as the write below may replace them in the file.
  buffer_.clear();
  next_ = 0;
  CFile::Write(buffer, count);
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
  // A relative offset counts from the reader's place. With 4096 bytes read from the start and 100
  // handed out, an offset of 10 becomes -3986, which lands on 110.
  if (from == current) offset -= static_cast<LONGLONG>(buffer_.size() - next_);
  buffer_.clear();
  next_ = 0;
  return CFile::Seek(offset, from);
}

ULONGLONG CStdioFile::GetPosition() const {
  // The unread bytes are taken off the system's position, so 4096 read and 100 handed out gives
  // 100.
  return CFile::GetPosition() - (buffer_.size() - next_);
}

BOOL CFileFind::FindFile(LPCWSTR pattern, DWORD) {
  Close();
  CString wanted = pattern ? pattern : L"*.*";
  int slash = std::max(wanted.ReverseFind(L'\\'), wanted.ReverseFind(L'/'));
  // The separator stays on root_, so a file name can be appended directly.
  root_ = slash < 0 ? CString() : wanted.Left(slash + 1);
  // The first match goes into next_, not current_, so FindNextFile has to be called once before
  // the details of an entry are read.
  find_ = ::FindFirstFileW(wanted, &next_);
  has_next_ = find_ != INVALID_HANDLE_VALUE;
  return has_next_;
}

BOOL CFileFind::FindNextFile() {
  if (!has_next_) return FALSE;
  // The entry moves to current_ before the search goes on. For the last match the result is FALSE
  // although current_ is valid, so a caller handles the entry first and tests the result
  // afterwards.
  current_ = next_;
  has_next_ = ::FindNextFileW(find_, &next_) != FALSE;
  return has_next_;
}

void CFileFind::Close() {
  if (find_ != INVALID_HANDLE_VALUE) ::FindClose(find_);
  find_ = INVALID_HANDLE_VALUE;
  has_next_ = false;
}

CString CFileFind::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? name : name.Left(dot);
}

BOOL CFileFind::IsDots() const {
  return IsDirectory() && (wcscmp(current_.cFileName, L".") == 0 || wcscmp(current_.cFileName, L"..") == 0);
}
