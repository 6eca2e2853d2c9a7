// The symbol engine behind the fault texts and the crash filter, keyed by a
// handle of the current process of its own.
#pragma once

#include <windows.h>
// windows.h first.
#include <dbghelp.h>

namespace orvalon::report {

HANDLE FaultEngineProcess();
// Started at most once until the crash filter ends it; a failed start counts as started.
void StartFaultSymbolEngine();
void EndFaultSymbolEngine();

// Source line of an address, backing off up to 99 bytes; the displacement
// becomes the number of bytes backed off.
bool LineWithBackoff(HANDLE process, DWORD address, IMAGEHLP_LINE* line, DWORD* displacement);

}  // namespace orvalon::report
