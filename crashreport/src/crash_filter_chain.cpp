// The crash-filter chain: the library's own filter sits in the system's
// unhandled-exception slot and forwards to the caller's filter, or to the
// filter that was there before when the fault lies outside the limit modules.
#include "crash_filter_chain.h"

#include <windows.h>
// windows.h first.
#include <dbghelp.h>

#include "conventions.h"
#include "fault_symbol_engine.h"
#include <crashreport/orvalon_report.h>
#include "structured_guard.h"

using namespace orvalon::report;

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER callerFilter = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
// Whether our filter occupies the system slot. The previous filter alone cannot
// tell: it is null when the slot was empty.
bool installed = false;
HMODULE* limitModules = nullptr;
UINT limitCount = 0;

void ReleaseLimitModules() {
  if (limitModules) HeapFree(GetProcessHeap(), 0, limitModules);
  limitModules = nullptr;
  limitCount = 0;
}

bool InLimitModules(DWORD moduleBase) {
  for (UINT i = 0; i < limitCount; ++i) {
    if (reinterpret_cast<DWORD>(limitModules[i]) == moduleBase) return true;
  }
  return false;
}

LONG WINAPI LibraryCrashFilter(EXCEPTION_POINTERS* pointers) {
  if (pointers && pointers->ExceptionRecord && pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
    OutputDebugStringA("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
    OutputDebugStringA("EXCEPTION_STACK_OVERFLOW occurred\n");
    OutputDebugStringA("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
  }
  if (!callerFilter) return EXCEPTION_CONTINUE_SEARCH;
  LONG result = EXCEPTION_CONTINUE_SEARCH;
  Guarded([&] {
    StartFaultSymbolEngine();
    LPTOP_LEVEL_EXCEPTION_FILTER chosen = callerFilter;
    if (limitCount != 0) {
      DWORD address = reinterpret_cast<DWORD>(pointers->ExceptionRecord->ExceptionAddress);
      DWORD moduleBase = SymGetModuleBase(FaultEngineProcess(), address);
      chosen = moduleBase && InLimitModules(moduleBase) ? callerFilter : previousFilter;
    }
    if (IsCallable(chosen)) result = chosen(pointers);
    EndFaultSymbolEngine();
  });
  return result;
}

void Uninstall() {
  SetUnhandledExceptionFilter(previousFilter);
  previousFilter = nullptr;
  installed = false;
  ReleaseLimitModules();
  callerFilter = nullptr;
}

}  // namespace

namespace orvalon::report {

void ShutdownCrashFilterChain() {
  // Put back what was there only when the slot still holds our filter; a
  // program that replaced it afterwards keeps its own.
  if (installed) {
    LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(previousFilter);
    if (current != LibraryCrashFilter) SetUnhandledExceptionFilter(current);
  }
  previousFilter = nullptr;
  installed = false;
  callerFilter = nullptr;
  ReleaseLimitModules();
}

}  // namespace orvalon::report

extern "C" BOOL WINAPI SetCrashHandlerFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  if (!filter) {
    if (installed) Uninstall();
    return TRUE;
  }
  if (!IsCallable(filter)) return FALSE;
  callerFilter = filter;
  if (!installed) {
    previousFilter = SetUnhandledExceptionFilter(LibraryCrashFilter);
    installed = true;
  }
  return TRUE;
}

extern "C" BOOL WINAPI AddCrashHandlerLimitModule(HMODULE module) {
  if (!module) return FALSE;
  auto* grown = static_cast<HMODULE*>(
      HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS | HEAP_ZERO_MEMORY, (limitCount + 1) * sizeof(HMODULE)));
  if (!grown) return FALSE;
  for (UINT i = 0; i < limitCount; ++i) grown[i] = limitModules[i];
  if (limitModules) HeapFree(GetProcessHeap(), 0, limitModules);
  grown[limitCount] = module;
  limitModules = grown;
  ++limitCount;
  return TRUE;
}

extern "C" UINT WINAPI GetLimitModuleCount(void) {
  return limitCount;
}

extern "C" int WINAPI GetLimitModulesArray(HMODULE* modules, UINT size) {
  int result = 0;
  Guarded([&] {
    if (IsBadWritePtr(modules, size * sizeof(HMODULE))) {
      result = -1;
      return;
    }
    if (size < limitCount) {
      result = -2;
      return;
    }
    for (UINT i = 0; i < limitCount; ++i) modules[i] = limitModules[i];
    result = 1;
  });
  return result;
}
