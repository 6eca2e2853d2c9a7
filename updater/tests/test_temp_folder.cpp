/*
 * Gives each test a folder of its own and turns folder trees into maps that can be compared, and
 * maps into trees. RemoveTree serves both ends of the temporary folder's life, while WriteTree and
 * ReadTree use the same relative paths as keys, so a test can write a tree, act on it and compare
 * the result.
 */
#include "test_temp_folder.h"

#include "test_package_signer.h"

#include <cstdio>

TestTempFolder::TestTempFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  static LONG counter = 0;
  // The process id separates test programs running at once and the counter separates folders
  // within one, as in "upgrader-test-4120-2"; the temporary path already ends in a backslash.
  m_path.Format(L"%supgrader-test-%lu-%ld", temp, GetCurrentProcessId(), InterlockedIncrement(&counter));
  // Process ids are used again by Windows, so an earlier run may have left a folder of this name.
  RemoveTree(m_path);
  CreateDirectoryW(m_path, nullptr);
}

TestTempFolder::~TestTempFolder() {
  RemoveTree(m_path);
}

void RemoveTree(const CString& path) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(path + L"\\*", &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const CString name = found.cFileName;
      // These two entries stand for the folder itself and its parent; following them would lead
      // the recursion out of the tree or round in circles.
      if (name == L"." || name == L"..") continue;
      const CString child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        // DeleteFile refuses a read-only file, so its attributes are reset first.
        SetFileAttributesW(child, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child);
      }
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Only an empty folder can be removed, so this comes after its contents are gone and the search
  // handle is closed.
  RemoveDirectoryW(path);
}

// Long contents by a 64-bit FNV-1a digest: a failure prints readably and a changed byte still shows.
std::string Summary(const std::string& bytes) {
  if (bytes.size() <= 64) return bytes;
  unsigned long long hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[64];
  snprintf(text, sizeof(text), "<%zu bytes %016llx>", bytes.size(), hash);
  return text;
}

namespace {

void ReadInto(const CString& root, const CString& relative, std::map<CString, std::string>& files) {
  WIN32_FIND_DATAW found{};
  const CString folder = relative.IsEmpty() ? root : root + L"\\" + relative;
  HANDLE find = FindFirstFileW(folder + L"\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const CString name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const CString child = relative.IsEmpty() ? name : relative + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The trailing backslash tells a folder from a file of the same name, and the entry makes
      // empty folders count in a comparison.
      files[child + L"\\"] = "<folder>";
      ReadInto(root, child, files);
    } else {
      files[child] = Summary(ReadBytes(root + L"\\" + child));
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace

std::map<CString, std::string> ReadTree(const CString& folder) {
  std::map<CString, std::string> files;
  ReadInto(folder, CString(), files);
  return files;
}

void WriteTree(const CString& folder, const std::map<CString, std::string>& files) {
  for (const auto& file : files) {
    const CString path = folder + L"\\" + file.first;
    // The search starts at the end of the base folder, so that is created first: with "C:\t" and
    // "SKIN\main.bmp" the slashes at 4 and 9 give "C:\t" and then "C:\t\SKIN". A folder that
    // already exists just makes the call fail, which does no harm.
    for (int slash = path.Find(L'\\', folder.GetLength()); slash > 0; slash = path.Find(L'\\', slash + 1))
      CreateDirectoryW(path.Left(slash), nullptr);
    WriteBytes(path, file.second);
  }
}
