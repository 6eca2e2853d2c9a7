/*
 * Reads text values from the registry and finds the folder of the running program. The folder is
 * cut from the module path, so it keeps its trailing backslash and is empty when no path could be
 * read.
 */
#include <app/core/program_paths.h>

#include <vector>

#include <app/core/text_helpers.h>

CString QueryRegistryString(HKEY root, LPCWSTR subkey, LPCWSTR value_name, int max_chars) {
  if (max_chars <= 0) return CString();
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return CString();
  // One spare character keeps the text terminated when the value fills the buffer.
  std::vector<wchar_t> buffer(static_cast<size_t>(max_chars) + 1, 0);
  // Counted in bytes and without the spare character: for 260 characters, 520 bytes of a
  // 261-character buffer are offered. A longer value fails the query and gives an empty string,
  // not a cut one.
  DWORD size = static_cast<DWORD>(max_chars) * sizeof(wchar_t);
  LONG r = ::RegQueryValueExW(key, value_name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()), &size);
  ::RegCloseKey(key);
  return r == ERROR_SUCCESS ? CString(buffer.data()) : CString();
}

CString GetProgramFilePath() {
  wchar_t path[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return CString(path);
}

bool GetModuleFolder(CString& folder) {
  folder = GetFolderWithBackslash(GetProgramFilePath());
  return !folder.IsEmpty();
}
