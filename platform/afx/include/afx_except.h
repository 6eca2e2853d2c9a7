// Exceptions of the framework, thrown as heap pointers and released with Delete().
#pragma once

#include <windows.h>

#include <afx_object.h>
#include <afx_string.h>

// Defines the exception objects that framework code throws by pointer: a base with a message, a
// memory error, and a file error carrying a cause, a system error code and a file name. A handler
// catches the pointer, may ask for the message, and then calls Delete, which runs `delete this`;
// the object must therefore come from new.
class CException : public CObject {
 public:
  void Delete() { delete this; }
  virtual BOOL GetErrorMessage(LPWSTR text, UINT max_chars, PUINT help_context = nullptr) const;
};

class CMemoryException : public CException {};

class CFileException : public CException {
 public:
  // Values run from 0 (none) to 14 (endOfFile); inserting one in the middle renumbers those after
  // it.
  enum {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile
  };

  explicit CFileException(int cause = none, LONG os_error = -1, LPCWSTR file_name = nullptr)
      : m_cause(cause), m_lOsError(os_error), m_strFileName(file_name) {}
  static int OsErrorToException(LONG os_error);
  BOOL GetErrorMessage(LPWSTR text, UINT max_chars, PUINT help_context = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG os_error = -1, LPCWSTR file_name = nullptr);
[[noreturn]] void AfxThrowMemoryException();
