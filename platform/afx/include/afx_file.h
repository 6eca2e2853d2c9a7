// Files over Win32 handles, text files with line access, and folder listing.
#pragma once

#include <windows.h>

#include <string>

#include <afx_except.h>
#include <afx_object.h>
#include <afx_string.h>

class CFile : public CObject {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
    osNoBuffer = 0x10000,
    osWriteThrough = 0x20000,
    osRandomAccess = 0x40000,
    osSequentialScan = 0x80000,
    typeUnicode = 0x400000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };
  static const HANDLE hFileNull;

  CFile() = default;
  explicit CFile(HANDLE file) : m_hFile(file) {}
  // Throws CFileException* when the file cannot be opened.
  CFile(LPCWSTR path, UINT flags);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile() override;

  virtual BOOL Open(LPCWSTR path, UINT flags, CFileException* error = nullptr);
  virtual void Close();
  void Abort();
  // Read returns the bytes read (0 at the end); failures throw CFileException*.
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG length);
  virtual ULONGLONG GetPosition() const;
  virtual void Flush();

  CString GetFilePath() const { return m_strFileName; }
  CString GetFileName() const;
  CString GetFileTitle() const;
  operator HANDLE() const { return m_hFile; }

  static void Remove(LPCWSTR path);
  static void Rename(LPCWSTR from, LPCWSTR to);

  HANDLE m_hFile = INVALID_HANDLE_VALUE;

 protected:
  CString m_strFileName;
  bool close_on_delete_ = false;
};

// Line access in the ANSI code page, or in UTF-16 with typeUnicode. "\r\n" and "\n" end a line.
class CStdioFile : public CFile {
 public:
  CStdioFile() = default;
  CStdioFile(LPCWSTR path, UINT flags) : CFile(path, flags), unicode_((flags & typeUnicode) != 0) {}

  BOOL Open(LPCWSTR path, UINT flags, CFileException* error = nullptr) override;
  // FALSE at the end of the file when nothing was read.
  virtual BOOL ReadString(CString& line);
  virtual void WriteString(LPCWSTR text);
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetPosition() const override;
  void Close() override;

 private:
  bool Fill();
  bool unicode_ = false;
  std::string buffer_;
  size_t next_ = 0;
};

class CFileFind : public CObject {
 public:
  CFileFind() = default;
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;
  ~CFileFind() override { Close(); }

  // A null pattern means "*.*" in the current folder.
  BOOL FindFile(LPCWSTR pattern = nullptr, DWORD unused = 0);
  // Moves to the next entry; FALSE when the entry it moved to is the last one.
  BOOL FindNextFile();
  void Close();

  CString GetFileName() const { return current_.cFileName; }
  CString GetFilePath() const { return root_ + current_.cFileName; }
  CString GetFileTitle() const;
  CString GetRoot() const { return root_; }
  ULONGLONG GetLength() const { return (static_cast<ULONGLONG>(current_.nFileSizeHigh) << 32) | current_.nFileSizeLow; }
  BOOL GetLastWriteTime(FILETIME* time) const {
    *time = current_.ftLastWriteTime;
    return TRUE;
  }
  BOOL MatchesMask(DWORD mask) const { return (current_.dwFileAttributes & mask) != 0; }
  BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  BOOL IsHidden() const { return MatchesMask(FILE_ATTRIBUTE_HIDDEN); }
  BOOL IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
  BOOL IsDots() const;

 private:
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW current_{};
  WIN32_FIND_DATAW next_{};
  bool has_next_ = false;
  CString root_;
};
