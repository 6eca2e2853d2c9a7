// Finds the running processes that have a file loaded as a module, so that the updater can show or
// end the ones that keep it from replacing the player's files.
#pragma once

#include <afx.h>

#include <list>
#include <map>

using ProcessTable = std::map<CString, CString>;  // "%u" of the process id -> process name

class CSimpleProcessAPI {
 public:
  CSimpleProcessAPI() = default;
  CSimpleProcessAPI(const CSimpleProcessAPI&) = delete;
  CSimpleProcessAPI& operator=(const CSimpleProcessAPI&) = delete;
  virtual ~CSimpleProcessAPI();

  // True when the process list and module lists can be read with debug rights.
  bool Init();
  bool GetProcessList(ProcessTable& table);
  // Lower-cased module paths, sorted; id 0 is this process.
  bool GetModuleList(DWORD processId, std::list<CString>& modules);
  bool FindProcessesUsingFile(const ProcessTable& table, const CString& path, ProcessTable& users);
  CString GetProcessPath(DWORD processId);

 private:
  HMODULE m_library = nullptr;
  bool m_ready = false;
};
