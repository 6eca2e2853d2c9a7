/*
 * Turns Windows error numbers into exception causes and message text. The AfxThrow functions throw
 * pointers to heap objects, so handlers catch a pointer and the object has to be deleted after
 * use. A CFileException holds both a general cause and the system error, and its message text is
 * built from the latter.
 */
#include <afx_except.h>

#include <cwchar>

BOOL CException::GetErrorMessage(LPWSTR text, UINT max_chars, PUINT help_context) const {
  if (help_context) *help_context = 0;
  if (text && max_chars) text[0] = 0;
  return FALSE;
}

// Several system errors share one cause, and unlisted ones become genericException, so the cause
// cannot be turned back into the original number.
int CFileException::OsErrorToException(LONG os_error) {
  switch (os_error) {
    case ERROR_SUCCESS:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return removeCurrentDir;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return badSeek;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    case ERROR_LOCK_VIOLATION:
      return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return diskFull;
    case ERROR_HANDLE_EOF:
      return endOfFile;
    default:
      return genericException;
  }
}

BOOL CFileException::GetErrorMessage(LPWSTR text, UINT max_chars, PUINT help_context) const {
  if (help_context) *help_context = 0;
  if (!text || !max_chars) return FALSE;
  // -1 is no system error number, so a general failure text stands in for it.
  DWORD error = m_lOsError == -1 ? ERROR_GEN_FAILURE : static_cast<DWORD>(m_lOsError);
  // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no arguments are passed for placeholders such
  // as %1. A result of 0 means no text was stored, and the file name and number are used instead.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             max_chars, nullptr);
  if (!n) swprintf(text, max_chars, L"%ls: error %ld", m_strFileName.GetString(), static_cast<long>(error));
  return TRUE;
}

void AfxThrowFileException(int cause, LONG os_error, LPCWSTR file_name) {
  throw new CFileException(cause, os_error, file_name);
}

void AfxThrowMemoryException() {
  throw new CMemoryException();
}
