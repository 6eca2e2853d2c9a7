// The player's crash reports: a mini-dump and an XML report, written into the current folder.
#pragma once

#include <afx.h>
// windows.h first: dbghelp.h needs its types.
#include <dbghelp.h>

#include <string>

// One module as the dump engine reported it while the mini-dump was written.
struct DumpModuleEntry {
  // The engine's record, with FullPath pointing at `path` below.
  MINIDUMP_MODULE_CALLBACK module{};
  std::wstring path;
  DumpModuleEntry* next = nullptr;
};

// Stateless: every operation works on its arguments and on the process-wide module list. The dump must
// be written before the XML report, whose module list the dump fills.
class CCrashReport {
 public:
  CCrashReport() = default;

  // TRUE when "OrvalonPlayerDMP.dmp" was written.
  BOOL WriteMiniDump(EXCEPTION_POINTERS* pointers);
  // The name of the saved report, or an empty text. Without pointers the exception element is left out.
  CString WriteXmlReport(EXCEPTION_POINTERS* pointers);

  // Records each module the engine reports and leaves the writing thread out of the dump.
  static BOOL CALLBACK ModuleCallback(PVOID parameter, const PMINIDUMP_CALLBACK_INPUT input,
                                      PMINIDUMP_CALLBACK_OUTPUT output);
  // The program file's name without folder and without anything from its first ".".
  static CString GetExecutableBaseName();
  // The modules of the dumps written so far, in report order; null when there are none.
  static const DumpModuleEntry* GetFirstDumpModule();
};
