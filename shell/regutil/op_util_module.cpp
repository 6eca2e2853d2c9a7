// The module of the registry object: its exports, class factory and registration, which lets the
// system surrogate run the object elevated.
#include <windows.h>
#include <oleauto.h>
#include <olectl.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include <atl_class_factory.h>

#include "op_util_object.h"

namespace {

// Set once in DllMain; the module path and the type library lookup depend on it.
HMODULE g_module = nullptr;

// The one factory that DllGetClassObject hands out. It is given OPUtilModuleLocks, the same
// counter that the objects raise and DllCanUnloadNow reads.
CComSingletonClassFactory<COPUtilObject, OPUtilModuleLocks> g_factory;

const wchar_t kClsid[] = L"{6786A70A-8063-4374-B6C2-C9D4873F5EEE}";
const wchar_t kAppId[] = L"{66690F9B-F78B-42FE-A600-6E810280D5CB}";
const wchar_t kLibId[] = L"{92BA3B3E-E57E-4148-AF6B-C6A2FEA2D6C3}";

// String writes the text as REG_SZ, DwordOne writes the number 1 and ignores the text, and KeyOnly
// creates the key without setting a value.
enum class Kind { String, DwordOne, KeyOnly };

// One row of a registration script, with the key relative to HKEY_CLASSES_ROOT. Apply uses the
// whole row, Remove only the key.
struct Value {
  std::wstring key;
  const wchar_t* name;  // nullptr: the key's default value
  std::wstring text;
  Kind kind = Kind::String;
};

// The AppID rows are kept apart from the class rows because unregistering removes them last, after
// the class and the type library.
std::vector<Value> ApplicationIdScript() {
  const std::wstring app = std::wstring(L"AppID\\") + kAppId;
  return {{app, nullptr, L"OPUtil"}, {app, L"DllSurrogate", L""}, {L"AppID\\OPUtil.DLL", L"AppID", kAppId}};
}

// A new key belongs in this list so that both registering and unregistering see it.
// LocalizedString has the form "@path,-101", which points at string resource 101 of the module;
// COM uses that name when it asks for elevation.
std::vector<Value> ClassScript(const std::wstring& module) {
  const std::wstring cls = std::wstring(L"CLSID\\") + kClsid;
  return {{L"OPUtil.OPUtilObject.1", nullptr, L"OPUtilObject Class"},
          {L"OPUtil.OPUtilObject.1\\CLSID", nullptr, kClsid},
          {L"OPUtil.OPUtilObject", nullptr, L"OPUtilObject Class"},
          {L"OPUtil.OPUtilObject\\CLSID", nullptr, kClsid},
          {L"OPUtil.OPUtilObject\\CurVer", nullptr, L"OPUtil.OPUtilObject.1"},
          {cls, nullptr, L"OPUtilObject Class"},
          {cls, L"AppID", kAppId},
          {cls, L"LocalizedString", L"@" + module + L",-101"},
          {cls + L"\\ProgID", nullptr, L"OPUtil.OPUtilObject.1"},
          {cls + L"\\VersionIndependentProgID", nullptr, L"OPUtil.OPUtilObject"},
          {cls + L"\\Programmable", nullptr, L"", Kind::KeyOnly},
          {cls + L"\\InprocServer32", nullptr, module},
          {cls + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
          {cls + L"\\TypeLib", nullptr, kLibId},
          {cls + L"\\Elevation", L"Enabled", L"", Kind::DwordOne}};
}

// Writes the rows in order and stops at the first failure, leaving the earlier rows in place.
// Missing parent keys are created along the way, so a row does not depend on its parent having a
// row of its own.
HRESULT Apply(const std::vector<Value>& script) {
  for (const Value& v : script) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, v.key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return SELFREG_E_CLASS;
    LSTATUS set = ERROR_SUCCESS;
    if (v.kind == Kind::DwordOne) {
      const DWORD one = 1;
      set = RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    } else if (v.kind == Kind::String) {
      set = RegSetValueExW(key, v.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                           DWORD((v.text.size() + 1) * sizeof(wchar_t)));
    }
    // The key is closed before the result is checked, so a failed write does not leak the handle.
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) return SELFREG_E_CLASS;
  }
  return S_OK;
}

// The keys a script made, deepest first; the roots AppID and CLSID are never removed.
void Remove(const std::vector<Value>& script) {
  for (auto it = script.rbegin(); it != script.rend(); ++it) {
    const std::wstring& key = it->key;
    const size_t slash = key.find(L'\\');
    const std::wstring top = key.substr(0, slash);
    // Under AppID and CLSID the first two components are removed, so "CLSID\{id}\InprocServer32"
    // gives "CLSID\{id}". Elsewhere the first component goes, so "OPUtil.OPUtilObject\CurVer"
    // gives "OPUtil.OPUtilObject". A row under the two shared roots must therefore name a subkey.
    const std::wstring removable =
        (top == L"AppID" || top == L"CLSID") ? key.substr(0, key.find(L'\\', slash + 1)) : top;
    // Several rows reduce to the same key, so later calls often find it gone; the result is
    // ignored for that reason.
    SHDeleteKeyW(HKEY_CLASSES_ROOT, removable.c_str());
  }
}

std::wstring ModulePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
  // A length equal to MAX_PATH means the path was cut off, and it is reported as empty like a
  // failure.
  return length && length < MAX_PATH ? path : L"";
}

// Switches the calling thread to the system default locale for the lifetime of the object and
// restores the caller's locale on every return path.
class SystemLocale {
 public:
  SystemLocale() : m_saved(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemLocale() { SetThreadLocale(m_saved); }

 private:
  LCID m_saved;
};

}  // namespace

// Returns the counter by reference so that its users can change it with interlocked operations.
LONG& OPUtilModuleLocks() {
  static LONG locks = 0;
  return locks;
}

HMODULE OPUtilModule() { return g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

// The library may be unloaded only when the count is zero; every living COPUtilObject holds one.
extern "C" HRESULT __stdcall DllCanUnloadNow() { return OPUtilModuleLocks() == 0 ? S_OK : S_FALSE; }

// The output is cleared before the class is checked, so the caller gets a null pointer for an
// unknown class.
extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_OPUtilObject) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT __stdcall DllRegisterServer() {
  SystemLocale locale;
  const std::wstring module = ModulePath();
  // An empty path would end up in InprocServer32 and LocalizedString, so registration stops before
  // it writes anything.
  if (module.empty()) return E_UNEXPECTED;
  HRESULT hr = Apply(ApplicationIdScript());
  if (FAILED(hr)) return hr;
  // The class key and its Programmable key are written afresh.
  SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kClsid).c_str());
  hr = Apply(ClassScript(module));
  if (FAILED(hr)) return hr;
  // The type library also registers the interface for the system's marshaler, in process and elevated.
  ITypeLib* library = nullptr;
  // The type library is loaded from the module file itself. The returned pointer is not needed
  // once the registration is done and is released at once.
  hr = LoadTypeLibEx(module.c_str(), REGKIND_REGISTER, &library);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  library->Release();
  return S_OK;
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
  SystemLocale locale;
  // Removal looks only at the key names, so an empty module path does no harm here.
  Remove(ClassScript(ModulePath()));
  // The result is kept until the AppID keys are gone too, so a type library failure does not cut
  // the cleanup short.
  HRESULT hr = UnRegisterTypeLib(LIBID_OPUtilLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
  Remove(ApplicationIdScript());
  // A library that was never registered is no failure of unregistering.
  return FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED ? SELFREG_E_TYPELIB : S_OK;
}
