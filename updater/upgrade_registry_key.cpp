/*
 * Splits a full registry path into a root key and a subkey, then reads and writes text values
 * below it. Both operations open and close the key themselves and do nothing when m_root is null;
 * failures are not reported, and Read answers them with an empty string.
 */
#include <updater/upgrade_registry_key.h>

UpgradeRegistryKey::UpgradeRegistryKey(const CString& registryPath) {
  static const struct {
    const wchar_t* name;
    HKEY root;
  } kRoots[] = {{L"HKEY_CURRENT_USER", HKEY_CURRENT_USER}, {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}};
  for (const auto& root : kRoots) {
    const int length = int(wcslen(root.name));
    // The comparison is case-sensitive. For HKEY_CURRENT_USER the length is 17, so the subkey
    // starts at index 18.
    if (registryPath.Left(length) != root.name) continue;
    // The prefix and the one separator after it.
    m_subKey = registryPath.Mid(length + 1);
    m_root = root.root;
    return;
  }
}

CString UpgradeRegistryKey::Read(const CString& name) const {
  if (!m_root) return CString();
  HKEY key = nullptr;
  if (RegOpenKeyExW(m_root, m_subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return CString();
  wchar_t buffer[130] = {};
  // One byte less than the buffer's 260, so at most 129 whole characters fit; a longer value fails
  // the query.
  DWORD bytes = 259, type = 0;
  const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return CString();
  // Registry text may lack its terminating zero, so the scan stops at the byte count returned.
  return CString(buffer, int(wcsnlen(buffer, bytes / sizeof(wchar_t))));
}

void UpgradeRegistryKey::Write(const CString& name, const CString& text) const {
  if (!m_root) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(m_root, m_subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()),
                 DWORD(text.GetLength() * sizeof(wchar_t)));
  RegCloseKey(key);
}
