// What the COM server tests share: running regsvr32 on a built library and reading back what it
// registered under HKEY_CLASSES_ROOT.
#pragma once

#include <windows.h>

#include <string>

namespace shell_testing {

// Runs a command line and waits for it; its exit code, or -1 when it could not start.
inline DWORD RunAndWait(std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return DWORD(-1);
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = DWORD(-1);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

inline DWORD Register(const wchar_t* library) {
  return RunAndWait(std::wstring(L"regsvr32 /s \"") + library + L"\"");
}

inline DWORD Unregister(const wchar_t* library) {
  return RunAndWait(std::wstring(L"regsvr32 /u /s \"") + library + L"\"");
}

// A string value (nullptr: the default value), or "<none>".
inline std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name = nullptr) {
  wchar_t value[1024] = {};
  DWORD bytes = sizeof(value) - sizeof(wchar_t);
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) return L"<none>";
  return value;
}

inline bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace shell_testing
