/*
 * Holds the assertion service's one symbol engine, started on demand for the current process, and
 * looks up source lines through it.
 */
#include "assert_symbol_engine.h"

#include "fault_symbol_engine.h"

namespace orvalon::report {

bool CSymbolEngine::Start() {
  if (process_) return true;
  SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES);
  HANDLE self = GetCurrentProcess();
  if (!SymInitialize(self, nullptr, FALSE)) return false;
  process_ = self;
  return true;
}

bool CSymbolEngine::LineWithBackoff(DWORD address, IMAGEHLP_LINE* line, DWORD* displacement) const {
  // The qualified name reaches the free function; unqualified, it would find this member.
  return orvalon::report::LineWithBackoff(process_, address, line, displacement);
}

CSymbolEngine& AssertSymbolEngine() {
  static CSymbolEngine engine;
  return engine;
}

}  // namespace orvalon::report
