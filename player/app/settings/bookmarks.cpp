// Bookmark lists of files, DVDs and devices: "Name%d" values of one key per kind, read and written at
// every call so that running instances share them.
#include <kor_resource_ids.h>

#include <cwctype>
#include <vector>

#include <app/core/jregistry.h>
#include <app/settings/player_settings.h>
#include "settings_registry_reads.h"

namespace {

const wchar_t kEntryFormat[] = L"Name%d";

CString BookmarkSection(BookmarkKind kind) {
  static const UINT kIds[] = {IDS_CFG_BOOKMARK, IDS_CFG_BOOKMARK_DVDS, IDS_CFG_BOOKMARK_DEVICES};
  CString section;
  if (kind >= kBookmarkFiles && kind <= kBookmarkDevices) section.LoadString(kIds[kind]);
  return section;
}

CString EntryName(int i) {
  CString name;
  name.Format(kEntryFormat, i);
  return name;
}

// "Name" followed by decimal digits only.
bool IsEntryName(const wchar_t* name) {
  if (wcsncmp(name, L"Name", 4) != 0 || !name[4]) return false;
  for (const wchar_t* p = name + 4; *p; ++p)
    if (!iswdigit(*p)) return false;
  return true;
}

// Removes the entry values only, so that the keys of the other kinds below this one stay.
void RemoveEntries(const CString& base_path, const CString& section) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, base_path + section, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return;
  std::vector<CString> names;
  wchar_t name[16384];
  for (DWORD i = 0;; ++i) {
    DWORD length = ARRAYSIZE(name);
    LONG r = ::RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_SUCCESS && IsEntryName(name)) names.emplace_back(name);
  }
  for (const CString& n : names) ::RegDeleteValueW(key, n);
  ::RegCloseKey(key);
}

}  // namespace

void COrvalonPlayerAppSettings::GetBookmarks(BookmarkKind kind, CStringList& out) {
  out.RemoveAll();
  const CString section = BookmarkSection(kind);
  if (section.IsEmpty()) return;
  CJRegistry registry(RegistryBasePath, HKEY_CURRENT_USER);
  for (int i = 0;; ++i) {
    CString entry = ReadTextValue(registry, section, EntryName(i), L"");
    if (entry.IsEmpty()) return;
    out.AddTail(entry);
  }
}

void COrvalonPlayerAppSettings::SetBookmarks(BookmarkKind kind, const CStringList& entries) {
  const CString section = BookmarkSection(kind);
  if (section.IsEmpty()) return;
  CJRegistry registry(RegistryBasePath, HKEY_CURRENT_USER);
  RemoveEntries(registry.GetBasePath(), section);
  int i = 0;
  for (POSITION pos = entries.GetHeadPosition(); pos;)
    registry.WriteString(section, EntryName(i++), entries.GetNext(pos));
}

void COrvalonPlayerAppSettings::AddBookmark(BookmarkKind kind, CString entry) {
  CStringList list;
  GetBookmarks(kind, list);
  if (BookmarkSection(kind).IsEmpty() || list.Find(entry)) return;
  list.AddTail(entry);
  SetBookmarks(kind, list);
}
