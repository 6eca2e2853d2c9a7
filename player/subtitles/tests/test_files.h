// Scratch files for the subtitle tests, written by the tests themselves and removed afterwards.
#pragma once

#include <windows.h>

#include <afx_string.h>

#include <string>

// A fresh path in the temporary folder with the given extension.
CString ScratchPath(const wchar_t* extension);
void WriteBytes(const CString& path, const std::string& bytes);
std::string ReadBytes(const CString& path);
// Bytes of UTF-16 text in either byte order, with or without a mark.
std::string Utf16Bytes(const std::wstring& text, bool bigEndian, bool mark);
std::string Utf8Bytes(const std::wstring& text);
std::string AnsiBytes(const std::wstring& text, UINT codePage);

class ScratchFile {
 public:
  ScratchFile(const wchar_t* extension, const std::string& bytes);
  ~ScratchFile();
  const CString& path() const { return path_; }

 private:
  CString path_;
};

// Replaces the subtitle message box for the life of the object and counts the boxes.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(int answer = IDOK);
  ~MessageBoxRecorder();
  int count() const;
  std::wstring lastText() const;
};
