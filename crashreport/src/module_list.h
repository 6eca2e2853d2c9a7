// Bindings of the process-status and tool-help functions shared by the families.
#pragma once

#include <windows.h>
// windows.h first.
#include <tlhelp32.h>

namespace orvalon::report {

struct PsapiFunctions {
  BOOL(WINAPI* enumProcessModules)(HANDLE, HMODULE*, DWORD, LPDWORD);
  DWORD(WINAPI* getModuleBaseName)(HANDLE, HMODULE, LPSTR, DWORD);
  DWORD(WINAPI* getModuleFileNameEx)(HANDLE, HMODULE, LPSTR, DWORD);
};

struct ToolHelpFunctions {
  HANDLE(WINAPI* createSnapshot)(DWORD, DWORD);
  BOOL(WINAPI* module32First)(HANDLE, tagMODULEENTRY32*);
  BOOL(WINAPI* module32Next)(HANDLE, tagMODULEENTRY32*);
};

// Null until bound; a failed binding is tried again at the next call.
const PsapiFunctions* BindPsapi();
const ToolHelpFunctions* BindToolHelp();

}  // namespace orvalon::report
