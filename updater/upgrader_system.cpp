/*
 * Starts and ends processes and asks about locked items behind the IUpgraderSystem interface.
 * Callers fetch the current implementation through GetUpgraderSystem, which is the built-in one
 * until SetUpgraderSystem swaps it.
 */
#include <updater/upgrader_system.h>

#include "locking_list_dlg.h"

namespace {

// On success the caller owns both handles in process and must close them.
bool CreateDetached(const CString& commandLine, PROCESS_INFORMATION& process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // CreateProcess may write into the command line.
  std::vector<wchar_t> text(commandLine.GetString(), commandLine.GetString() + commandLine.GetLength() + 1);
  return CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process) != FALSE;
}

class CSystem : public IUpgraderSystem {
 public:
  bool StartDetached(const CString& commandLine) override {
    PROCESS_INFORMATION process{};
    if (!CreateDetached(commandLine, process)) return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
  // Quotes the path itself, so pass it without quotes. It blocks the calling thread until the
  // program ends, and true says nothing about the exit code.
  bool RunAndWait(const CString& program) override {
    PROCESS_INFORMATION process{};
    if (!CreateDetached(L"\"" + program + L"\"", process)) return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
  bool AskRetryLocked(CWnd* owner, LockingListMode mode, const std::vector<CString>& items) override {
    CLockingListDlg dialog(owner, mode, items);
    return dialog.DoModal() == IDOK;
  }
  bool EndProcess(DWORD processId) override {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (!process) return false;
    // TerminateProcess only starts the ending, so the process may still exist for a moment after
    // true.
    const bool ended = TerminateProcess(process, 1) != FALSE;
    CloseHandle(process);
    return ended;
  }
};

CSystem g_system;
IUpgraderSystem* g_current = &g_system;

}  // namespace

IUpgraderSystem& GetUpgraderSystem() {
  return *g_current;
}

// Null restores the built-in object. The pointer is not owned, so a replacement must live as long
// as it is in use.
void SetUpgraderSystem(IUpgraderSystem* system) {
  g_current = system ? system : &g_system;
}
