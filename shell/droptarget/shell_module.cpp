// The module of the drop targets: its exports, the class factory and the registration.
#include <windows.h>
#include <ole2.h>

#include <new>
#include <string>

#include "context_menu.h"

namespace {

// Set when the DLL is attached and needed at registration, where a null handle would give the path
// of the host program instead of this module.
HMODULE g_module = nullptr;

// Makes the drop target for the class id it was created with. Like the targets, it starts with one
// reference and counts towards the module's live objects, so the DLL stays loaded while a factory
// is held.
class CContextMenuExtClassFactory final : public IClassFactory {
 public:
  explicit CContextMenuExtClassFactory(const CLSID& clsid) : m_clsid(clsid) { InterlockedIncrement(&ShellModuleObjects()); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return ULONG(refs);
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // IDropTarget is the one interface handed out here; even a request for IUnknown is turned
    // down.
    if (riid != IID_IDropTarget) return E_NOTIMPL;
    CContextMenuDropTarget* target = nullptr;
    // The plain else is enough, because DllGetClassObject creates factories for just the two known
    // ids.
    if (m_clsid == CLSID_OrvalonPlayDropTarget)
      target = new (std::nothrow) CContextMenu;
    else
      target = new (std::nothrow) CContextMenu2;
    if (!target) return E_OUTOFMEMORY;
    // A new target has one reference and QueryInterface adds the caller's, so the Release below
    // brings it from 2 back to 1. Had the query failed, the same Release would delete it.
    const HRESULT hr = target->QueryInterface(riid, ppv);
    target->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return E_NOTIMPL; }

 private:
  // Private, so code outside the class cannot delete a factory and has to go through Release.
  virtual ~CContextMenuExtClassFactory() { InterlockedDecrement(&ShellModuleObjects()); }
  LONG m_refs = 1;
  CLSID m_clsid;
};

const wchar_t kPlayKey[] = L"CLSID\\{67A70445-1EC3-47df-ACFF-FF397CC13492}";
const wchar_t kEnqueueKey[] = L"CLSID\\{3078E078-3B5A-4297-BACE-F2C330C01DC5}";
const wchar_t kClassName[] = L"OrvalonContextMenuExt Extension";

// Creates the key if it is missing and sets its default value, which is what the null value name
// stands for.
bool WriteDefault(const std::wstring& path, const wchar_t* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // The size is in bytes and includes the closing zero: the 31 characters of kClassName give 32 *
  // 2 = 64.
  const LSTATUS written = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                         DWORD((wcslen(text) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Unknown ids are refused before a factory is made, which CreateInstance relies on.
  if (clsid != CLSID_OrvalonPlayDropTarget && clsid != CLSID_OrvalonEnqueueDropTarget)
    return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) CContextMenuExtClassFactory(clsid);
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  // Drops the creation reference; for an interface the factory lacks, this deletes it and the
  // caller gets the error and a null pointer.
  factory->Release();
  return hr;
}

extern "C" HRESULT __stdcall DllCanUnloadNow() { return ShellModuleObjects() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT __stdcall DllRegisterServer() {
  wchar_t module[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(g_module, module, MAX_PATH);
  // A path that does not fit is cut and reported as MAX_PATH characters, so that length is refused
  // and no shortened path gets registered.
  if (length == 0 || length >= MAX_PATH) return E_UNEXPECTED;
  bool server = false;
  // Both class names must be written before any server path is, and a failure ends the
  // registration here.
  for (const wchar_t* key : {kPlayKey, kEnqueueKey}) {
    if (!WriteDefault(key, kClassName)) return E_UNEXPECTED;
  }
  for (const wchar_t* key : {kPlayKey, kEnqueueKey}) {
    // The |= runs the write on both rounds, so the second key is tried whatever came of the first,
    // and one success is enough for S_OK.
    server |= WriteDefault(std::wstring(key) + L"\\InprocServer32", module);
  }
  return server ? S_OK : E_UNEXPECTED;
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
  // Deletes the keys with their InprocServer32 subkeys. The results are not looked at, so
  // unregistering when nothing is registered also gives S_OK.
  for (const wchar_t* key : {kPlayKey, kEnqueueKey}) RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
  return S_OK;
}
