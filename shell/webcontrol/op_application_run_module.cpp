// The web control library: its exports, class factories and registration, which marks the control safe
// for scripting and for initialisation.
#include <windows.h>
#include <comcat.h>
#include <objsafe.h>
#include <olectl.h>
#include <shlwapi.h>

#include <string>

#include <atl_class_factory.h>

#include "op_application_run_ctrl.h"
#include "op_application_run_prop_page.h"
#include "web_control_ids.h"

namespace {

// Set in DllMain on process attach; the path, string and dialog lookups all depend on it.
HMODULE g_module = nullptr;
// The factories are globals that live as long as the library, and DllGetClassObject hands out
// interfaces on them instead of creating new ones.
CComSingletonClassFactory<COPApplicationRunCtrl, WebControlModuleLocks> g_controlFactory;
CComSingletonClassFactory<COPApplicationRunPropPage, WebControlModuleLocks> g_pageFactory;

const wchar_t kControlKey[] = L"CLSID\\{9D390315-94E2-4E74-A193-CCD4725EF012}";
const wchar_t kPageKey[] = L"CLSID\\{B611CE91-C60E-4FA6-93B0-A78C66AABE91}";
const wchar_t kControlProgId[] = L"OPAPPLICATIONRUN.OPApplicationRunCtrl.1";
const wchar_t kTypeLibId[] = L"{BBB16FF6-1332-42AF-9211-2400E6B7CD2C}";
const wchar_t kControlClsid[] = L"{9D390315-94E2-4E74-A193-CCD4725EF012}";

std::wstring ModulePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
  // On truncation the function returns the buffer size, so a length of 260 is refused and 259
  // characters is the longest path accepted. The empty result makes DllRegisterServer stop before
  // it writes anything.
  return length && length < MAX_PATH ? path : L"";
}

// The buffer starts zeroed, so a string that can't be loaded comes back empty.
std::wstring ModuleString(UINT id) {
  wchar_t text[256] = {};
  LoadStringW(g_module, id, text, 256);
  return text;
}

// Creates the key with any missing parents, or opens it if it exists, so registering again
// overwrites the values. A null name sets the key's default value.
bool SetString(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size is in bytes and includes the terminator: "1.0" takes (3 + 1) * 2 = 8 bytes.
  const LSTATUS set = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     DWORD((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

// Writes the CLSID branch first and then the ProgID that points back to it, so a lookup works in
// either direction. The chain stops at the first value that fails.
bool RegisterControlClass(const std::wstring& module) {
  const std::wstring cls = kControlKey;
  const std::wstring name = ModuleString(kControlTypeNameString);
  // An unsigned 32-bit number has at most 10 digits, so 16 characters leave room for the
  // terminator. The text goes under MiscStatus\1, where 1 is DVASPECT_CONTENT; the parent key
  // holds 0 for the other aspects.
  wchar_t status[16];
  wsprintfW(status, L"%lu", kControlMiscStatus);
  return SetString(cls, nullptr, name) && SetString(cls + L"\\ProgID", nullptr, kControlProgId) &&
         SetString(cls + L"\\InprocServer32", nullptr, module) &&
         SetString(cls + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
         SetString(cls + L"\\ToolboxBitmap32", nullptr, module + L", " + std::to_wstring(kToolboxBitmap)) &&
         SetString(cls + L"\\MiscStatus", nullptr, L"0") && SetString(cls + L"\\MiscStatus\\1", nullptr, status) &&
         SetString(cls + L"\\TypeLib", nullptr, kTypeLibId) && SetString(cls + L"\\Version", nullptr, L"1.0") &&
         SetString(cls + L"\\Control", nullptr, L"") && SetString(kControlProgId, nullptr, name) &&
         SetString(std::wstring(kControlProgId) + L"\\CLSID", nullptr, kControlClsid);
}

// The page gets no ProgID or type library entry; it is created by the CLSID that GetPages returns.
bool RegisterPageClass(const std::wstring& module) {
  const std::wstring cls = kPageKey;
  return SetString(cls, nullptr, ModuleString(kPageTypeNameString)) &&
         SetString(cls + L"\\InprocServer32", nullptr, module) &&
         SetString(cls + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
}

// Hosts read these categories to decide whether a page may script the control or feed it initial
// data. Any new method or persisted property has to stay harmless when an arbitrary page uses it.
HRESULT MarkSafe() {
  ICatRegister* categories = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                reinterpret_cast<void**>(&categories));
  if (FAILED(hr)) return hr;
  CATEGORYINFO info[2] = {};
  const CATID ids[2] = {CATID_SafeForScripting, CATID_SafeForInitializing};
  const wchar_t* descriptions[2] = {L"Controls that are safely scriptable",
                                    L"Controls safely initializable from persistent data"};
  for (int i = 0; i < 2; ++i) {
    info[i].catid = ids[i];
    info[i].lcid = 0x409;
    // 128 is the size of the description field; lstrcpynW cuts longer text and still terminates
    // it.
    lstrcpynW(info[i].szDescription, descriptions[i], 128);
  }
  // The categories themselves are registered before the class is listed under them, since a
  // machine may not have them yet.
  hr = categories->RegisterCategories(2, info);
  if (SUCCEEDED(hr)) hr = categories->RegisterClassImplCategories(CLSID_OPApplicationRun, 2, const_cast<CATID*>(ids));
  categories->Release();
  return hr;
}

// COM for the registration's own calls, whatever the caller set up.
class ComScope {
 public:
  ComScope() : m_hr(CoInitialize(nullptr)) {}
  ~ComScope() {
    // CoInitialize also succeeds, with S_FALSE, when the thread was already initialised, and that
    // call must be balanced too. If the thread is in another apartment mode the call fails and
    // must not be balanced, but COM is usable all the same.
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }

 private:
  HRESULT m_hr;
};

}  // namespace

// The counter lives inside the function and starts from a constant, so it is ready whenever a
// global object in another source file first asks for it.
LONG& WebControlModuleLocks() {
  static LONG locks = 0;
  return locks;
}

HMODULE WebControlModule() { return g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    // Only process attach matters here, so the notifications for each thread are switched off.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT __stdcall DllCanUnloadNow() { return WebControlModuleLocks() == 0 ? S_OK : S_FALSE; }

// The factory's QueryInterface decides whether the requested interface exists; a class id other
// than the two known ones leaves the output null.
extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid == CLSID_OPApplicationRun) return g_controlFactory.QueryInterface(riid, ppv);
  if (clsid == CLSID_OPApplicationRunPropPage) return g_pageFactory.QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// The type library goes first, then both classes, then the categories, and the error code tells
// which stage failed. The loaded library is released at once because registering it was the
// purpose of loading it.
extern "C" HRESULT __stdcall DllRegisterServer() {
  ComScope com;
  const std::wstring module = ModulePath();
  ITypeLib* library = nullptr;
  if (module.empty() || FAILED(LoadTypeLibEx(module.c_str(), REGKIND_REGISTER, &library))) return SELFREG_E_TYPELIB;
  library->Release();
  if (!RegisterControlClass(module) || !RegisterPageClass(module)) return SELFREG_E_CLASS;
  return SUCCEEDED(MarkSafe()) ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
  ComScope com;
  // If this fails, the function returns before touching the class keys.
  if (FAILED(UnRegisterTypeLib(LIBID_OPApplicationRunLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN32))) return SELFREG_E_TYPELIB;
  // The component categories stay: other controls on the machine are in them too.
  bool removed = SHDeleteKeyW(HKEY_CLASSES_ROOT, kControlKey) == ERROR_SUCCESS;
  // SHDeleteKeyW removes a key with everything below it. The ProgID's result is ignored, so a
  // missing one doesn't count as failure, and the page key is attempted even when the control key
  // could not be removed.
  SHDeleteKeyW(HKEY_CLASSES_ROOT, kControlProgId);
  removed &= SHDeleteKeyW(HKEY_CLASSES_ROOT, kPageKey) == ERROR_SUCCESS;
  return removed ? S_OK : SELFREG_E_CLASS;
}
