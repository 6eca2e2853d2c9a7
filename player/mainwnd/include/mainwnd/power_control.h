// The machine's power and session calls of the action scheduled after playback. Tests replace them: they
// must never suspend the machine or end its session.
#pragma once

#include <windows.h>

class IPowerControl {
 public:
  virtual ~IPowerControl() = default;
  // Enables the shutdown privilege in this process's token; TRUE when it was enabled.
  virtual BOOL EnableShutdownPrivilege() = 0;
  virtual BOOL SetSystemPowerState(BOOL suspend, BOOL force) = 0;
  virtual BOOL ExitWindowsEx(UINT flags, DWORD reason) = 0;
};

IPowerControl* SystemPowerControl();

// The platform call of one scheduled-action bit (stand-by 0x8, hibernation 0x10, power-off 0x20, log-off
// 0x40), made after enabling the shutdown privilege (a refusal does not stop the call); any other bit makes
// none. TRUE when the bit has a call.
bool RunScheduledPowerAction(UINT bit, IPowerControl& power);
