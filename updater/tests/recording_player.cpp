// Stands in for the player in the upgrade tests: appends its own path and command line to the file
// that UPGRADER_TEST_RECORD names and ends; with "--stay" it keeps running (and its program file in
// use) until it is ended.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int) {
  wchar_t record[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"UPGRADER_TEST_RECORD", record, MAX_PATH)) {
    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      wchar_t line[2 * MAX_PATH + 1024] = {};
      GetModuleFileNameW(nullptr, line, MAX_PATH);
      wcscat(line, L" ");
      wcsncat(line, arguments, 1000);
      wcscat(line, L"\n");
      DWORD written = 0;
      WriteFile(file, line, DWORD(wcslen(line) * sizeof(wchar_t)), &written, nullptr);
      CloseHandle(file);
    }
  }
  if (wcsstr(arguments, L"--stay")) Sleep(INFINITE);
  return 0;
}
