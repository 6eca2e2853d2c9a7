// The import-hooking exports: argument checks and result codes around the
// import-table functions.
#include <windows.h>

#include <crashreport/hook/import_table.h>
#include "conventions.h"
#include <crashreport/orvalon_report.h>

using namespace orvalon::importhook;
using orvalon::report::SetErrorCode;

// Both exports check their arguments, pass the request to the import-table functions and turn the
// returned HookStatus into a BOOL and a last-error value. TRUE does not by itself mean that
// something was hooked: a bad image and a library that is not imported return it too. HookEntry
// arrays are reinterpreted as NamedImportHook arrays without copying, so the two structs must keep
// the same layout.
static_assert(sizeof(HookEntry) == sizeof(NamedImportHook), "one request layout for both");

extern "C" BOOL WINAPI HookImportedFunctionsByName(HMODULE module, LPCSTR library, UINT count, const HookEntry* entries,
                                                   PROC* oldAddresses, LPDWORD hookedCount) {
  // oldAddresses and hookedCount are optional and are checked only when given. A null module is
  // not refused here, unlike in HookOrdinalExport.
  if (count == 0 || !library || IsBadReadPtr(entries, count * sizeof(HookEntry)) ||
      (oldAddresses && IsBadWritePtr(oldAddresses, count * sizeof(PROC))) ||
      (hookedCount && IsBadWritePtr(hookedCount, sizeof(DWORD)))) {
    SetErrorCode(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Outside NT the shared system area above 2 GB belongs to every process.
  if (!IsNT() && reinterpret_cast<ULONG_PTR>(module) >= 0x80000000u) {
    SetErrorCode(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  switch (HookImportsByName(module, library, reinterpret_cast<const NamedImportHook*>(entries), count, oldAddresses,
                            hookedCount)) {
    case HookStatus::kBadImage:
      SetErrorCode(ERROR_INVALID_PARAMETER);
      return TRUE;
    // The last error is not reset here, unlike in the default case, which sets it to 0.
    case HookStatus::kNotImported:
      return TRUE;
    case HookStatus::kProtectFailed:
      SetErrorCode(ERROR_INVALID_HANDLE);
      return FALSE;
    default:
      SetLastError(0);
      return TRUE;
  }
}

extern "C" BOOL WINAPI HookOrdinalExport(HMODULE module, LPCSTR library, DWORD ordinal, PROC replacement,
                                         PROC* oldAddress) {
  if (!module || IsBadStringPtrA(library, MAX_PATH) || ordinal == 0 || IsBadCodePtr(replacement) ||
      (oldAddress && IsBadWritePtr(oldAddress, sizeof(PROC)))) {
    SetErrorCode(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (HookImportByOrdinal(module, library, ordinal, replacement, oldAddress)) {
    case HookStatus::kBadImage:
      SetErrorCode(ERROR_INVALID_PARAMETER);
      return TRUE;
    case HookStatus::kNotImported:
      return TRUE;
    // FALSE with a last error of 0 tells a missing ordinal from the failures that set a code.
    case HookStatus::kOrdinalNotImported:
      SetLastError(0);
      return FALSE;
    case HookStatus::kProtectFailed:
      SetErrorCode(ERROR_INVALID_PARAMETER);
      return FALSE;
    default:
      SetLastError(0);
      return TRUE;
  }
}
