/*
 * Repeats the abort until the open in progress ends, while the clock's sleep keeps the calling
 * thread serving sent messages and paints.
 */
#include <mainwnd/close_wait.h>

bool AbortUntilOpenEnds(const std::function<bool()>& loading, const std::function<void()>& abort, bool canReplace,
                        CloseClock& clock) {
  DWORD elapsed = 0;
  while (loading()) {
    abort();
    // When no replacement is possible the wait has no limit.
    if (elapsed > kCloseAbortTimeout && canReplace) return false;
    clock.Sleep(kCloseAbortPeriod);
    elapsed += kCloseAbortPeriod;
  }
  return true;
}

void WindowThreadClock::Sleep(DWORD ms) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    // Unsigned subtraction stays right when the tick count wraps.
    const DWORD spent = ::GetTickCount() - start;
    if (spent >= ms) return;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_SENDMESSAGE | QS_PAINT);
    MSG msg;
    // Peeking runs the sent messages; paints are the only posted kind taken.
    while (::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
}
