// A fresh folder under the temporary folder for one test, removed with its files afterwards.
#pragma once

#include <windows.h>

#include <string>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  bool Exists(const std::wstring& name) const;
  DWORD Size(const std::wstring& name) const;

 private:
  std::wstring path_;
};
