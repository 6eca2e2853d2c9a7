// Files written by a test into a folder of its own, removed afterwards.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Each object owns one folder. The process id keeps parallel test runs apart and the counter keeps
// objects within a run apart.
class OverlayTestFiles {
 public:
  OverlayTestFiles() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    m_folder = std::wstring(base) + L"overlay_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(++Counter());
    CreateDirectoryW(m_folder.c_str(), nullptr);
  }
  ~OverlayTestFiles() {
    // The files go first because RemoveDirectoryW removes only an empty folder. A name written
    // twice is listed twice, and its second deletion simply fails.
    for (const std::wstring& f : m_files) DeleteFileW(f.c_str());
    RemoveDirectoryW(m_folder.c_str());
  }
  std::wstring Write(const std::wstring& name, const std::string& bytes) {
    std::wstring path = m_folder + L"\\" + name;
    // CREATE_ALWAYS empties an existing file, so writing the same name again replaces its content.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    m_files.push_back(path);
    return path;
  }
  const std::wstring& Folder() const { return m_folder; }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::wstring m_folder;
  std::vector<std::wstring> m_files;
};
