// A fresh folder below the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <afx.h>

#include <map>
#include <string>

class TestTempFolder {
 public:
  TestTempFolder();
  ~TestTempFolder();
  const CString& Path() const { return m_path; }

 private:
  CString m_path;
};

void RemoveTree(const CString& path);
// Relative path ("\" separators) -> contents of every file below a folder (long ones as a digest);
// folders as "<folder>".
std::map<CString, std::string> ReadTree(const CString& folder);
// Writes each relative path with its bytes below a folder, making sub-folders as needed.
void WriteTree(const CString& folder, const std::map<CString, std::string>& files);
std::string Summary(const std::string& bytes);
