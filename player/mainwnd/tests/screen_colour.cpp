/*
 * Starts the colour reader as a child process with the window's centre point as its two arguments,
 * and returns the child's exit code as the colour.
 */
#include "screen_colour.h"

#include <string>

COLORREF ScreenColourAtCentreOf(HWND window) {
  RECT r;
  if (!::GetWindowRect(window, &r)) return CLR_INVALID;
  std::wstring command = L"\"" ORVALON_SCREEN_COLOUR_READER L"\" " + std::to_wstring((r.left + r.right) / 2) + L" " +
                         std::to_wstring((r.top + r.bottom) / 2);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(ORVALON_SCREEN_COLOUR_READER, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
    return CLR_INVALID;
  DWORD colour = CLR_INVALID;
  // The exit code is the colour only once the child has ended; one that outlasts 30 seconds is
  // ended here.
  if (::WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0 || !::GetExitCodeProcess(pi.hProcess, &colour)) {
    ::TerminateProcess(pi.hProcess, CLR_INVALID);
    colour = CLR_INVALID;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return colour;
}
