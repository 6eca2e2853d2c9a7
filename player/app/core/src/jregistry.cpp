/*
 * Reads and writes single registry values, each call opening base path plus section, doing its
 * work and closing the key again. Open serves the reads and never creates a key; the writes go
 * through SetValue, which calls Create. The object keeps just the root handle and the base path,
 * and does not close the root.
 */
#include <app/core/jregistry.h>

namespace {

constexpr DWORD kStringBufferBytes = 10240;

// Empty or white-space-only sections and value names count as missing.
bool IsMissing(const CString& text) {
  // Trims a copy, so the caller's text keeps its blanks.
  return CString(text).Trim().IsEmpty();
}

// Deletes every subkey below `key`, deepest first.
void DeleteSubkeys(HKEY key) {
  wchar_t name[256];
  for (;;) {
    // The call overwrites the length with that of the name found, so it is set again in each
    // round.
    DWORD length = ARRAYSIZE(name);
    // Index 0 every time: each deletion moves the remaining subkeys down, and counting up would
    // skip some.
    if (::RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
    HKEY child = nullptr;
    if (::RegOpenKeyExW(key, name, 0, KEY_READ | KEY_WRITE, &child) == ERROR_SUCCESS) {
      // RegDeleteKeyW refuses a key that still has subkeys, so the child is emptied first.
      DeleteSubkeys(child);
      ::RegCloseKey(child);
    }
    // Stopping here prevents an endless loop, as index 0 would return the same undeleted key
    // again.
    if (::RegDeleteKeyW(key, name) != ERROR_SUCCESS) return;
  }
}

}  // namespace

CJRegistry::CJRegistry(LPCWSTR base_path, HKEY root) : root_(root), base_path_(base_path) {
  // With the closing backslash in place, a section can simply be appended.
  if (base_path_.IsEmpty() || base_path_.Right(1) != L"\\") base_path_ += L'\\';
}

CJRegistry::~CJRegistry() = default;

// The caller closes the returned key.
HKEY CJRegistry::Open(const CString& section, REGSAM access) const {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root_, base_path_ + section, 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

// Missing keys along the path are created too.
HKEY CJRegistry::Create(const CString& section) const {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root_, base_path_ + section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

CString CJRegistry::ReadString(const CString& section, const CString& name, const CString& default_text) {
  if (IsMissing(section) || IsMissing(name)) return default_text;
  HKEY key = Open(section, KEY_QUERY_VALUE);
  if (!key) return default_text;
  // One spare character keeps the text terminated when the value fills the whole buffer.
  wchar_t buffer[kStringBufferBytes / sizeof(wchar_t) + 1] = {};
  DWORD size = kStringBufferBytes;
  LONG r = ::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
  ::RegCloseKey(key);
  // A value above 10240 bytes fails with ERROR_MORE_DATA and so gives the default, not a cut text.
  if (r != ERROR_SUCCESS) return default_text;
  return CString(buffer);
}

DWORD CJRegistry::ReadDWORD(const CString& section, const CString& name, DWORD default_value) {
  if (IsMissing(section) || IsMissing(name)) return default_value;
  // Read access only: a key the user may read but not write still gives its values.
  HKEY key = Open(section, KEY_READ);
  if (!key) return default_value;
  DWORD value = 0, type = 0, size = sizeof(value);
  LONG r = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  ::RegCloseKey(key);
  // Data longer than four bytes already fails the query; the type test turns away other short
  // values.
  if (r != ERROR_SUCCESS || type != REG_DWORD) return default_value;
  return value;
}

BOOL CJRegistry::SetValue(const CString& section, const CString& name, DWORD type, const void* data, DWORD bytes) {
  // Checked before Create, so a refused write leaves no new key behind.
  if (IsMissing(section) || IsMissing(name)) return FALSE;
  HKEY key = Create(section);
  if (!key) return FALSE;
  LONG r = ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
  ::RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

BOOL CJRegistry::WriteString(const CString& section, const CString& name, LPCWSTR text) {
  if (!text) return FALSE;
  // The size is in bytes and includes the NUL: "abc" is stored as 8 bytes.
  return SetValue(section, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

BOOL CJRegistry::WriteDWORD(const CString& section, const CString& name, DWORD value) {
  return SetValue(section, name, REG_DWORD, &value, sizeof(value));
}

BOOL CJRegistry::WriteBinary(const CString& section, const CString& name, const void* data, DWORD bytes) {
  // Null with a size of 0 is allowed and stores an empty value, for which ReadBinary gives FALSE.
  if (!data && bytes) return FALSE;
  return SetValue(section, name, REG_BINARY, data, bytes);
}

BOOL CJRegistry::ReadBinary(const CString& section, const CString& name, void* buffer, DWORD buffer_bytes) {
  if (IsMissing(section) || IsMissing(name) || !buffer) return FALSE;
  HKEY key = Open(section, KEY_READ);
  if (!key) return FALSE;
  // Capacity on entry, bytes read on return; a value larger than the buffer gives FALSE.
  DWORD size = buffer_bytes;
  LONG r = ::RegQueryValueExW(key, name, nullptr, nullptr, static_cast<LPBYTE>(buffer), &size);
  ::RegCloseKey(key);
  return r == ERROR_SUCCESS && size >= 1;
}

BOOL CJRegistry::DeleteKey(const CString& section) {
  // An empty section would name the base key itself, so it is refused before anything is deleted.
  if (IsMissing(section)) return FALSE;
  // The base path itself, without its closing backslash (the root key when the path is empty).
  CString base = base_path_.Left(base_path_.GetLength() - 1);
  HKEY parent = nullptr;
  if (::RegOpenKeyExW(root_, base, 0, KEY_READ | KEY_WRITE, &parent) != ERROR_SUCCESS) return FALSE;
  BOOL deleted = FALSE;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(parent, section, 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
    DeleteSubkeys(key);
    ::RegCloseKey(key);
    deleted = ::RegDeleteKeyW(parent, section) == ERROR_SUCCESS;
  }
  ::RegCloseKey(parent);
  return deleted;
}
