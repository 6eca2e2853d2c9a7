/*
 * Reads an INI file into one flat map of keys and values, and parses serial numbers. Load fills
 * the map that Get reads; the first section holding a key decides its value.
 */
#include <app/core/upgrade_ini.h>

#include <vector>

namespace {

// The zero-separated list that the profile functions return, as texts.
std::vector<CString> SplitList(const wchar_t* list) {
  std::vector<CString> items;
  // An empty entry ends the list. The callers' zeroed arrays, larger than the size they pass on,
  // make sure there is one.
  for (const wchar_t* p = list; *p; p += wcslen(p) + 1) items.emplace_back(p);
  return items;
}

}  // namespace

bool UpgradeIni::Load(const CString& path) {
  // A failed load thus leaves no values of an earlier file.
  m_values.clear();
  if (path.IsEmpty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  if (data.nFileSizeHigh != 0 || data.nFileSizeLow > kMaxFileBytes) return false;
  wchar_t sections[kMaxListChars + 2] = {};
  GetPrivateProfileSectionNamesW(sections, kMaxListChars, path);
  for (const CString& section : SplitList(sections)) {
    wchar_t keys[kMaxListChars + 2] = {};
    GetPrivateProfileStringW(section, nullptr, L"", keys, kMaxListChars, path);
    for (const CString& key : SplitList(keys)) {
      // Reaching the limit keeps what was read and still counts as success.
      if (m_values.size() >= kMaxKeys) return true;
      if (m_values.count(key)) continue;
      wchar_t value[kMaxListChars + 1] = {};
      GetPrivateProfileStringW(section, key, L"", value, kMaxListChars, path);
      m_values.emplace(key, value);
    }
  }
  return true;
}

CString UpgradeIni::Get(const CString& key) const {
  const auto it = m_values.find(key);
  return it == m_values.end() ? CString() : it->second;
}

bool ParseSerial(const CString& text, unsigned long& value) {
  value = 0;
  // Nine digits reach at most 999999999, which fits 32 bits; ten could overflow. After a failure
  // value can hold a partial number: "12x" leaves 12.
  if (text.IsEmpty() || text.GetLength() > 9) return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    value = value * 10 + unsigned(text[i] - L'0');
  }
  return value > 0;
}
