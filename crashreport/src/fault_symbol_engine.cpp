#include "fault_symbol_engine.h"

#include "dwarf_line_rows.h"

#include <crashreport/orvalon_report.h>

namespace orvalon::report {
namespace {
bool faultEngineStarted = false;
}

HANDLE FaultEngineProcess() {
  // A real handle of our own process: the engine needs one to find the
  // process's modules, and a value apart from the pseudo-handle keeps this
  // engine separate from the assertion service's.
  static HANDLE process = nullptr;
  if (!process && !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &process, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS)) {
    process = nullptr;
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentProcessId()));
  }
  return process;
}

void StartFaultSymbolEngine() {
  if (faultEngineStarted) return;
  SymSetOptions(SymGetOptions() | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
  JVQSymInitialize(GetCurrentProcessId(), FaultEngineProcess(), nullptr, TRUE);
  faultEngineStarted = true;
}

void EndFaultSymbolEngine() {
  SymCleanup(FaultEngineProcess());
  faultEngineStarted = false;
}

bool LineWithBackoff(HANDLE process, DWORD address, IMAGEHLP_LINE* line, DWORD* displacement) {
  for (DWORD back = 0; back < 100; ++back) {
    DWORD reported = 0;
    ZeroMemory(line, sizeof *line);
    line->SizeOfStruct = sizeof *line;
    if (SymGetLineFromAddr(process, address - back, &reported, line)) {
      *displacement = back;
      auto module = reinterpret_cast<HMODULE>(SymGetModuleBase(process, line->Address));
      line->LineNumber = LastLineOfRowsAt(module, line->Address, line->LineNumber);
      return true;
    }
  }
  return false;
}

}  // namespace orvalon::report
