// Conventions every family of the library shares.
#pragma once

#include <windows.h>

namespace orvalon::report {

// Failure codes go to the thread's last error at the error level.
inline void SetErrorCode(DWORD code) {
  SetLastErrorEx(code, SLE_ERROR);
}

// Whether a function pointer points at code the process may run.
template <class Fn>
bool IsCallable(Fn fn) {
  return fn && !IsBadCodePtr(reinterpret_cast<FARPROC>(reinterpret_cast<void*>(fn)));
}

HINSTANCE LibraryInstance();
void SetLibraryInstance(HINSTANCE instance);

}  // namespace orvalon::report
