// Critical sections and events.
#pragma once

#include <dshow_base/com_platform.h>

// Wraps Win32 critical sections and events so that locking follows scope and waiting gives a plain
// yes or no. A CAutoLock enters its CCritSec when built and leaves it when destroyed, on early
// returns too, so the section must outlive it. A thread may enter a section it already holds.
class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&m_cs); }
  ~CCritSec() { DeleteCriticalSection(&m_cs); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { EnterCriticalSection(&m_cs); }
  void Unlock() { LeaveCriticalSection(&m_cs); }
  // True when the calling thread holds the section.
  BOOL IsOwnedByCurrentThread() const {
    // OwningThread holds the owner's thread id rather than a real handle, hence the casts.
    return m_cs.OwningThread == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
  }

 private:
  CRITICAL_SECTION m_cs;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : m_pLock(lock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};

class CAMEvent {
 public:
  explicit CAMEvent(BOOL manualReset = FALSE, HRESULT* phr = nullptr);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;
  operator HANDLE() const { return m_hEvent; }
  void Set() { SetEvent(m_hEvent); }
  void Reset() { ResetEvent(m_hEvent); }
  // A timeout and a failed wait both give FALSE.
  BOOL Wait(DWORD timeout = INFINITE) { return WaitForSingleObject(m_hEvent, timeout) == WAIT_OBJECT_0; }
  // Signalled now? (consumes the signal of an auto-reset event)
  BOOL Check() { return Wait(0); }

 protected:
  HANDLE m_hEvent;
};
