/*
 * Carries out the same registry operations in two ways: CDirectAssociationRegistry calls the
 * registry API in this process, while CObjectAssociationRegistry hands each request to a COM
 * object that may run elevated. Writes and deletes come back as a plain success flag. Reads also
 * set broken, which tells a value that is there but cannot be had as text from one that is simply
 * absent. The object answers reads through a mailslot, so that slot has to be open before the
 * first read.
 */
#include <dialogs/options/association_registry.h>

#include <regutil/op_util_object.h>

#include <shlwapi.h>

#include <vector>

namespace {
// Longest wait for a mailslot reply, in milliseconds. The options page creates the slot with an
// endless wait, so this limit has to be set before reading.
constexpr DWORD kReplyWaitMs = 2000;

ULONG_PTR RootNumber(HKEY root) { return reinterpret_cast<ULONG_PTR>(root); }
// The object's methods take non-const strings. The pointer refers to the CString's own buffer, so
// it is good only while that string lives unchanged.
LPWSTR Text(const CString& text) { return const_cast<LPWSTR>(text.GetString()); }
}  // namespace

int WriteRegistryValue(HKEY root, const CString& key, const CString& name, const CString& text, BOOL binary) {
  HKEY handle = nullptr;
  if (::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS) return 0;
  // Text is stored with its terminator, as REG_SZ expects: "open" takes (4 + 1) * 2 = 10 bytes.
  const DWORD size = binary ? static_cast<DWORD>(text.GetLength())
                            : static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t));
  // An empty name stands for the key's default value, which the API addresses with a null name.
  const LONG result = ::RegSetValueExW(handle, name.IsEmpty() ? nullptr : name.GetString(), 0,
                                       binary ? REG_BINARY : REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()), size);
  ::RegCloseKey(handle);
  return result == ERROR_SUCCESS ? 1 : 0;
}

bool CDirectAssociationRegistry::WriteString(HKEY root, const CString& key, const CString& name, const CString& text) {
  return WriteRegistryValue(root, key, name, text, FALSE) == 1;
}

bool CDirectAssociationRegistry::ReadString(HKEY root, const CString& key, const CString& name, CString& text,
                                            bool& broken) {
  broken = false;
  HKEY handle = nullptr;
  // A key that cannot be opened reads as absent: broken stays false.
  if (::RegOpenKeyExW(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  LPCWSTR value_name = name.IsEmpty() ? nullptr : name.GetString();
  // The first query fetches only type and size, so that the buffer can be made to fit before the
  // second one.
  LONG result = ::RegQueryValueExW(handle, value_name, nullptr, &type, nullptr, &size);
  if (result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // Registry text may be stored without a terminator. Ten bytes give 5 + 1 elements, and the
    // second query may fill only the first five, so the last stays zero.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    result = ::RegQueryValueExW(handle, value_name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (result == ERROR_SUCCESS) text = buffer.data();
  } else if (result == ERROR_SUCCESS) {
    broken = true;  // a value of another type cannot be kept as text
  }
  ::RegCloseKey(handle);
  return result == ERROR_SUCCESS && !broken;
}

bool CDirectAssociationRegistry::DeleteKey(HKEY root, const CString& key) {
  const LONG result = ::SHDeleteKeyW(root, key);
  // A key that is already gone counts as deleted, so a removal can be repeated. SHDeleteKeyW takes
  // the subkeys along.
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool CDirectAssociationRegistry::DeleteValue(HKEY root, const CString& key, const CString& name) {
  HKEY handle = nullptr;
  LONG result = ::RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, &handle);
  // Without the key there is no value either, which is the wanted result.
  if (result == ERROR_FILE_NOT_FOUND) return true;
  if (result != ERROR_SUCCESS) return false;
  result = ::RegDeleteValueW(handle, name.IsEmpty() ? nullptr : name.GetString());
  ::RegCloseKey(handle);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool CObjectAssociationRegistry::WriteString(HKEY root, const CString& key, const CString& name, const CString& text) {
  return SUCCEEDED(object_->WriteRegistry(RootNumber(root), Text(key), Text(name), Text(text), FALSE));
}

bool CObjectAssociationRegistry::ReadString(HKEY root, const CString& key, const CString& name, CString& text,
                                            bool& broken) {
  broken = false;
  // 520 bytes are 260 wide characters; the buffer below holds 261.
  constexpr LONG kMaxBytes = 520;
  if (FAILED(object_->ReadRegistry(RootNumber(root), Text(key), Text(name), kMaxBytes, FALSE,
                                   const_cast<LPWSTR>(kAssociationMailslot))))
    return false;
  // The reply was written before ReadRegistry returned; room for one more zero character after it. A
  // reply that is not there is waited for a little only: an object that says it wrote one and did not
  // must not hang the window.
  wchar_t buffer[kMaxBytes / sizeof(wchar_t) + 1] = {};
  DWORD read = 0;
  if (mailslot_ == INVALID_HANDLE_VALUE || !mailslot_ || !::SetMailslotInfo(mailslot_, kReplyWaitMs) ||
      !::ReadFile(mailslot_, buffer, kMaxBytes, &read, nullptr) || read == 0) {
    // The object reported success but no text arrived. Calling that absent would let Associate
    // overwrite a class it had not backed up, so it is reported as broken.
    broken = true;
    return false;
  }
  text = buffer;
  return true;
}

bool CObjectAssociationRegistry::DeleteKey(HKEY root, const CString& key) {
  return SUCCEEDED(object_->DeleteRegistry(RootNumber(root), Text(key)));
}

bool CObjectAssociationRegistry::DeleteValue(HKEY root, const CString& key, const CString& name) {
  return SUCCEEDED(object_->DeleteRegistryValue(RootNumber(root), Text(key), Text(name)));
}

// Uses the COM elevation moniker, with owner as the parent of the consent prompt. The object must
// live in a local server, since an elevated one cannot be loaded into this process.
HRESULT CreateElevatedObject(HWND owner, REFCLSID clsid, REFIID iid, void** object) {
  wchar_t clsid_text[50] = {};
  // The text form of a GUID takes 39 characters with its terminator, so 50 are enough; zero would
  // mean it did not fit.
  if (!::StringFromGUID2(clsid, clsid_text, 50)) return E_FAIL;
  wchar_t moniker[300] = {};
  if (::wnsprintfW(moniker, 300, L"Elevation:Administrator!new:%s", clsid_text) < 0) return E_FAIL;
  BIND_OPTS3 options{};
  options.cbStruct = sizeof(options);
  options.hwnd = owner;
  options.dwClassContext = CLSCTX_LOCAL_SERVER;
  return ::CoGetObject(moniker, &options, iid, object);
}
