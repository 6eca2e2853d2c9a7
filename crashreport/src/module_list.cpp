// Module lists of a process and the symbol-engine start that loads them where
// the engine cannot find them itself (Windows 95, 98 and Me).
#include "module_list.h"

#include <dbghelp.h>

#include "conventions.h"
#include <crashreport/orvalon_report.h>

namespace orvalon::report {
namespace {

// Module lists come from PSAPI on NT 4 and from tool-help snapshots on other systems, with both
// sets of functions looked up at run time and cached once complete. GetLoadedModules chooses
// between them and serves both the allocating list function and the symbol start. The name
// functions and the symbol start ask IsNT instead, so NT versions after 4 use PSAPI for names but
// tool help for lists. The cached version answer and function tables are shared by the callers and
// are not locked.
bool isNtKnown = false;
BOOL isNtAnswer = FALSE;

bool psapiBound = false;
PsapiFunctions psapi;
bool toolHelpBound = false;
ToolHelpFunctions toolHelp;

bool QueryVersion(OSVERSIONINFOA* info) {
  ZeroMemory(info, sizeof *info);
  // GetVersionExA rejects a structure whose size field is not set first.
  info->dwOSVersionInfoSize = sizeof *info;
  return GetVersionExA(info) != FALSE;
}

// NT 4 needs its own path because its KERNEL32 has no tool-help functions.
bool IsNt4(const OSVERSIONINFOA& info) {
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 4;
}

template <class Fn>
bool Bind(HMODULE module, const char* name, Fn* target) {
  *target = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *target != nullptr;
}

}  // namespace

const PsapiFunctions* BindPsapi() {
  if (psapiBound) return &psapi;
  HMODULE module = LoadLibraryA("PSAPI.DLL");
  if (!module) return nullptr;
  // The functions are collected in a local table and published together, so a missing export never
  // leaves the shared table half filled. The library stays loaded after success, which keeps the
  // cached pointers valid.
  PsapiFunctions bound{};
  if (!Bind(module, "EnumProcessModules", &bound.enumProcessModules) ||
      !Bind(module, "GetModuleBaseNameA", &bound.getModuleBaseName) ||
      !Bind(module, "GetModuleFileNameExA", &bound.getModuleFileNameEx)) {
    // No error code is set here; the callers in this code set ERROR_DLL_INIT_FAILED when they get
    // null.
    return nullptr;
  }
  psapi = bound;
  psapiBound = true;
  return &psapi;
}

const ToolHelpFunctions* BindToolHelp() {
  if (toolHelpBound) return &toolHelp;
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  if (!kernel) {
    SetErrorCode(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  ToolHelpFunctions bound{};
  FARPROC unused = nullptr;
  // All seven must exist even though only the module walk is used.
  if (!Bind(kernel, "CreateToolhelp32Snapshot", &bound.createSnapshot) ||
      !Bind(kernel, "Module32First", &bound.module32First) || !Bind(kernel, "Module32Next", &bound.module32Next) ||
      !Bind(kernel, "Process32First", &unused) || !Bind(kernel, "Process32Next", &unused) ||
      !Bind(kernel, "Thread32First", &unused) || !Bind(kernel, "Thread32Next", &unused)) {
    return nullptr;
  }
  toolHelp = bound;
  toolHelpBound = true;
  return &toolHelp;
}

}  // namespace orvalon::report

using namespace orvalon::report;

extern "C" BOOL WINAPI IsNT(void) {
  if (isNtKnown) return isNtAnswer;
  OSVERSIONINFOA info;
  // A failed query answers FALSE but is not cached, so the next call asks again.
  if (!QueryVersion(&info)) return FALSE;
  isNtAnswer = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  isNtKnown = true;
  return isNtAnswer;
}

namespace {

// Walks the modules of a tool-help snapshot of the process until `visit` returns false. False when
// there is no snapshot or no first module (then with the error of that call).
template <class Visit>
bool ForEachSnapshotModule(const ToolHelpFunctions& bound, DWORD processId, Visit visit) {
  HANDLE snapshot = bound.createSnapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  tagMODULEENTRY32 entry;
  ZeroMemory(&entry, sizeof entry);
  // Module32First fails unless the structure carries its own size.
  entry.dwSize = sizeof entry;
  if (!bound.module32First(snapshot, &entry)) {
    // Kept before CloseHandle, which may replace it.
    DWORD error = GetLastError();
    CloseHandle(snapshot);
    SetErrorCode(error);
    return false;
  }
  // The visitor sees the first module before the walk advances. When the list runs out,
  // Module32Next fails and leaves an error behind, which is why the callers reset it to 0 after a
  // good walk.
  while (visit(entry) && bound.module32Next(snapshot, &entry)) {
  }
  CloseHandle(snapshot);
  return true;
}

// With room 0 this only counts, and modules may be null. Otherwise the full count is stored even
// when the array is too small.
BOOL LoadedModulesByPsapi(DWORD processId, UINT room, HMODULE* modules, LPDWORD realCount) {
  const PsapiFunctions* bound = BindPsapi();
  if (!bound) {
    SetErrorCode(ERROR_DLL_INIT_FAILED);
    return FALSE;
  }
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
  if (!process) return FALSE;
  if (!IsCallable(bound->enumProcessModules)) {
    CloseHandle(process);
    SetErrorCode(ERROR_INVALID_DLL);
    return FALSE;
  }
  DWORD needed = 0;
  BOOL listed = bound->enumProcessModules(process, modules, room * sizeof(HMODULE), &needed);
  CloseHandle(process);
  *realCount = needed / sizeof(HMODULE);
  // When only counting, the call's own result is ignored and a nonzero byte count is enough.
  if ((!listed && room != 0) || needed == 0) return FALSE;
  // With 4-byte handles, 48 needed bytes give a count of 12; room for 10 then fails, and the
  // caller can read 12 from realCount.
  if (room != 0 && room < *realCount) {
    SetErrorCode(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  SetLastError(0);
  return TRUE;
}

BOOL LoadedModulesByToolHelp(DWORD processId, UINT room, HMODULE* modules, LPDWORD realCount) {
  *realCount = 0;
  const ToolHelpFunctions* bound = BindToolHelp();
  if (!bound) {
    SetErrorCode(ERROR_DLL_INIT_FAILED);
    return FALSE;
  }
  bool overflow = false;
  const bool walked = ForEachSnapshotModule(*bound, processId, [&](const tagMODULEENTRY32& entry) {
    // With room 2 and three modules, the third visit finds the count at 2 and stops the walk.
    // realCount then holds 2, not the number needed, so it cannot be used to size a larger array
    // as on the PSAPI path.
    if (room != 0 && *realCount >= room) {
      overflow = true;
      return false;
    }
    if (room != 0) modules[*realCount] = entry.hModule;
    ++*realCount;
    return true;
  });
  if (!walked) return FALSE;
  if (overflow) {
    SetErrorCode(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  SetLastError(0);
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI GetLoadedModules(DWORD processId, UINT room, HMODULE* modules, LPDWORD realCount) {
  if (IsBadWritePtr(realCount, sizeof(DWORD)) || (room != 0 && IsBadWritePtr(modules, room * sizeof(HMODULE)))) {
    SetErrorCode(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  OSVERSIONINFOA info;
  if (!QueryVersion(&info)) return FALSE;
  // The exact version decides here, not IsNT, because later NT systems have tool help.
  if (IsNt4(info)) return LoadedModulesByPsapi(processId, room, modules, realCount);
  return LoadedModulesByToolHelp(processId, room, modules, realCount);
}

// The caller owns the returned array and must free it from the same heap. Null means failure or an
// empty list.
extern "C" HMODULE* WINAPI AllocAndFillProcessModuleList(HANDLE heap, LPDWORD count) {
  if (IsBadWritePtr(count, sizeof(DWORD)) || !heap) {
    SetErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD processId = GetCurrentProcessId();
  DWORD needed = 0;
  if (!GetLoadedModules(processId, 0, nullptr, &needed) || needed == 0) return nullptr;
  auto* modules = static_cast<HMODULE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, needed * sizeof(HMODULE)));
  if (!modules) return nullptr;
  // Modules may have been loaded since the count was taken; if the list has outgrown the array,
  // this call fails and the array is freed. On success count gets the number from this second
  // call.
  if (!GetLoadedModules(processId, needed, modules, count)) {
    DWORD error = GetLastError();
    HeapFree(heap, 0, modules);
    SetLastError(error);
    return nullptr;
  }
  SetLastError(0);
  return modules;
}

extern "C" DWORD WINAPI JVQGetModuleBaseName(HANDLE process, HMODULE module, LPSTR buffer, DWORD size) {
  if (IsNT()) {
    const PsapiFunctions* bound = BindPsapi();
    if (!bound) {
      SetErrorCode(ERROR_DLL_INIT_FAILED);
      return 0;
    }
    return bound->getModuleBaseName(process, module, buffer, size);
  }
  if (IsBadWritePtr(buffer, size)) {
    SetErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[MAX_PATH];
  // This lookup works in the calling process, so the process handle plays no part outside NT.
  if (!GetModuleFileNameA(module, path, MAX_PATH)) {
    SetErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* name = path;
  // CharNextA steps over whole double-byte characters, so a second byte equal to a backslash is
  // not taken for a separator. The path C:\APP\A.DLL ends with name at A.DLL.
  for (const char* p = path; *p; p = CharNextA(p)) {
    if (*p == '\\') name = p + 1;
  }
  // Must come before the loop, where size - 1 would wrap around for 0.
  if (size == 0) return 0;
  DWORD copied = 0;
  // A buffer of 4 turns A.DLL into A.D plus the terminator and returns 3.
  while (name[copied] && copied < size - 1) {
    buffer[copied] = name[copied];
    ++copied;
  }
  buffer[copied] = '\0';
  return copied;
}

// NT uses the process handle and other systems use the process id, so a caller that runs on both
// must pass both.
extern "C" DWORD WINAPI JVQGetModuleFileNameEx(DWORD processId, HANDLE process, HMODULE module, LPSTR buffer,
                                               DWORD size) {
  if (IsNT()) {
    const PsapiFunctions* bound = BindPsapi();
    if (!bound) {
      SetErrorCode(ERROR_DLL_INIT_FAILED);
      return 0;
    }
    return bound->getModuleFileNameEx(process, module, buffer, size);
  }
  const ToolHelpFunctions* bound = BindToolHelp();
  if (!bound) {
    SetErrorCode(ERROR_DLL_INIT_FAILED);
    return 0;
  }
  DWORD result = 0;
  const bool walked = ForEachSnapshotModule(*bound, processId, [&](const tagMODULEENTRY32& entry) {
    if (entry.hModule != module) return true;
    DWORD length = lstrlenA(entry.szExePath);
    // Strictly less, because the terminator needs a place too.
    if (length < size) {
      lstrcpyA(buffer, entry.szExePath);
      result = length;
    } else if (size != 0) {
      // A path of 12 characters in a buffer of 12 is cut to 11 plus the terminator, and the result
      // is 12. A result equal to size therefore means truncation.
      lstrcpynA(buffer, entry.szExePath, size);
      result = size;
    }
    return false;
  });
  if (!walked) return 0;
  // A module that is not in the snapshot gives 0 with no error, unlike a failed walk.
  SetLastError(0);
  return result;
}

extern "C" BOOL WINAPI JVQSymInitialize(DWORD processId, HANDLE process, PSTR searchPath, BOOL invade) {
  // On NT, or when no modules are wanted, the engine does the whole job itself.
  if (IsNT() || !invade) return SymInitialize(process, searchPath, invade);
  if (!SymInitialize(process, searchPath, invade)) return FALSE;
  DWORD count = 0;
  if (!GetLoadedModules(processId, 0, nullptr, &count)) {
    SymCleanup(process);
    return FALSE;
  }
  HANDLE heap = GetProcessHeap();
  // At least one element is requested, so an empty list does not ask for a zero-byte block.
  auto* modules = static_cast<HMODULE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (count ? count : 1) * sizeof(HMODULE)));
  if (!modules || (count != 0 && !GetLoadedModules(processId, count, modules, &count))) {
    SymCleanup(process);
    if (modules) HeapFree(heap, 0, modules);
    return FALSE;
  }
  BOOL ok = TRUE;
  for (DWORD i = 0; i < count; ++i) {
    char path[MAX_PATH];
    if (!GetModuleFileNameA(modules[i], path, MAX_PATH)) {
      ok = FALSE;
      break;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD64 loaded = SymLoadModule(process, file == INVALID_HANDLE_VALUE ? nullptr : file, path, nullptr,
                                   reinterpret_cast<DWORD>(modules[i]), 0);
    // Read before CloseHandle can change it, since the test below depends on it.
    DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // A module the engine already knows fails without an error and is passed over.
    if (!loaded && error != 0) {
      ok = FALSE;
      break;
    }
  }
  // One failed module undoes the whole start, so the caller has no engine session to clean up
  // after FALSE.
  if (!ok) SymCleanup(process);
  HeapFree(heap, 0, modules);
  return ok;
}
