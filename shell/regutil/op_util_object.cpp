/*
 * Carries out registry writes, reads and deletions for COM callers, each checked against the
 * allowed roots and keys before the registry is touched. A read does not return its value
 * directly: it sends the bytes to a mailslot that the caller must have created beforehand.
 * Late-bound calls go through Invoke, which uses type information loaded on first use from the
 * module's own library and ends in the same four methods. The object counts its references and
 * also holds a module lock from construction to destruction, which keeps the library loaded.
 */
#include "op_util_object.h"

#include <shlwapi.h>

#include <string>
#include <vector>

#include "registry_scope.h"

namespace {

// Only the two roots the player passes; any other number is refused rather than taken as a handle.
bool RootKey(ULONG_PTR key, HKEY& root) {
  // root is written only on success, so callers must not use it after a refusal.
  if (key == ULONG_PTR(HKEY_CLASSES_ROOT) || key == ULONG_PTR(HKEY_CURRENT_USER)) {
    root = reinterpret_cast<HKEY>(key);
    return true;
  }
  return false;
}

// The order matters: the null check comes before the subkey is turned into a string, and RootKey
// fills root before the scope check reads it.
bool Allowed(ULONG_PTR key, LPCWSTR subkey, HKEY& root) {
  return subkey && RootKey(key, root) && IsAllowedRegistryTarget(root, subkey);
}

// The reply goes only to a mailslot on this machine, never to a file, pipe or another machine's slot.
bool IsLocalMailslot(LPCWSTR name) {
  static const wchar_t prefix[] = L"\\\\.\\mailslot\\";
  // The prefix is compared without regard to case and at least one character must follow it. A
  // name containing ".." is refused anywhere in the string.
  return name && _wcsnicmp(name, prefix, wcslen(prefix)) == 0 && name[wcslen(prefix)] != 0 &&
         wcsstr(name, L"..") == nullptr;
}

// Deletes root\path and everything below it, key by key, in both registry views.
bool DeleteKeyTree(HKEY root, std::wstring path) {
  const REGSAM views = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
  // A key without subkeys goes at once; one that still has subkeys cannot be deleted this way and
  // is emptied below first.
  if (RegDeleteKeyExW(root, path.c_str(), views, 0) == ERROR_SUCCESS) return true;
  HKEY key = nullptr;
  const LSTATUS opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
  // A key that does not exist counts as deleted.
  if (opened != ERROR_SUCCESS) return opened == ERROR_FILE_NOT_FOUND;
  // path must not be empty here; the scope check has already refused an empty subkey. For ".mp3"
  // the path becomes ".mp3\" and base is 5, so each child name is appended there, and cutting back
  // to base - 1 restores ".mp3".
  if (path.back() != L'\\') path += L'\\';
  const size_t base = path.size();
  for (;;) {
    wchar_t name[MAX_PATH];
    DWORD length = MAX_PATH;
    // Index 0 is asked for each time because deleting a child moves the next one into its place.
    if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    path.resize(base);
    path += name;
    // Without this stop, a child that cannot be deleted would be enumerated at index 0 forever.
    if (!DeleteKeyTree(root, path)) break;
  }
  path.resize(base - 1);
  RegCloseKey(key);
  return RegDeleteKeyExW(root, path.c_str(), views, 0) == ERROR_SUCCESS;
}

}  // namespace

COPUtilObject::COPUtilObject() { InterlockedIncrement(&OPUtilModuleLocks()); }

COPUtilObject::~COPUtilObject() {
  if (m_typeInfo) m_typeInfo->Release();
  InterlockedDecrement(&OPUtilModuleLocks());
}

STDMETHODIMP COPUtilObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IOPUtilObject) {
    *ppv = static_cast<IOPUtilObject*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) COPUtilObject::AddRef() { return ULONG(++m_refs); }

STDMETHODIMP_(ULONG) COPUtilObject::Release() {
  // The count is copied first because no member may be read after the delete.
  const LONG refs = --m_refs;
  if (refs == 0) delete this;
  return ULONG(refs);
}

// Fills m_typeInfo on the first call and reuses it afterwards. REGKIND_NONE loads the library
// without registering it, and the type information stays valid after the library pointer is
// released.
HRESULT COPUtilObject::LoadTypeInfo() {
  if (m_typeInfo) return S_OK;
  wchar_t module[MAX_PATH] = {};
  if (!GetModuleFileNameW(OPUtilModule(), module, MAX_PATH)) return E_FAIL;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(module, REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(IID_IOPUtilObject, &m_typeInfo);
  library->Release();
  return hr;
}

STDMETHODIMP COPUtilObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP COPUtilObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  HRESULT hr = LoadTypeInfo();
  if (FAILED(hr)) return hr;
  // The caller receives a reference of its own, separate from the one the object keeps until its
  // destructor.
  m_typeInfo->AddRef();
  *info = m_typeInfo;
  return S_OK;
}

STDMETHODIMP COPUtilObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = LoadTypeInfo();
  return FAILED(hr) ? hr : DispGetIDsOfNames(m_typeInfo, names, count, ids);
}

STDMETHODIMP COPUtilObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) {
  // IDispatch reserves this parameter, which must be IID_NULL.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT hr = LoadTypeInfo();
  // DispInvoke calls through the vtable that the type information describes, so the pointer has to
  // be the IOPUtilObject one.
  return FAILED(hr) ? hr
                    : DispInvoke(static_cast<IOPUtilObject*>(this), m_typeInfo, id, flags, params, result, exception,
                                 argError);
}

STDMETHODIMP COPUtilObject::WriteRegistry(ULONG_PTR key, LPWSTR szSection, LPWSTR szDataName, LPWSTR szDataValue,
                                          BOOL bBinary) {
  HKEY root = nullptr;
  if (!Allowed(key, szSection, root) || !szDataValue) return E_FAIL;
  // The scan stops one character past the limit, which is enough to tell 4096 characters from more
  // without walking an arbitrarily long text.
  const size_t chars = wcsnlen(szDataValue, kMaxWrittenChars + 1);
  if (chars > kMaxWrittenChars) return E_FAIL;
  HKEY opened = nullptr;
  if (RegCreateKeyExW(root, szSection, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS)
    return E_FAIL;
  // The binary form keeps as many bytes of the text as it has characters, as its callers store it.
  const DWORD bytes = DWORD(bBinary ? chars : (chars + 1) * sizeof(wchar_t));
  // For "abcd" the text form stores (4 + 1) * 2 = 10 bytes, terminator included, and the binary
  // form stores 4 bytes, the first two wide characters.
  const LSTATUS set = RegSetValueExW(opened, szDataName, 0, bBinary ? REG_BINARY : REG_SZ,
                                     reinterpret_cast<const BYTE*>(szDataValue), bytes);
  RegCloseKey(opened);
  return set == ERROR_SUCCESS ? S_OK : E_FAIL;
}

STDMETHODIMP COPUtilObject::ReadRegistry(ULONG_PTR key, LPWSTR szSection, LPWSTR szDataName, LONG nMaxSize, BOOL,
                                         LPWSTR szMailslot) {
  HKEY root = nullptr;
  // The size is checked before it is used for the buffer; a negative number would turn into a huge
  // one when converted.
  if (!IsLocalMailslot(szMailslot) || nMaxSize < 0 || nMaxSize > kMaxReadBytes) return E_FAIL;
  // The slot is opened before any key, so a missing slot fails without a registry access.
  HANDLE slot = CreateFileW(szMailslot, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (slot == INVALID_HANDLE_VALUE) return E_FAIL;
  HRESULT hr = E_FAIL;
  HKEY opened = nullptr;
  if (Allowed(key, szSection, root) && RegOpenKeyExW(root, szSection, 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
    std::vector<BYTE> value(size_t(nMaxSize) + 1, 0);  // one zero byte more ends the message
    DWORD bytes = DWORD(nMaxSize);
    // A value larger than nMaxSize makes the query fail, so nothing is sent rather than a
    // shortened value.
    if (RegQueryValueExW(opened, szDataName, nullptr, nullptr, value.data(), &bytes) == ERROR_SUCCESS) {
      DWORD written = 0;
      // The message is one byte longer than the value, and only a complete write turns the result
      // into S_OK.
      if (WriteFile(slot, value.data(), bytes + 1, &written, nullptr) && written == bytes + 1) hr = S_OK;
    }
    RegCloseKey(opened);
  }
  CloseHandle(slot);
  return hr;
}

STDMETHODIMP COPUtilObject::DeleteRegistry(ULONG_PTR key, LPWSTR szSubkey) {
  HKEY root = nullptr;
  if (!Allowed(key, szSubkey, root)) return E_FAIL;
  // When this fails, the slower key-by-key deletion has the last word. It also makes deleting a
  // missing key succeed.
  if (SHDeleteKeyW(root, szSubkey) == ERROR_SUCCESS) return S_OK;
  const size_t length = wcsnlen(szSubkey, 520);
  if (length >= 520) return E_FAIL;  // the working buffer holds 520 characters
  return DeleteKeyTree(root, std::wstring(szSubkey, length)) ? S_OK : E_FAIL;
}

// Unlike DeleteRegistry, this fails when the value is already gone.
STDMETHODIMP COPUtilObject::DeleteRegistryValue(ULONG_PTR key, LPWSTR szSubkey, LPWSTR szValue) {
  HKEY root = nullptr;
  if (!Allowed(key, szSubkey, root)) return E_FAIL;
  return SHDeleteValueW(root, szSubkey, szValue) == ERROR_SUCCESS ? S_OK : E_FAIL;
}
