// The assertion service's own symbol engine, on the current process's
// pseudo-handle, without invasion; started once and never ended.
#pragma once

#include <windows.h>
// windows.h first.
#include <dbghelp.h>

namespace orvalon::report {

class CSymbolEngine {
 public:
  virtual ~CSymbolEngine() = default;

  // True once the engine runs; a failed start is tried again next time.
  bool Start();
  HANDLE process() const { return process_; }
  bool LineWithBackoff(DWORD address, IMAGEHLP_LINE* line, DWORD* displacement) const;

 private:
  HANDLE process_ = nullptr;
};

CSymbolEngine& AssertSymbolEngine();

}  // namespace orvalon::report
