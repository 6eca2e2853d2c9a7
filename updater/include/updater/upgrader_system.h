// What the updater does to the rest of the machine: starting programs, asking the user about files
// that are held, ending processes. Tests put their own in its place, so that none of them blocks on a
// dialog, starts a program or ends a process.
#pragma once

#include <afx.h>

#include <vector>

class CWnd;

// What the locking list shows.
enum class LockingListMode { kProcesses = 0, kFiles = 1 };

class IUpgraderSystem {
 public:
  virtual ~IUpgraderSystem() = default;
  // Starts a command line as a new detached process; its handles are not waited for.
  virtual bool StartDetached(const CString& commandLine) = 0;
  // Starts a program and waits for it to end, without a time limit.
  virtual bool RunAndWait(const CString& program) = 0;
  // Shows what keeps a file from being replaced: true for retry, false for cancel.
  virtual bool AskRetryLocked(CWnd* owner, LockingListMode mode, const std::vector<CString>& items) = 0;
  // Ends one process with exit code 1.
  virtual bool EndProcess(DWORD processId) = 0;
};

IUpgraderSystem& GetUpgraderSystem();
// Null puts the real one back.
void SetUpgraderSystem(IUpgraderSystem* system);
