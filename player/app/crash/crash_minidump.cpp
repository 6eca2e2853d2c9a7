#include "crash_report.h"
#include <app/crash/exception_handler.h>
#include <crashreport/dump/thread_list_size.h>

#include <unordered_set>

namespace {

// The list is only ever appended to, and only by the dump callback on the reporting thread; its records
// are never freed because the process is ending.
DumpModuleEntry g_module_head;
DumpModuleEntry* g_module_cursor = &g_module_head;

constexpr wchar_t kDumpName[] = L"OrvalonPlayerDMP.dmp";

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Reads `bytes` at `offset` of the file; false when the file is shorter.
bool ReadAt(HANDLE file, DWORD offset, void* buffer, DWORD bytes) {
  DWORD read = 0;
  return ::SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ::ReadFile(file, buffer, bytes, &read, nullptr) && read == bytes;
}

// The base addresses in the module list of a written dump. The engine offers more modules to the
// callback than it writes (under Wine also the host's own libraries): only the written ones belong in
// the report. False when the dump cannot be read back.
bool DumpedModuleBases(std::unordered_set<ULONG64>& bases) {
  constexpr DWORD kDumpSignature = 0x504D444D;  // "MDMP"
  constexpr DWORD kModuleListStream = 4;
  constexpr DWORD kModuleRecordBytes = 108;
  // More streams or modules than any real dump holds mean a damaged file.
  constexpr DWORD kMaxStreams = 64;
  constexpr DWORD kMaxModules = 4096;
  HANDLE file = ::CreateFileW(kDumpName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  DWORD header[4] = {};
  if (ReadAt(file, 0, header, sizeof(header)) && header[0] == kDumpSignature && header[2] <= kMaxStreams) {
    for (DWORD i = 0; i < header[2] && !found; ++i) {
      MINIDUMP_DIRECTORY entry{};
      if (!ReadAt(file, header[3] + i * sizeof(entry), &entry, sizeof(entry))) break;
      if (entry.StreamType != kModuleListStream) continue;
      DWORD count = 0;
      if (!ReadAt(file, entry.Location.Rva, &count, sizeof(count)) || count > kMaxModules) break;
      found = true;
      for (DWORD m = 0; m < count && found; ++m) {
        ULONG64 base = 0;
        found = ReadAt(file, entry.Location.Rva + 4 + m * kModuleRecordBytes, &base, sizeof(base));
        bases.insert(base);
      }
    }
  }
  ::CloseHandle(file);
  return found;
}

// Drops the records after `first_new` whose modules the dump left out.
void KeepOnlyDumpedModules(DumpModuleEntry* first_new) {
  std::unordered_set<ULONG64> bases;
  if (!DumpedModuleBases(bases)) return;
  DumpModuleEntry* kept = first_new;
  for (DumpModuleEntry* entry = first_new->next; entry;) {
    DumpModuleEntry* next = entry->next;
    if (bases.count(entry->module.BaseOfImage)) {
      kept->next = entry;
      kept = entry;
    } else {
      delete entry;
    }
    entry = next;
  }
  kept->next = nullptr;
  g_module_cursor = kept;
}

}  // namespace

BOOL CALLBACK CCrashReport::ModuleCallback(PVOID, const PMINIDUMP_CALLBACK_INPUT input,
                                           PMINIDUMP_CALLBACK_OUTPUT output) {
  if (!input) return TRUE;
  // A helper that writes the dump for the faulting thread (after a stack overflow) is not part of the
  // crash; the engine would give it the crash registers.
  const DWORD helper = ::GetCurrentThreadId();
  if (helper != CExceptionHandler::GetFaultingThreadId()) {
    if (input->CallbackType == IncludeThreadCallback) return input->IncludeThread.ThreadId != helper;
    if (input->CallbackType == ThreadCallback && output && input->Thread.ThreadId == helper)
      output->ThreadWriteFlags = 0;
  }
  if (input->CallbackType != ::ModuleCallback) return TRUE;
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
    HANDLE file = ::CreateFileW(kDumpName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      MINIDUMP_EXCEPTION_INFORMATION exception{};
      exception.ThreadId = CExceptionHandler::GetFaultingThreadId();
      exception.ExceptionPointers = pointers;
      exception.ClientPointers = FALSE;
      MINIDUMP_CALLBACK_INFORMATION callback{};
      callback.CallbackRoutine = &CCrashReport::ModuleCallback;
      callback.CallbackParam = nullptr;
      DumpModuleEntry* last_before = g_module_cursor;
      written = write_dump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal,
                           pointers ? &exception : nullptr, nullptr, &callback) != FALSE &&
                crashdump::FitThreadListSize(file);
      ::CloseHandle(file);
      if (written) KeepOnlyDumpedModules(last_before);
    }
  }
  ::FreeLibrary(dbghelp);
  return written;
}
