// The line rows a module's own DWARF line table holds at one address.
//
// Several rows may start at one address (a function without a prologue: its opening line, then its
// first statement); the last of them is the line of the code there. Wine's symbol engine keeps only
// the first, so a store in the first statement of such a function is reported on the function's
// opening line.
#pragma once

#include <windows.h>

namespace orvalon::report {

// The line of the last row that starts at `rowStart` (a loaded address of `module`), when the first of
// those rows has the line `firstLine` and both lie in the same source file; `firstLine` otherwise, also
// when the module has no DWARF line table or it cannot be read.
DWORD LastLineOfRowsAt(HMODULE module, DWORD rowStart, DWORD firstLine);

}  // namespace orvalon::report
