#include <filters/sources/main_title_set.h>

#include <windows.h>

#include <cwchar>

namespace {

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

// The folder that holds the information files: the place itself, its VIDEO_TS, or the folder of the file.
std::wstring TitleSetFolder(const std::wstring& place) {
  if (IsFolder(place)) {
    const std::wstring inner = WithSlash(place) + L"VIDEO_TS";
    return IsFolder(inner) ? WithSlash(inner) : WithSlash(place);
  }
  const size_t slash = place.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : place.substr(0, slash + 1);
}

// The bytes of the title VOBs (VTS_nn_1.VOB on) of the set, read until the first one missing.
ULONGLONG TitleBytes(const std::wstring& folder, int set) {
  ULONGLONG total = 0;
  for (int part = 1; part <= 9; ++part) {
    wchar_t name[32];
    swprintf(name, 32, L"VTS_%02d_%d.VOB", set, part);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW((folder + name).c_str(), GetFileExInfoStandard, &data)) break;
    total += ULONGLONG(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  }
  return total;
}

}  // namespace

std::wstring MainTitleSetInformationFile(const std::wstring& place) {
  const std::wstring folder = TitleSetFolder(place);
  if (folder.empty()) return std::wstring();
  std::wstring best;
  ULONGLONG bestBytes = 0;
  // A disc holds at most 99 title sets.
  for (int set = 1; set <= 99; ++set) {
    wchar_t name[32];
    swprintf(name, 32, L"VTS_%02d_0.IFO", set);
    const std::wstring ifo = folder + name;
    const DWORD attributes = GetFileAttributesW(ifo.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const ULONGLONG bytes = TitleBytes(folder, set);
    if (bytes > bestBytes) best = ifo, bestBytes = bytes;
  }
  return best;
}
