/*
 * Finds a codec DLL through folders stored in the registry and loads it. ReadRealCodecFolders
 * fetches two folders, either of which may come back empty. LoadRealCodecLibrary joins them with
 * the candidate names, has IsLoadableCodecDll check each file's headers, and returns the first
 * module that loads, or null. The caller owns that module handle.
 */
#include "real_codec_library.h"

#include <app/core/diagnostics.h>

#include <cstring>

namespace {

// Reads the key's default value. The result ends in a separator so a file name can be appended
// directly; a missing key or a value that isn't a string gives an empty folder.
std::wstring ReadFolder(const wchar_t* key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  wchar_t value[261] = {};
  // 520 bytes are 260 characters, one fewer than the array holds, because a registry string may
  // lack its terminator. A longer value fails the query.
  DWORD bytes = 520, type = 0;
  const LONG r = RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  value[260] = 0;
  std::wstring folder(value);
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

template <class T>
bool ReadAt(HANDLE file, LONG offset, T& out) {
  DWORD read = 0;
  return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ReadFile(file, &out, sizeof out, &read, nullptr) && read == sizeof out;
}

// A folder that is a full path: a drive letter and a separator, or a network share.
bool IsFullPath(const std::wstring& folder) {
  // "C:codecs" and "\codecs" are refused, since both depend on the current drive or directory.
  return (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
         folder.rfind(L"\\\\", 0) == 0;
}

}  // namespace

RealCodecFolders ReadRealCodecFolders() {
  return {ReadFolder(L"Helix\\HelixSDK\\10.0\\Preferences\\DT_Codecs"),
          ReadFolder(L"Software\\RealNetworks\\Preferences\\DT_Codecs")};
}

bool IsLoadableCodecDll(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  IMAGE_DOS_HEADER dos = {};
  DWORD signature = 0;
  IMAGE_FILE_HEADER header = {};
  // The order matters: e_lfanew is used as an offset only after the DOS signature matches, and the
  // file header follows the 4-byte signature.
  const bool ok = ReadAt(file, 0, dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
                  ReadAt(file, dos.e_lfanew, signature) && signature == IMAGE_NT_SIGNATURE &&
                  ReadAt(file, dos.e_lfanew + 4, header);
  CloseHandle(file);
  return ok && header.Machine == IMAGE_FILE_MACHINE_I386 && (header.Characteristics & IMAGE_FILE_DLL);
}

HMODULE LoadRealCodecLibrary(const RealCodecFolders& folders, const std::vector<std::wstring>& names,
                             std::wstring* loadedPath) {
  // Names outrank folders: the first name in the second folder wins over the second name in the
  // first.
  for (const std::wstring& name : names) {
    for (const std::wstring* folder : {&folders.helix, &folders.realNetworks}) {
      // A library is never looked up by bare name, nor relative to the current folder.
      if (folder->empty() || !IsFullPath(*folder)) continue;
      const std::wstring path = *folder + name;
      if (!IsLoadableCodecDll(path)) {
        // A file that doesn't exist is passed over without a report.
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
          diag::Reject(L"realcodec", L"%ls is not a DLL for this machine", path.c_str());
        continue;
      }
      // This flag has the DLL's own dependencies searched for in its folder, and needs a full
      // path. A failed load moves on to the next candidate.
      HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      if (module) {
        if (loadedPath) *loadedPath = path;
        return module;
      }
    }
  }
  return nullptr;
}
