// Assertion reports to the Application event log. The library has no message
// table of its own: the event's only text is the report.
#include <windows.h>

#include <cstdio>

#include "conventions.h"
#include "diag_state.h"

namespace orvalon::report {
namespace {

constexpr const char kEventSource[] = "OrvalonReport";
constexpr DWORD kAssertEventId = 0xE0020040;

using RegisterEventSourceFn = HANDLE(WINAPI*)(LPCSTR, LPCSTR);
using ReportEventFn = BOOL(WINAPI*)(HANDLE, WORD, WORD, DWORD, PSID, WORD, DWORD, LPCSTR*, LPVOID);
using DeregisterEventSourceFn = BOOL(WINAPI*)(HANDLE);

// Set only once the source key is registered, so a failed registration is tried again at the next
// report. A missing ReportEventA, in contrast, is remembered for good in noReportFunction.
bool firstTimeDone = false;
bool noReportFunction = false;
bool lineEndMode = false;
RegisterEventSourceFn registerSource = nullptr;
ReportEventFn reportEvent = nullptr;
DeregisterEventSourceFn deregisterSource = nullptr;

bool RegisterSourceKey() {
  char libraryPath[MAX_PATH];
  DWORD length = GetModuleFileNameA(LibraryInstance() ? LibraryInstance() : GetModuleHandleA("OrvalonReport.DLL"),
                                    libraryPath, MAX_PATH);
  if (!length) return false;
  char keyPath[MAX_PATH];
  snprintf(keyPath, sizeof keyPath, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\%s", kEventSource);
  HKEY key = nullptr;
  // Creates the key or opens an existing one. Writing under HKEY_LOCAL_MACHINE usually needs
  // elevated rights; without them this returns false and the event is not sent.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The bits for error (1), warning (2) and information (4) events together.
  DWORD types = 7;
  bool ok = RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(libraryPath),
                           length + 1) == ERROR_SUCCESS &&
            RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types) ==
                ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

template <class Fn>
void Bind(HMODULE module, const char* name, Fn* target) {
  *target = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Returns true also when ReportEventA is missing, so the caller must look at noReportFunction
// again. ADVAPI32 stays loaded because the bound pointers are kept for later reports.
bool DoFirstTimeWork() {
  HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
  if (advapi) {
    Bind(advapi, "RegisterEventSourceA", &registerSource);
    Bind(advapi, "ReportEventA", &reportEvent);
    Bind(advapi, "DeregisterEventSource", &deregisterSource);
  }
  if (!reportEvent) {
    noReportFunction = true;
    return true;
  }
  if (!RegisterSourceKey()) return false;
  OSVERSIONINFOA version;
  ZeroMemory(&version, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  // Only Windows NT 4 gets the carriage returns.
  if (GetVersionExA(&version) && version.dwMajorVersion == 4 && version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    lineEndMode = true;
  }
  firstTimeDone = true;
  return true;
}

// The report with "\r" before every "\n", from the process heap.
char* WithCarriageReturns(const char* text) {
  // The first pass counts the line feeds to size the copy: "a\nb" needs 3 + 1 + 1 = 5 bytes. The
  // caller releases the result with HeapFree.
  int extra = 0;
  for (const char* p = text; *p; ++p) extra += *p == '\n';
  auto* copy = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, lstrlenA(text) + extra + 1));
  if (!copy) return nullptr;
  char* out = copy;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') *out++ = '\r';
    *out++ = *p;
  }
  *out = '\0';
  return copy;
}

}  // namespace

bool ReportAssertToEventLog(const char* report) {
  // A system without the report function counts as success, so callers do not see it as a failed
  // report.
  if (noReportFunction) return true;
  if (!firstTimeDone) {
    if (!DoFirstTimeWork()) return false;
    if (noReportFunction) return true;
  }
  // Only ReportEventA was checked at the first call; the other two functions are tested here,
  // before a source handle is opened that could not be closed.
  if (!registerSource || !deregisterSource) return false;
  HANDLE source = registerSource(nullptr, kEventSource);
  if (!source) return false;
  char* copy = lineEndMode ? WithCarriageReturns(report) : nullptr;
  // If the copy could not be allocated, the report goes out with its original line ends.
  LPCSTR strings[1] = {copy ? copy : report};
  BOOL reported = reportEvent(source, EVENTLOG_ERROR_TYPE, 0, kAssertEventId, nullptr, 1, 0, strings, nullptr);
  if (copy) HeapFree(GetProcessHeap(), 0, copy);
  deregisterSource(source);
  return reported != FALSE;
}

}  // namespace orvalon::report
