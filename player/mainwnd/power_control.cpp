/*
 * Carries out a scheduled suspend, hibernate, shutdown or log-off. RunScheduledPowerAction maps
 * one action bit to one call on an IPowerControl, after asking it for the shutdown privilege.
 * SystemPowerControl supplies the implementation that passes these calls to Windows.
 */
#include <mainwnd/power_control.h>

namespace {

class SystemPower : public IPowerControl {
 public:
  BOOL EnableShutdownPrivilege() override {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return FALSE;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    BOOL enabled = FALSE;
    if (::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
      ::SetLastError(0);
      // The call succeeds also when the privilege is not held; only the last error tells.
      ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
      // ERROR_NOT_ALL_ASSIGNED would be left here when the account lacks the privilege.
      enabled = ::GetLastError() == 0;
    }
    ::CloseHandle(token);
    return enabled;
  }
  BOOL SetSystemPowerState(BOOL suspend, BOOL force) override { return ::SetSystemPowerState(suspend, force); }
  BOOL ExitWindowsEx(UINT flags, DWORD reason) override { return ::ExitWindowsEx(flags, reason); }
};

// Recorded with the shutdown as planned by the user, not as a failure.
constexpr DWORD kShutdownReason = SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED;

}  // namespace

IPowerControl* SystemPowerControl() {
  static SystemPower power;
  return &power;
}

// Takes exactly one known bit: 0x18, two actions at once, returns false and does nothing. True
// means that an action was asked for, not that Windows carried it out, since the results of the
// calls are dropped.
bool RunScheduledPowerAction(UINT bit, IPowerControl& power) {
  if (bit != 0x8 && bit != 0x10 && bit != 0x20 && bit != 0x40) return false;
  power.EnableShutdownPrivilege();
  switch (bit) {
    // TRUE as the first argument suspends to memory; FALSE, in the next case, hibernates.
    case 0x8: power.SetSystemPowerState(TRUE, TRUE); break;
    case 0x10: power.SetSystemPowerState(FALSE, TRUE); break;
    case 0x20: power.ExitWindowsEx(EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCEIFHUNG, kShutdownReason); break;
    // Only 0x40 can arrive here, because the check above turned other values away.
    default: power.ExitWindowsEx(EWX_LOGOFF | EWX_FORCEIFHUNG, kShutdownReason); break;
  }
  return true;
}
