/*
 * Makes a uniquely named folder when constructed and deletes its files and then the folder when
 * destroyed. The path is fixed in the constructor, and the other methods build on it through File.
 */
#include "scratch_folder.h"

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  // Shared by all objects in the process; with the process id it keeps names apart, as in
  // "crash_test_4120_1" and then "crash_test_4120_2".
  static LONG counter = 0;
  wchar_t name[64];
  swprintf(name, 64, L"crash_test_%lu_%ld", ::GetCurrentProcessId(), ::InterlockedIncrement(&counter));
  path_ = std::wstring(temp) + name;
  ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The attribute test also passes over the "." and ".." entries that the search returns.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW(File(found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(path_.c_str());
}

bool ScratchFolder::Exists(const std::wstring& name) const {
  return ::GetFileAttributesW(File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD ScratchFolder::Size(const std::wstring& name) const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // A missing file gives 0, just like an empty one; Exists tells them apart.
  if (!::GetFileAttributesExW(File(name).c_str(), GetFileExInfoStandard, &data)) return 0;
  return data.nFileSizeLow;
}
