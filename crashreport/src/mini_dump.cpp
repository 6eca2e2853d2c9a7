// Mini-dumps of the calling process, written by a worker thread so that the
// dumping thread's own stack is captured as it stood at the call.
#include <windows.h>
// windows.h first.
#include <dbghelp.h>

#include <crashreport/dump/thread_list_size.h>
#include <crashreport/orvalon_report.h>

namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// A dump request runs in three steps: the dump function is looked up in DBGHELP.DLL and cached
// here, a request is filled on the caller's stack, and a worker thread writes the file while the
// caller waits. The worker leaves its result and error in the request, and the caller takes both
// from there. The ANSI export widens the file name and goes through the wide one.
MiniDumpWriteDumpFn dumpFunction = nullptr;
// Remembers why the lookup failed. After a failure the dump exports return this value without
// searching again, but a direct call of IsMiniDumpFunctionAvailable does search again.
MiniDumpResult lookupStatus = MINIDUMP_RESULT_NOT_LOOKED_UP;

struct MiniDumpRequest {
  MINIDUMP_TYPE type;
  LPCWSTR fileName;
  DWORD threadId;
  EXCEPTION_POINTERS* pointers;
  MiniDumpResult result;
  DWORD lastError;
};

// The worker is only the writer: a debugger must not find it among the process's threads, holding the
// crash registers that the engine would give it.
BOOL CALLBACK LeaveOutTheWorker(PVOID, const PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
  if (!input) return TRUE;
  const DWORD worker = GetCurrentThreadId();
  // FALSE leaves a thread out of the dump, so just the worker's own id gets it.
  if (input->CallbackType == IncludeThreadCallback) return input->IncludeThread.ThreadId != worker;
  // If the worker still reaches this stage, cleared flags keep its data from being written.
  if (input->CallbackType == ThreadCallback && output && input->Thread.ThreadId == worker) {
    output->ThreadWriteFlags = 0;
  }
  return TRUE;
}

DWORD WINAPI MiniDumpWorker(void* parameter) {
  auto* request = static_cast<MiniDumpRequest*>(parameter);
  // CREATE_ALWAYS empties an existing file of that name, and share mode 0 keeps others from
  // opening it until the worker closes it.
  HANDLE file = CreateFileW(request->fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    request->result = MINIDUMP_RESULT_FILE_FAILED;
  } else {
    MINIDUMP_EXCEPTION_INFORMATION exception;
    // The thread named here is the one the caller passed in, not the worker that runs this code.
    exception.ThreadId = request->threadId;
    exception.ExceptionPointers = request->pointers;
    exception.ClientPointers = TRUE;
    MINIDUMP_CALLBACK_INFORMATION callback{LeaveOutTheWorker, nullptr};
    BOOL written = dumpFunction(GetCurrentProcess(), GetCurrentProcessId(), file, request->type,
                                request->pointers ? &exception : nullptr, nullptr, &callback);
    // The dump step's error, before the repair or closing the file can change it.
    DWORD error = GetLastError();
    if (written && !crashdump::FitThreadListSize(file)) {
      written = FALSE;
      error = ERROR_FILE_CORRUPT;
    }
    request->result = written ? MINIDUMP_RESULT_WRITTEN : MINIDUMP_RESULT_DUMP_FAILED;
    CloseHandle(file);
    SetLastError(written ? 0 : error);
  }
  // The last error belongs to a thread, so it must travel in the request to reach the caller. When
  // the file could not be opened, this is still CreateFileW's error.
  request->lastError = GetLastError();
  return request->result == MINIDUMP_RESULT_WRITTEN ? 1 : 0;
}

}  // namespace

extern "C" BOOL WINAPI IsMiniDumpFunctionAvailable(void) {
  if (dumpFunction) return TRUE;
  HMODULE dbghelp = GetModuleHandleA("DBGHELP.DLL");
  if (!dbghelp) dbghelp = LoadLibraryA("DBGHELP.DLL");
  if (!dbghelp) {
    lookupStatus = MINIDUMP_RESULT_NO_DBGHELP;
    return FALSE;
  }
  dumpFunction =
      reinterpret_cast<MiniDumpWriteDumpFn>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  // MINIDUMP_RESULT_WRITTEN stands here for a successful lookup; no dump has been written yet.
  lookupStatus = dumpFunction ? MINIDUMP_RESULT_WRITTEN : MINIDUMP_RESULT_NO_DUMP_FUNCTION;
  return dumpFunction != nullptr;
}

extern "C" MiniDumpResult WINAPI CreateCurrentProcessMiniDumpW(MINIDUMP_TYPE type, LPCWSTR fileName, DWORD threadId,
                                                               EXCEPTION_POINTERS* pointers) {
  if (IsBadStringPtrW(fileName, MAX_PATH) || (pointers && IsBadReadPtr(pointers, sizeof *pointers))) {
    return MINIDUMP_RESULT_BAD_ARGUMENT;
  }
  if (!dumpFunction) {
    if (lookupStatus == MINIDUMP_RESULT_NOT_LOOKED_UP) IsMiniDumpFunctionAvailable();
    if (!dumpFunction) return lookupStatus;
  }
  MiniDumpRequest request{type, fileName, threadId, pointers, MINIDUMP_RESULT_NOT_LOOKED_UP, 0};
  HANDLE worker = CreateThread(nullptr, 0, MiniDumpWorker, &request, 0, nullptr);
  if (!worker) {
    request.lastError = GetLastError();
    request.result = MINIDUMP_RESULT_THREAD_FAILED;
  } else {
    // The request and the exception pointers are used by the worker without copying, so this call
    // must not return before the worker ends.
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
  }
  SetLastError(request.lastError);
  return request.result;
}

extern "C" MiniDumpResult WINAPI CreateCurrentProcessMiniDumpA(MINIDUMP_TYPE type, LPCSTR fileName, DWORD threadId,
                                                               EXCEPTION_POINTERS* pointers) {
  if (IsBadStringPtrA(fileName, MAX_PATH)) return MINIDUMP_RESULT_BAD_ARGUMENT;
  int length = lstrlenA(fileName);
  // A name of 5 bytes gets 12 bytes, enough for 5 wide characters and the terminator.
  // HEAP_GENERATE_EXCEPTIONS raises an exception when memory runs out, so there is no null check.
  auto* wide =
      static_cast<LPWSTR>(HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS | HEAP_ZERO_MEMORY, 2 * length + 2));
  MiniDumpResult result = MINIDUMP_RESULT_BAD_ARGUMENT;
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, fileName, -1, wide, length + 1)) {
    result = CreateCurrentProcessMiniDumpW(type, wide, threadId, pointers);
  }
  // Saved because HeapFree may change the error that the dump left.
  DWORD error = GetLastError();
  HeapFree(GetProcessHeap(), 0, wide);
  SetLastError(error);
  return result;
}
