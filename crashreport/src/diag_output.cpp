// Formatted debug output to the debugger and to an optional file of the caller.
#include <windows.h>

#include <cstdarg>

#include "diag_state.h"
#include <crashreport/orvalon_report.h>

namespace {

// Starts nonzero, and SetDiagAssertOptions refuses zero, so at least one option bit is set at any
// time.
DWORD assertOptions = DIAG_ASSERT_SHOW_BOX | DIAG_ASSERT_DEBUG_OUTPUT;
HANDLE assertFile = INVALID_HANDLE_VALUE;
HANDLE outputFile = INVALID_HANDLE_VALUE;

char outputText[1024];
wchar_t outputTextWide[1024];

void WriteToOutputFile(const void* data, DWORD bytes) {
  if (outputFile == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(outputFile, data, bytes, &written, nullptr);
}

void OutputFormattedA(LPCSTR format, va_list args) {
  // The caller's last-error code is kept across the output calls, so a trace placed between a
  // failing call and its GetLastError does not disturb the result.
  DWORD error = GetLastError();
  // wvsprintf never writes more than 1,024 bytes, the size of the buffer.
  wvsprintfA(outputText, format, args);
  OutputDebugStringA(outputText);
  WriteToOutputFile(outputText, static_cast<DWORD>(lstrlenA(outputText)));
  SetLastError(error);
}

}  // namespace

namespace orvalon::report {
DWORD AssertOptions() {
  return assertOptions;
}
HANDLE AssertFile() {
  return assertFile;
}
HANDLE OutputFile() {
  return outputFile;
}
}  // namespace orvalon::report

extern "C" DWORD WINAPI SetDiagAssertOptions(DWORD options) {
  // Zero is rejected without a change. As the stored options are never zero, a return of 0 can
  // only mean a refusal.
  if (options == 0) return 0;
  DWORD old = assertOptions;
  assertOptions = options;
  return old;
}

extern "C" HANDLE WINAPI SetDiagAssertFile(HANDLE file) {
  HANDLE old = assertFile;
  assertFile = file;
  return old;
}

extern "C" HANDLE WINAPI SetDiagOutputFile(HANDLE file) {
  // The old handle goes back to the caller and is not closed here. Passing INVALID_HANDLE_VALUE
  // turns file output off.
  HANDLE old = outputFile;
  outputFile = file;
  return old;
}

extern "C" void __cdecl DiagOutputA(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  OutputFormattedA(format, args);
  va_end(args);
}

extern "C" void __cdecl DiagOutputW(LPCWSTR format, ...) {
  DWORD error = GetLastError();
  va_list args;
  va_start(args, format);
  wvsprintfW(outputTextWide, format, args);
  va_end(args);
  OutputDebugStringW(outputTextWide);
  // lstrlenW counts characters but WriteFile takes bytes: "abc" is written as 6 bytes, without its
  // terminator.
  WriteToOutputFile(outputTextWide, static_cast<DWORD>(lstrlenW(outputTextWide) * sizeof(wchar_t)));
  SetLastError(error);
}

extern "C" void WINAPI DiagOutputVB(LPCSTR text) {
  // The text is passed as an argument and not as the format, so a percent sign in it is printed
  // literally.
  DiagOutputA("%s", text);
}
