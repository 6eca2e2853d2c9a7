// OrvalonReport.dll: fault texts, crash-filter chain, assertions and debug
// output, module lists, import hooking and mini-dumps for the loading process.
// Texts are 8-bit (ANSI code page). Returned text pointers point into the
// library's static buffers and stay valid until the next call of the same family.
// The library takes no locks: calls from several threads at once are not supported.
#pragma once

#include <windows.h>
// windows.h first: dbghelp.h needs its types.
#include <dbghelp.h>

#if defined(ORVALON_REPORT_BUILD)
#define ORVALON_REPORT_API
#else
#define ORVALON_REPORT_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// One by-name request of HookImportedFunctionsByName. A null replacement only
// looks for the import.
typedef struct HookEntry {
  LPCSTR name;
  PROC replacement;
} HookEntry;

// Outcome of the mini-dump writer.
typedef enum MiniDumpResult {
  MINIDUMP_RESULT_WRITTEN = 0,
  MINIDUMP_RESULT_NO_DBGHELP = 1,
  MINIDUMP_RESULT_NO_DUMP_FUNCTION = 2,
  MINIDUMP_RESULT_BAD_ARGUMENT = 3,
  MINIDUMP_RESULT_FILE_FAILED = 4,
  MINIDUMP_RESULT_DUMP_FAILED = 5,
  MINIDUMP_RESULT_THREAD_FAILED = 6,
  MINIDUMP_RESULT_NOT_LOOKED_UP = 7,
} MiniDumpResult;

// Assertion option bits.
#define DIAG_ASSERT_SHOW_BOX 0x1
#define DIAG_ASSERT_DEBUG_OUTPUT 0x2
#define DIAG_ASSERT_STACK_TRACE 0x4
#define DIAG_ASSERT_EVENT_LOG 0x8

// Stack-trace option bits.
#define STACK_TRACE_PARAMETERS 0x1
#define STACK_TRACE_MODULE 0x2
#define STACK_TRACE_FUNCTION 0x4
#define STACK_TRACE_SOURCE_LINE 0x8

// Memory stress (no work is done).
ORVALON_REPORT_API int WINAPI AddClientDV(void* client);
ORVALON_REPORT_API BOOL WINAPI MemStressInitializeA(LPCSTR program);
ORVALON_REPORT_API BOOL WINAPI MemStressInitializeW(LPCWSTR program);
ORVALON_REPORT_API BOOL WINAPI MemStressTerminate(void);
ORVALON_REPORT_API void WINAPI ValidateAllBlocks(void* data);

// Crash-filter chain.
ORVALON_REPORT_API BOOL WINAPI SetCrashHandlerFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
ORVALON_REPORT_API BOOL WINAPI AddCrashHandlerLimitModule(HMODULE module);
ORVALON_REPORT_API UINT WINAPI GetLimitModuleCount(void);
ORVALON_REPORT_API int WINAPI GetLimitModulesArray(HMODULE* modules, UINT size);

// Module lists and symbol set-up.
ORVALON_REPORT_API BOOL WINAPI IsNT(void);
ORVALON_REPORT_API BOOL WINAPI GetLoadedModules(DWORD processId, UINT room, HMODULE* modules, LPDWORD realCount);
ORVALON_REPORT_API HMODULE* WINAPI AllocAndFillProcessModuleList(HANDLE heap, LPDWORD count);
ORVALON_REPORT_API DWORD WINAPI JVQGetModuleBaseName(HANDLE process, HMODULE module, LPSTR buffer, DWORD size);
ORVALON_REPORT_API DWORD WINAPI JVQGetModuleFileNameEx(DWORD processId, HANDLE process, HMODULE module, LPSTR buffer,
                                                       DWORD size);
ORVALON_REPORT_API BOOL WINAPI JVQSymInitialize(DWORD processId, HANDLE process, PSTR searchPath, BOOL invade);

// Fault texts.
ORVALON_REPORT_API LPCSTR WINAPI GetFaultReason(EXCEPTION_POINTERS* pointers);
ORVALON_REPORT_API BOOL WINAPI GetFaultReasonVB(EXCEPTION_POINTERS* pointers, LPSTR buffer, UINT size);
ORVALON_REPORT_API LPCSTR WINAPI GetRegisterString(EXCEPTION_POINTERS* pointers);
ORVALON_REPORT_API BOOL WINAPI GetRegisterStringVB(EXCEPTION_POINTERS* pointers, LPSTR buffer, UINT size);
ORVALON_REPORT_API LPCSTR WINAPI GetFirstStackTraceString(DWORD options, EXCEPTION_POINTERS* pointers);
ORVALON_REPORT_API BOOL WINAPI GetFirstStackTraceStringVB(DWORD options, EXCEPTION_POINTERS* pointers, LPSTR buffer,
                                                          UINT size);
ORVALON_REPORT_API LPCSTR WINAPI GetNextStackTraceString(DWORD options, EXCEPTION_POINTERS* pointers);
ORVALON_REPORT_API BOOL WINAPI GetNextStackTraceStringVB(DWORD options, EXCEPTION_POINTERS* pointers, LPSTR buffer,
                                                         UINT size);

// Assertions and diagnostic output.
ORVALON_REPORT_API DWORD WINAPI SetDiagAssertOptions(DWORD options);
ORVALON_REPORT_API HANDLE WINAPI SetDiagAssertFile(HANDLE file);
ORVALON_REPORT_API HANDLE WINAPI SetDiagOutputFile(HANDLE file);
ORVALON_REPORT_API BOOL WINAPI AddDiagAssertModule(HMODULE module);
ORVALON_REPORT_API BOOL WINAPI DiagAssertA(DWORD options, LPCSTR expression, LPCSTR file, UINT line);
ORVALON_REPORT_API BOOL WINAPI DiagAssertW(DWORD options, LPCWSTR expression, LPCSTR file, UINT line);
ORVALON_REPORT_API BOOL WINAPI DiagAssertVB(DWORD options, BOOL retryBox, LPCSTR text);
ORVALON_REPORT_API void __cdecl DiagOutputA(LPCSTR format, ...);
ORVALON_REPORT_API void __cdecl DiagOutputW(LPCWSTR format, ...);
ORVALON_REPORT_API void WINAPI DiagOutputVB(LPCSTR text);

// Import hooking.
ORVALON_REPORT_API BOOL WINAPI HookImportedFunctionsByName(HMODULE module, LPCSTR library, UINT count,
                                                           const HookEntry* entries, PROC* oldAddresses,
                                                           LPDWORD hookedCount);
ORVALON_REPORT_API BOOL WINAPI HookOrdinalExport(HMODULE module, LPCSTR library, DWORD ordinal, PROC replacement,
                                                 PROC* oldAddress);

// Mini-dumps of the calling process, written on a worker thread.
ORVALON_REPORT_API BOOL WINAPI IsMiniDumpFunctionAvailable(void);
ORVALON_REPORT_API MiniDumpResult WINAPI CreateCurrentProcessMiniDumpA(MINIDUMP_TYPE type, LPCSTR fileName,
                                                                       DWORD threadId, EXCEPTION_POINTERS* pointers);
ORVALON_REPORT_API MiniDumpResult WINAPI CreateCurrentProcessMiniDumpW(MINIDUMP_TYPE type, LPCWSTR fileName,
                                                                       DWORD threadId, EXCEPTION_POINTERS* pointers);

#ifdef __cplusplus
}
#endif
