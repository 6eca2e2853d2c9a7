// The player's unhandled-exception filter and the crash-handler interface it calls.
#pragma once

#include <afx.h>

// What the exception filter calls on a crash; the main window is the only implementation in the player.
class IExceptionHandler {
 public:
  virtual ~IExceptionHandler() = default;
  // The fault reason and register dump joined into one text, and the pointers of the exception.
  virtual void HandleException(CString text, EXCEPTION_POINTERS* pointers) = 0;
};

// Building one installs the process-wide filter (and silences the system's error box); destroying it
// leaves the filter in place, since the process may still crash on its way out.
class CExceptionHandler {
 public:
  CExceptionHandler();
  virtual ~CExceptionHandler();

  static LONG WINAPI ExceptionFilter(EXCEPTION_POINTERS* pointers);

  // The one handler the filter calls; until one is registered the filter leaves the exception to the
  // system's default handling.
  static void RegisterHandler(IExceptionHandler* handler);
  static IExceptionHandler* GetRegisteredHandler();

  // The thread whose exception is being handled, or the current thread outside a crash. The dump
  // names it, also when the handling runs on a helper thread after a stack overflow.
  static DWORD GetFaultingThreadId();
};
