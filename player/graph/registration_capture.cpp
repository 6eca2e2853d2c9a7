/*
 * Runs a filter library's own DllRegisterServer while recording what it would register, instead of
 * letting it write to the registry. CaptureDllRegistration loads the library, redirects its
 * imports to the Hook functions and calls its entry point; the library then asks for a filter
 * mapper, gets this CFilterMapper2, and its RegisterFilter calls become FilterOverride records in
 * m_captured. The hooks act only on the capturing thread and otherwise call the system functions
 * kept in g_system, which must be filled first. Outside a capture the mapper passes calls on to
 * the system's mapper, which it aggregates.
 */
#include <graph/registration_capture.h>

#include <hook/import_redirection.h>
#include <app/core/diagnostics.h>
#include <graph/outside_decoders.h>

#include "registered_pin_types.h"

#include <atomic>
#include <mutex>

namespace {

// The capture running now: its mapper and the one thread whose calls are redirected.
std::atomic<IFilterMapper2*> g_captureMapper{nullptr};
std::atomic<DWORD> g_captureThread{0};

// Both must hold: a capture is running and the call comes from its thread. No thread has the id 0
// that stands there between captures, so a call from elsewhere goes to the system.
bool Capturing() { return g_captureMapper && GetCurrentThreadId() == g_captureThread.load(); }
// The fake key is a marker and no real handle. Create and open hooks give it out, and the other
// hooks recognise it by value.
bool IsFake(HKEY key) { return key == FAKE_REGISTRY_KEY; }
// Predefined root keys have handle values that are negative as signed 32-bit numbers.
bool IsRootOrFake(HKEY key) { return IsFake(key) || static_cast<LONG>(reinterpret_cast<ULONG_PTR>(key)) < 0; }

// The system functions, resolved once.
struct System {
  decltype(&CoCreateInstance) coCreateInstance;
  decltype(&RegCloseKey) closeKey;
  decltype(&RegFlushKey) flushKey;
  decltype(&RegCreateKeyA) createKeyA;
  decltype(&RegCreateKeyW) createKeyW;
  decltype(&RegCreateKeyExA) createKeyExA;
  decltype(&RegCreateKeyExW) createKeyExW;
  decltype(&RegDeleteKeyA) deleteKeyA;
  decltype(&RegDeleteKeyW) deleteKeyW;
  decltype(&RegDeleteValueA) deleteValueA;
  decltype(&RegDeleteValueW) deleteValueW;
  decltype(&RegEnumKeyExA) enumKeyExA;
  decltype(&RegEnumKeyExW) enumKeyExW;
  decltype(&RegEnumValueA) enumValueA;
  decltype(&RegEnumValueW) enumValueW;
  decltype(&RegOpenKeyA) openKeyA;
  decltype(&RegOpenKeyW) openKeyW;
  decltype(&RegOpenKeyExA) openKeyExA;
  decltype(&RegOpenKeyExW) openKeyExW;
  decltype(&RegQueryInfoKeyA) queryInfoKeyA;
  decltype(&RegQueryInfoKeyW) queryInfoKeyW;
  decltype(&RegQueryValueA) queryValueA;
  decltype(&RegQueryValueW) queryValueW;
  decltype(&RegQueryValueExA) queryValueExA;
  decltype(&RegQueryValueExW) queryValueExW;
  decltype(&RegSetValueA) setValueA;
  decltype(&RegSetValueW) setValueW;
  decltype(&RegSetValueExA) setValueExA;
  decltype(&RegSetValueExW) setValueExW;
};
// Filled once by InstallRegistrationCaptureHooks, which the CFilterMapper2 constructor calls, so
// the pointers are in place before a capture can start.
System g_system;

// The one point where the library is led to the capturing mapper. Classes other than the two
// filter mappers are created as usual, even during a capture.
HRESULT WINAPI HookCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  if (Capturing()) {
    if (!object) return E_POINTER;
    // The older mapper class is reported as not registered, so the library cannot register through
    // it past the capture.
    if (clsid == CLSID_FilterMapper) return REGDB_E_CLASSNOTREG;
    if (clsid == CLSID_FilterMapper2) {
      if (outer) return CLASS_E_NOAGGREGATION;
      // IUnknown may be answered with the same pointer, since IFilterMapper2 derives from it.
      // Other interfaces are refused here and not passed to the system's mapper.
      if (iid != IID_IUnknown && iid != IID_IFilterMapper2) return E_NOINTERFACE;
      IFilterMapper2* mapper = g_captureMapper.load();
      // The caller will release what it receives, so it needs a reference of its own.
      mapper->AddRef();
      *object = mapper;
      return S_OK;
    }
  }
  return g_system.coCreateInstance(clsid, outer, context, iid, object);
}

// The system must not see the fake key, which it did not open. Real keys are still closed for real
// during a capture, as read-only opens give them out.
LONG WINAPI HookCloseKey(HKEY key) { return Capturing() && IsFake(key) ? ERROR_SUCCESS : g_system.closeKey(key); }
LONG WINAPI HookFlushKey(HKEY key) { return Capturing() && IsFake(key) ? ERROR_SUCCESS : g_system.flushKey(key); }

// During a capture a key is never created, whatever its parent: the caller gets the fake key and
// success, so that registration code carries on. The W and Ex forms do the same.
LONG WINAPI HookCreateKeyA(HKEY key, LPCSTR sub, PHKEY result) {
  if (Capturing()) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.createKeyA(key, sub, result);
}
LONG WINAPI HookCreateKeyW(HKEY key, LPCWSTR sub, PHKEY result) {
  if (Capturing()) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.createKeyW(key, sub, result);
}
LONG WINAPI HookCreateKeyExA(HKEY key, LPCSTR sub, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                             const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  if (Capturing()) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.createKeyExA(key, sub, reserved, cls, options, sam, const_cast<LPSECURITY_ATTRIBUTES>(security),
                               result, disposition);
}
LONG WINAPI HookCreateKeyExW(HKEY key, LPCWSTR sub, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                             const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  if (Capturing()) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.createKeyExW(key, sub, reserved, cls, options, sam, const_cast<LPSECURITY_ATTRIBUTES>(security),
                               result, disposition);
}
// Deletes are swallowed for the fake key and for the predefined roots. HKEY_LOCAL_MACHINE, for
// example, is 0x80000002, which is negative as a signed 32-bit number and so counts as a root.
// Deletes of values and the setters below follow the same rule.
LONG WINAPI HookDeleteKeyA(HKEY key, LPCSTR sub) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS : g_system.deleteKeyA(key, sub);
}
LONG WINAPI HookDeleteKeyW(HKEY key, LPCWSTR sub) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS : g_system.deleteKeyW(key, sub);
}
LONG WINAPI HookDeleteValueA(HKEY key, LPCSTR name) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS : g_system.deleteValueA(key, name);
}
LONG WINAPI HookDeleteValueW(HKEY key, LPCWSTR name) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS : g_system.deleteValueW(key, name);
}
// The fake key looks empty: index 0 already reports the end, so a loop that lists or clears
// subkeys stops at once. Real keys are enumerated by the system.
LONG WINAPI HookEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD length, LPDWORD reserved, LPSTR cls,
                           LPDWORD clsLength, PFILETIME time) {
  if (Capturing() && IsFake(key)) return ERROR_NO_MORE_ITEMS;
  return g_system.enumKeyExA(key, index, name, length, reserved, cls, clsLength, time);
}
LONG WINAPI HookEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPWSTR cls,
                           LPDWORD clsLength, PFILETIME time) {
  if (Capturing() && IsFake(key)) return ERROR_NO_MORE_ITEMS;
  return g_system.enumKeyExW(key, index, name, length, reserved, cls, clsLength, time);
}
LONG WINAPI HookEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD length, LPDWORD reserved, LPDWORD type,
                           LPBYTE data, LPDWORD dataLength) {
  if (Capturing() && IsFake(key)) return ERROR_NO_MORE_ITEMS;
  return g_system.enumValueA(key, index, name, length, reserved, type, data, dataLength);
}
LONG WINAPI HookEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD length, LPDWORD reserved, LPDWORD type,
                           LPBYTE data, LPDWORD dataLength) {
  if (Capturing() && IsFake(key)) return ERROR_NO_MORE_ITEMS;
  return g_system.enumValueW(key, index, name, length, reserved, type, data, dataLength);
}
// The old open call has no access mask to tell reading from writing, so during a capture it is
// taken as writing and gives the fake key.
LONG WINAPI HookOpenKeyA(HKEY key, LPCSTR sub, PHKEY result) {
  if (Capturing()) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.openKeyA(key, sub, result);
}
LONG WINAPI HookOpenKeyW(HKEY key, LPCWSTR sub, PHKEY result) {
  if (Capturing()) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.openKeyW(key, sub, result);
}
// Decides by the two rights that let a caller set values or create subkeys. KEY_READ, 0x20019, has
// neither bit of 0x0006, while KEY_WRITE, 0x20006, has both.
bool WantsWrite(REGSAM sam) { return (sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0; }
// An open for reading reaches the system even during a capture, so the library can still look up
// real entries; one that asks for writing gets the fake key.
LONG WINAPI HookOpenKeyExA(HKEY key, LPCSTR sub, DWORD options, REGSAM sam, PHKEY result) {
  if (Capturing() && WantsWrite(sam)) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.openKeyExA(key, sub, options, sam, result);
}
LONG WINAPI HookOpenKeyExW(HKEY key, LPCWSTR sub, DWORD options, REGSAM sam, PHKEY result) {
  if (Capturing() && WantsWrite(sam)) return *result = FAKE_REGISTRY_KEY, ERROR_SUCCESS;
  return g_system.openKeyExW(key, sub, options, sam, result);
}
// Unlike the value queries below, which succeed with nothing, asking for details of the fake key
// fails with an invalid handle.
LONG WINAPI HookQueryInfoKeyA(HKEY key, LPSTR cls, LPDWORD clsLength, LPDWORD reserved, LPDWORD subKeys,
                              LPDWORD maxSubKey, LPDWORD maxClass, LPDWORD values, LPDWORD maxValueName,
                              LPDWORD maxValue, LPDWORD security, PFILETIME time) {
  if (Capturing() && IsFake(key)) return ERROR_INVALID_HANDLE;
  return g_system.queryInfoKeyA(key, cls, clsLength, reserved, subKeys, maxSubKey, maxClass, values, maxValueName,
                                maxValue, security, time);
}
LONG WINAPI HookQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD clsLength, LPDWORD reserved, LPDWORD subKeys,
                              LPDWORD maxSubKey, LPDWORD maxClass, LPDWORD values, LPDWORD maxValueName,
                              LPDWORD maxValue, LPDWORD security, PFILETIME time) {
  if (Capturing() && IsFake(key)) return ERROR_INVALID_HANDLE;
  return g_system.queryInfoKeyW(key, cls, clsLength, reserved, subKeys, maxSubKey, maxClass, values, maxValueName,
                                maxValue, security, time);
}
// A value under the fake key reads as present but empty: success, with the length set to 0 when
// the caller gave a place for it. The three queries after this one answer alike.
LONG WINAPI HookQueryValueA(HKEY key, LPCSTR sub, LPSTR data, PLONG length) {
  if (Capturing() && IsFake(key)) return (length ? *length = 0 : 0), ERROR_SUCCESS;
  return g_system.queryValueA(key, sub, data, length);
}
LONG WINAPI HookQueryValueW(HKEY key, LPCWSTR sub, LPWSTR data, PLONG length) {
  if (Capturing() && IsFake(key)) return (length ? *length = 0 : 0), ERROR_SUCCESS;
  return g_system.queryValueW(key, sub, data, length);
}
LONG WINAPI HookQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD length) {
  if (Capturing() && IsFake(key)) return (length ? *length = 0 : 0), ERROR_SUCCESS;
  return g_system.queryValueExA(key, name, reserved, type, data, length);
}
LONG WINAPI HookQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD length) {
  if (Capturing() && IsFake(key)) return (length ? *length = 0 : 0), ERROR_SUCCESS;
  return g_system.queryValueExW(key, name, reserved, type, data, length);
}
// Writes to the fake key or straight below a predefined root report success and store nothing.
// Other keys go on to the system function.
LONG WINAPI HookSetValueA(HKEY key, LPCSTR sub, DWORD type, LPCSTR data, DWORD length) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS : g_system.setValueA(key, sub, type, data, length);
}
LONG WINAPI HookSetValueW(HKEY key, LPCWSTR sub, DWORD type, LPCWSTR data, DWORD length) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS : g_system.setValueW(key, sub, type, data, length);
}
LONG WINAPI HookSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD length) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS
                                          : g_system.setValueExA(key, name, reserved, type, data, length);
}
LONG WINAPI HookSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD length) {
  return Capturing() && IsRootOrFake(key) ? ERROR_SUCCESS
                                          : g_system.setValueExW(key, name, reserved, type, data, length);
}

// The hooks differ in signature, so they are cast through void* to the one pointer type of the
// table.
#define HOOK(name, hook) {name, reinterpret_cast<PROC>(reinterpret_cast<void*>(&hook))}
// Pairs an import name with its replacement, the A and W forms separately. A new entry also needs
// its field in System, its lookup in InstallRegistrationCaptureHooks and a hook that falls back to
// that field.
const hook::ImportReplacement kReplacements[] = {
    HOOK("CoCreateInstance", HookCoCreateInstance), HOOK("RegCloseKey", HookCloseKey),
    HOOK("RegFlushKey", HookFlushKey), HOOK("RegCreateKeyA", HookCreateKeyA),
    HOOK("RegCreateKeyW", HookCreateKeyW), HOOK("RegCreateKeyExA", HookCreateKeyExA),
    HOOK("RegCreateKeyExW", HookCreateKeyExW), HOOK("RegDeleteKeyA", HookDeleteKeyA),
    HOOK("RegDeleteKeyW", HookDeleteKeyW), HOOK("RegDeleteValueA", HookDeleteValueA),
    HOOK("RegDeleteValueW", HookDeleteValueW), HOOK("RegEnumKeyExA", HookEnumKeyExA),
    HOOK("RegEnumKeyExW", HookEnumKeyExW), HOOK("RegEnumValueA", HookEnumValueA),
    HOOK("RegEnumValueW", HookEnumValueW), HOOK("RegOpenKeyA", HookOpenKeyA),
    HOOK("RegOpenKeyW", HookOpenKeyW), HOOK("RegOpenKeyExA", HookOpenKeyExA),
    HOOK("RegOpenKeyExW", HookOpenKeyExW), HOOK("RegQueryInfoKeyA", HookQueryInfoKeyA),
    HOOK("RegQueryInfoKeyW", HookQueryInfoKeyW), HOOK("RegQueryValueA", HookQueryValueA),
    HOOK("RegQueryValueW", HookQueryValueW), HOOK("RegQueryValueExA", HookQueryValueExA),
    HOOK("RegQueryValueExW", HookQueryValueExW), HOOK("RegSetValueA", HookSetValueA),
    HOOK("RegSetValueW", HookSetValueW), HOOK("RegSetValueExA", HookSetValueExA),
    HOOK("RegSetValueExW", HookSetValueExW),
};
#undef HOOK

}  // namespace

// Later calls do nothing, and a thread that arrives during the first call waits until the pointers
// are filled.
void InstallRegistrationCaptureHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A module already in the process is used as it is; otherwise it is loaded and not freed here,
    // so that the pointers taken from it stay valid.
    HMODULE ole = GetModuleHandleW(L"ole32.dll");
    if (!ole) ole = LoadLibraryW(L"ole32.dll");
    HMODULE reg = GetModuleHandleW(L"advapi32.dll");
    if (!reg) reg = LoadLibraryW(L"advapi32.dll");
    // The target's own type gives the cast, so one helper serves all the signatures. decltype
    // yields a reference here, which has to be removed before it can be cast to.
    auto get = [](HMODULE m, const char* name, auto& out) {
      out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    };
    get(ole, "CoCreateInstance", g_system.coCreateInstance);
    get(reg, "RegCloseKey", g_system.closeKey);
    get(reg, "RegFlushKey", g_system.flushKey);
    get(reg, "RegCreateKeyA", g_system.createKeyA);
    get(reg, "RegCreateKeyW", g_system.createKeyW);
    get(reg, "RegCreateKeyExA", g_system.createKeyExA);
    get(reg, "RegCreateKeyExW", g_system.createKeyExW);
    get(reg, "RegDeleteKeyA", g_system.deleteKeyA);
    get(reg, "RegDeleteKeyW", g_system.deleteKeyW);
    get(reg, "RegDeleteValueA", g_system.deleteValueA);
    get(reg, "RegDeleteValueW", g_system.deleteValueW);
    get(reg, "RegEnumKeyExA", g_system.enumKeyExA);
    get(reg, "RegEnumKeyExW", g_system.enumKeyExW);
    get(reg, "RegEnumValueA", g_system.enumValueA);
    get(reg, "RegEnumValueW", g_system.enumValueW);
    get(reg, "RegOpenKeyA", g_system.openKeyA);
    get(reg, "RegOpenKeyW", g_system.openKeyW);
    get(reg, "RegOpenKeyExA", g_system.openKeyExA);
    get(reg, "RegOpenKeyExW", g_system.openKeyExW);
    get(reg, "RegQueryInfoKeyA", g_system.queryInfoKeyA);
    get(reg, "RegQueryInfoKeyW", g_system.queryInfoKeyW);
    get(reg, "RegQueryValueA", g_system.queryValueA);
    get(reg, "RegQueryValueW", g_system.queryValueW);
    get(reg, "RegQueryValueExA", g_system.queryValueExA);
    get(reg, "RegQueryValueExW", g_system.queryValueExW);
    get(reg, "RegSetValueA", g_system.setValueA);
    get(reg, "RegSetValueW", g_system.setValueW);
    get(reg, "RegSetValueExA", g_system.setValueExA);
    get(reg, "RegSetValueExW", g_system.setValueExW);
  });
}

CFilterMapper2::CFilterMapper2(bool refCounted, bool allowUnregister, LPUNKNOWN outer)
    : CUnknown(L"CFilterMapper2", outer), m_refCounted(refCounted), m_allowUnregister(allowUnregister) {
  // A mapper that is not counted starts with one reference standing for its owner;
  // NonDelegatingRelease keeps it from falling below that.
  if (!m_refCounted) m_cRef = 1;
  InstallRegistrationCaptureHooks();
  // The system's mapper is aggregated with this object as its outer, and COM then allows only
  // IUnknown to be asked for. If this fails, m_inner stays null and the forwarding methods return
  // E_NOTIMPL.
  CoCreateInstance(CLSID_FilterMapper2, GetOwner(), CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&m_inner));
}

CFilterMapper2::~CFilterMapper2() {
  // The records in m_captured are owned by this object and die with it.
  for (FilterOverride* record : m_captured) delete record;
  m_inner.Release();
}

STDMETHODIMP CFilterMapper2::NonDelegatingQueryInterface(REFIID iid, void** object) {
  CheckPointer(object, E_POINTER);
  // IFilterMapper2 must be answered by this object and not by the inner one, or registrations
  // would bypass RegisterFilter.
  if (iid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), object);
  // Other interfaces are offered by the inner mapper, which has already added the reference when
  // it succeeds. IUnknown is kept out, because an aggregate must show a single identity, that of
  // the outer object.
  if (iid != IID_IUnknown && m_inner && SUCCEEDED(m_inner->QueryInterface(iid, object))) return S_OK;
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP_(ULONG) CFilterMapper2::NonDelegatingRelease() {
  if (m_refCounted) return CUnknown::NonDelegatingRelease();
  // The caller owns this mapper: the count never reaches zero through COM.
  LONG count = InterlockedDecrement(&m_cRef);
  // A release at count 1 gives 0, so the count is put back to 1 and 1 is returned; the object is
  // not deleted.
  if (count < 1) {
    InterlockedExchange(&m_cRef, 1);
    count = 1;
  }
  return static_cast<ULONG>(count);
}

// Fetched anew for each forwarded call and released when the caller's smart pointer goes; null
// when there is no inner mapper or it lacks the interface.
CComPtr<IFilterMapper2> CFilterMapper2::InnerMapper() {
  CComPtr<IFilterMapper2> mapper;
  if (m_inner) m_inner->QueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  return mapper;
}

STDMETHODIMP CFilterMapper2::CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) {
  // A path in m_path marks a capture in progress. The library is told that its category was made,
  // and nothing reaches the system.
  if (!m_path.IsEmpty()) return S_OK;
  CComPtr<IFilterMapper2> inner = InnerMapper();
  return inner ? inner->CreateCategory(category, merit, description) : E_NOTIMPL;
}

STDMETHODIMP CFilterMapper2::UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
  // Besides a capture, a mapper built without allowUnregister also answers with success and leaves
  // the registration in place.
  if (!m_path.IsEmpty() || !m_allowUnregister) return S_OK;
  CComPtr<IFilterMapper2> inner = InnerMapper();
  return inner ? inner->UnregisterFilter(category, instance, filter) : E_NOTIMPL;
}

STDMETHODIMP CFilterMapper2::RegisterFilter(REFCLSID clsid, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                            LPCOLESTR instance, const REGFILTER2* filter) {
  // Without a capture this is a plain pass-through; the code below it only records.
  if (m_path.IsEmpty()) {
    CComPtr<IFilterMapper2> inner = InnerMapper();
    return inner ? inner->RegisterFilter(clsid, name, moniker, category, instance, filter) : E_NOTIMPL;
  }
  // The record describes the filter as one to be loaded from the library file at m_path, so it can
  // be used without being registered in the system.
  auto* record = new FilterOverride();
  record->type = FilterOverride::LibraryFile;
  record->path = m_path;
  record->name = name ? name : L"";
  record->clsid = clsid;
  record->iLoadType = FilterOverride::ByMerit;
  // A registration without filter data is still recorded, with merit 0 and no types.
  record->dwMerit = filter ? filter->dwMerit : 0;
  if (filter) {
    // The GUIDs come in pairs of major type and subtype. Both lists get them in the same order and
    // start out equal.
    for (const GUID& g : InputPinTypes(*filter)) {
      record->guids.AddTail(g);
      record->backup.AddTail(g);
    }
  }
  m_captured.push_back(record);
  return S_OK;
}

// Enumeration is forwarded even during a capture, as it only reads; filters recorded in m_captured
// do not appear in it.
STDMETHODIMP CFilterMapper2::EnumMatchingFilters(IEnumMoniker** monikers, DWORD flags, BOOL exactMatch, DWORD merit,
                                                 BOOL inputNeeded, DWORD inputTypes, const GUID* inputTypeList,
                                                 const REGPINMEDIUM* inputMedium, const CLSID* inputCategory,
                                                 BOOL render, BOOL outputNeeded, DWORD outputTypes,
                                                 const GUID* outputTypeList, const REGPINMEDIUM* outputMedium,
                                                 const CLSID* outputCategory) {
  CComPtr<IFilterMapper2> inner = InnerMapper();
  return inner ? inner->EnumMatchingFilters(monikers, flags, exactMatch, merit, inputNeeded, inputTypes,
                                            inputTypeList, inputMedium, inputCategory, render, outputNeeded,
                                            outputTypes, outputTypeList, outputMedium, outputCategory)
               : E_NOTIMPL;
}

// Loads the library at the given path, runs its registration under redirection and leaves the
// records in m_captured, added to those already there. Returns at once if a capture is running;
// the other failures shown to the user happen before anything is redirected.
void CFilterMapper2::CaptureDllRegistration(const CStringW& givenPath) {
  // Only one capture at a time, and never inside another.
  if (g_captureMapper.load()) return;
  // The file checked is the file loaded: a full path, never a name for the search path to resolve.
  wchar_t full[MAX_PATH];
  // The result is 0 on failure and, when the buffer is too small, the size needed. A path needing
  // 301 characters gives 301, which is not below MAX_PATH (260), so the path is left empty rather
  // than cut short.
  const DWORD length = GetFullPathNameW(givenPath, MAX_PATH, full, nullptr);
  const CStringW path = length > 0 && length < MAX_PATH ? CStringW(full) : CStringW();
  std::wstring why;
  if (!hook::IsLoadableDll(path, &why)) {
    diag::Reject(L"capture", L"%ls is not a loadable library: %ls", static_cast<LPCWSTR>(path), why.c_str());
    ShowUserNotice(L"LoadLibrary Fail");
    return;
  }
  // With a full path, this flag makes the search for the library's own dependencies begin in its
  // folder, not in the player's.
  HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    ShowUserNotice(L"LoadLibrary Fail");
    return;
  }
  using RegisterServer = HRESULT(STDAPICALLTYPE*)();
  // The library is freed on the way out when it has no such entry point, since nothing else holds
  // this load.
  auto entry = reinterpret_cast<RegisterServer>(GetProcAddress(library, "DllRegisterServer"));
  if (!entry) {
    ShowUserNotice(L"Get DllRegisterServer Fail");
    FreeLibrary(library);
    return;
  }
  {
    // Only the library's own calls, on this thread, are redirected; other threads keep the real registry.
    hook::ImportRedirection redirection(library, kReplacements, sizeof kReplacements / sizeof kReplacements[0]);
    // Capturing() turns true only once the thread is set too. Mapper, thread and path must all
    // stand before the entry point runs, as the hooks and RegisterFilter read them.
    g_captureMapper = static_cast<IFilterMapper2*>(this);
    g_captureThread = GetCurrentThreadId();
    m_path = path;
    // The result is not looked at: filters recorded before a failure are kept.
    entry();
    // From here RegisterFilter and its neighbours forward to the system's mapper again, so the
    // path must not be emptied before the entry point has returned.
    m_path.Empty();
    g_captureThread = 0;
    g_captureMapper = nullptr;
  }
  // The block above ends first, so the redirection is destroyed while the library it was made for
  // is still loaded. The records hold copies of path, name and types and do not depend on the
  // library staying in memory.
  FreeLibrary(library);
}
