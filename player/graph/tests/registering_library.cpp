// A filter library that registers itself the way real ones do: through FilterMapper2 and the registry.
// It reports what its calls returned, so the capture test can tell what reached it.
#include <windows.h>
#include <dshow.h>

#include "registering_library.h"

namespace {
using namespace registering;
Results g_results;

DWORD WINAPI OtherThread(void*) {
  HKEY key = nullptr;
  LONG r = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OrvalonGraphTest\\OtherThread", 0, nullptr, 0, KEY_WRITE,
                           nullptr, &key, nullptr);
  if (r == ERROR_SUCCESS) RegCloseKey(key);
  return 0;
}
}  // namespace

extern "C" __declspec(dllexport) const Results* RegistrationResults() { return &g_results; }

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
  IUnknown* old = nullptr;
  g_results.oldMapper = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&old);
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2, (void**)&mapper))) {
    return E_FAIL;
  }
  // Version 1: an input pin whose third type has no subtype, and an output pin.
  REGPINTYPES inTypes[] = {{&MEDIATYPE_Video, &kSubA}, {&MEDIATYPE_Video, &kSubB}, {&MEDIATYPE_Video, nullptr}};
  REGPINTYPES outTypes[] = {{&MEDIATYPE_Audio, &kSubA}};
  REGFILTERPINS pins1[2] = {};
  pins1[0].nMediaTypes = 3;
  pins1[0].lpMediaType = inTypes;
  pins1[1].bOutput = TRUE;
  pins1[1].nMediaTypes = 1;
  pins1[1].lpMediaType = outTypes;
  REGFILTER2 one = {};
  one.dwVersion = 1;
  one.dwMerit = MERIT_NORMAL;
  one.cPins = 2;
  one.rgPins = pins1;
  mapper->RegisterFilter(kFilterOne, L"Filter One", nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &one);
  // Version 2: an output pin and an input pin.
  REGFILTERPINS2 pins2[2] = {};
  pins2[0].dwFlags = REG_PINFLAG_B_OUTPUT;
  pins2[0].nMediaTypes = 1;
  pins2[0].lpMediaType = outTypes;
  pins2[1].nMediaTypes = 1;
  pins2[1].lpMediaType = inTypes + 1;
  REGFILTER2 two = {};
  two.dwVersion = 2;
  two.dwMerit = MERIT_UNLIKELY;
  two.cPins2 = 2;
  two.rgPins2 = pins2;
  mapper->RegisterFilter(kFilterTwo, L"Filter Two", nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &two);
  // Released more often than it was given out: the caller's mapper survives.
  mapper->Release();
  mapper->Release();
  mapper->Release();

  HKEY key = nullptr;
  g_results.openForRead = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &key);
  g_results.readKeyReal = key && key != reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678));
  if (key) RegCloseKey(key);
  g_results.openForWrite = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_WRITE, &key);
  g_results.setValue = RegSetValueExW(key, L"Written", 0, REG_SZ, (const BYTE*)L"x", 4);
  wchar_t name[64];
  DWORD length = 64;
  g_results.enumFake = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  g_results.createKey = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OrvalonGraphTest\\Captured", 0, nullptr, 0,
                                        KEY_WRITE, nullptr, &key, nullptr);
  RegSetValueExW(key, L"Written", 0, REG_SZ, (const BYTE*)L"x", 4);
  RegCloseKey(key);
  RegSetValueExW(HKEY_CURRENT_USER, L"OrvalonGraphTestRoot", 0, REG_SZ, (const BYTE*)L"x", 4);
  HANDLE thread = CreateThread(nullptr, 0, &OtherThread, nullptr, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return S_OK;
}
