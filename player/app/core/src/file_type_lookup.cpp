/*
 * Looks up a file type under HKEY_CLASSES_ROOT, starting from the class key that FileTypeClassKey
 * makes of the text. The icon comes from a DefaultIcon value, while the description comes from
 * following default values from key to key.
 */
#include <app/core/file_type_lookup.h>

#include <app/core/text_helpers.h>

#include <shellapi.h>

namespace {

// A key's default value, trimmed; false when it cannot be read or does not fit 255 characters.
bool ReadDefault(HKEY key, CString& value) {
  wchar_t text[256] = {};
  // One character is held back, so the zeroed buffer stays terminated even if the stored text has
  // no NUL.
  DWORD bytes = sizeof(text) - sizeof(wchar_t), type = 0;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  value = TrimString(text, 2);
  return true;
}

bool ReadDefaultOf(const CString& path, CString& value, REGSAM access = KEY_READ) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, access, &key) != ERROR_SUCCESS) return false;
  const bool read = ReadDefault(key, value);
  RegCloseKey(key);
  return read;
}

bool KeyExists(const CString& path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, access, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

CString FileTypeClassKey(const CString& text) {
  const int separator = text.Find(L"://");
  CString scheme = separator < 0 ? CString() : text.Left(separator);
  while (!scheme.IsEmpty() && scheme[scheme.GetLength() - 1] == L':') scheme = scheme.Left(scheme.GetLength() - 1);
  if (!scheme.IsEmpty() && scheme.CompareNoCase(L"file") != 0) return scheme;
  const int dot = text.ReverseFind(L'.');
  return L"." + (dot < 0 ? text : text.Mid(dot + 1));
}

HICON LoadFileTypeIcon(const CString& text, bool small) {
  if (text.IsEmpty()) return nullptr;
  const CString classKey = FileTypeClassKey(text);
  CString value;
  // The class's own icon comes first; failing that, its default value names the key to try
  // instead.
  if (!ReadDefaultOf(classKey + L"\\DefaultIcon", value)) {
    CString progId;
    if (!ReadDefaultOf(classKey, progId) || progId.IsEmpty()) return nullptr;
    if (!ReadDefaultOf(progId + L"\\DefaultIcon", value)) return nullptr;
  }
  if (value.IsEmpty()) return nullptr;
  // The last comma separates file and index, since the path may hold commas: "C:\a,b.dll,-3" gives
  // "C:\a,b.dll" and -3.
  const int comma = value.ReverseFind(L',');
  if (comma < 0) return nullptr;
  const CString file = value.Left(comma), number = TrimString(value.Mid(comma + 1), 2);
  wchar_t* end = nullptr;
  const long index = wcstol(number, &end, 10);
  if (number.IsEmpty() || *end) return nullptr;
  HICON large = nullptr, smallIcon = nullptr;
  // Asks for one size, so no second icon is left for someone to destroy.
  if (ExtractIconExW(file, int(index), small ? nullptr : &large, small ? &smallIcon : nullptr, 1) == 0) return nullptr;
  return small ? smallIcon : large;
}

BOOL GetFileTypeDescription(const CString& text, CString& description) {
  if (text.IsEmpty()) return FALSE;
  CString current = FileTypeClassKey(text);
  if (!KeyExists(current, KEY_READ | KEY_WRITE)) return FALSE;
  // If ".avi" holds "avifile" and that holds "Video Clip", the next read finds no such key and
  // "Video Clip" is the description.
  for (int step = 0; step < kMaxTypeChain; ++step) {
    CString next;
    if (!ReadDefaultOf(current, next, KEY_READ | KEY_WRITE)) break;
    if (next.IsEmpty() || next == current) break;
    current = next;
  }
  description = current;
  return TRUE;
}
