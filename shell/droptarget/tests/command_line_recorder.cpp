// Stands in for the player: writes the command line it was started with (UTF-16) to the file named by
// ORVALON_RECORD_TO, so a test sees exactly what a drop started.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t target[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"ORVALON_RECORD_TO", target, MAX_PATH)) return 1;
  const wchar_t* line = GetCommandLineW();
  wchar_t partial[MAX_PATH + 8];
  wsprintfW(partial, L"%s.part", target);
  HANDLE file = CreateFileW(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  WriteFile(file, line, DWORD(lstrlenW(line) * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  // Renamed once complete, so the test never reads half a line.
  return MoveFileExW(partial, target, MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
