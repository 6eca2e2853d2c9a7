#include "crash_report.h"
#include <app/crash/exception_handler.h>

namespace {

// The list is only ever appended to, and only by the dump callback on the reporting thread; its records
// are never freed because the process is ending.
DumpModuleEntry g_module_head;
DumpModuleEntry* g_module_cursor = &g_module_head;

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

}  // namespace

BOOL CALLBACK CCrashReport::ModuleCallback(PVOID, const PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT) {
  if (!input || input->CallbackType != ::ModuleCallback) return TRUE;
  auto* entry = new DumpModuleEntry;
  entry->module = input->Module;
  if (input->Module.FullPath) entry->path = input->Module.FullPath;
  entry->module.FullPath = const_cast<PWCHAR>(entry->path.c_str());
  g_module_cursor->next = entry;
  g_module_cursor = entry;
  return TRUE;
}

const DumpModuleEntry* CCrashReport::GetFirstDumpModule() {
  return g_module_head.next;
}

BOOL CCrashReport::WriteMiniDump(EXCEPTION_POINTERS* pointers) {
  HMODULE dbghelp = ::LoadLibraryW(L"dbghelp.dll");
  if (!dbghelp) return FALSE;
  auto write_dump = reinterpret_cast<MiniDumpWriteDumpFunction>(
      reinterpret_cast<void*>(::GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  BOOL written = FALSE;
  if (write_dump) {
    HANDLE file = ::CreateFileW(L"OrvalonPlayerDMP.dmp", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION exception{};
      exception.ThreadId = CExceptionHandler::GetFaultingThreadId();
      exception.ExceptionPointers = pointers;
      exception.ClientPointers = FALSE;
      MINIDUMP_CALLBACK_INFORMATION callback{};
      callback.CallbackRoutine = &CCrashReport::ModuleCallback;
      callback.CallbackParam = nullptr;
      written = write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal,
                           pointers ? &exception : nullptr, nullptr, &callback) != FALSE;
      ::CloseHandle(file);
    }
  }
  ::FreeLibrary(dbghelp);
  return written;
}
