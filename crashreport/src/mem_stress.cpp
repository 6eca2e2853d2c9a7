// Memory-stress entry points, kept for callers that expect them; they do no work.
#include <windows.h>

#include <crashreport/orvalon_report.h>

extern "C" int WINAPI AddClientDV(void*) {
  return 0;
}

extern "C" void WINAPI ValidateAllBlocks(void*) {}

extern "C" BOOL WINAPI MemStressInitializeA(LPCSTR) {
  return TRUE;
}

extern "C" BOOL WINAPI MemStressInitializeW(LPCWSTR program) {
  char narrow[261];
  narrow[0] = '\0';
  if (program && !IsBadStringPtrW(program, 260)) {
    WideCharToMultiByte(CP_ACP, 0, program, -1, narrow, sizeof narrow, nullptr, nullptr);
    narrow[sizeof narrow - 1] = '\0';
  }
  return MemStressInitializeA(narrow);
}

extern "C" BOOL WINAPI MemStressTerminate(void) {
  return TRUE;
}
