// The abort loop of a close that arrives while an open runs: abort every 50 ms until the open has ended,
// giving up after 5000 ms. The clock and the sleep are injected so that tests run fast.
#pragma once

#include <windows.h>

#include <functional>

class CloseClock {
 public:
  virtual ~CloseClock() = default;
  // Waits about `ms`; the window's clock keeps paints and sent messages flowing meanwhile.
  virtual void Sleep(DWORD ms) = 0;
};

constexpr DWORD kCloseAbortPeriod = 50;
constexpr DWORD kCloseAbortTimeout = 5000;

// TRUE when `loading` (the open still running) turned false; FALSE after the time-out (the open is stuck).
bool AbortUntilOpenEnds(const std::function<bool()>& loading, const std::function<void()>& abort, bool canReplace,
                        CloseClock& clock);

// Sleeps while dispatching paints and messages sent from other threads; commands stay queued, so that
// nothing re-enters the close.
class WindowThreadClock : public CloseClock {
 public:
  void Sleep(DWORD ms) override;
};
