// Synchronisation objects and the scoped lock over them.
#pragma once

#include <windows.h>

#include <afx_object.h>

// Wraps Win32 events, mutexes, semaphores and critical sections behind one Lock and Unlock pair,
// so that CSingleLock can hold any of them for the length of a scope. The base class owns
// m_hObject, waits on it and closes it, while the derived constructors create the handle and the
// derived classes supply Unlock. CCriticalSection leaves the handle null and overrides Lock, so it
// cannot be given to the Win32 wait functions.
class CSyncObject : public CObject {
 public:
  CSyncObject(const CSyncObject&) = delete;
  CSyncObject& operator=(const CSyncObject&) = delete;
  ~CSyncObject() override {
    if (m_hObject) ::CloseHandle(m_hObject);
  }

  virtual BOOL Lock(DWORD timeout = INFINITE) {
    DWORD r = ::WaitForSingleObject(m_hObject, timeout);
    // An abandoned mutex counts as acquired because the wait does give this thread ownership; the
    // data it guards may have been left half changed.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  virtual BOOL Unlock() = 0;
  operator HANDLE() const { return m_hObject; }

  HANDLE m_hObject = nullptr;

 protected:
  CSyncObject() = default;
};

class CEvent : public CSyncObject {
 public:
  explicit CEvent(BOOL initially_set = FALSE, BOOL manual_reset = FALSE, LPCWSTR name = nullptr,
                  LPSECURITY_ATTRIBUTES security = nullptr) {
    m_hObject = ::CreateEventW(security, manual_reset, initially_set, name);
  }
  BOOL SetEvent() { return ::SetEvent(m_hObject); }
  BOOL ResetEvent() { return ::ResetEvent(m_hObject); }
  BOOL PulseEvent() { return ::PulseEvent(m_hObject); }
  // Leaves the event's state alone, so a CSingleLock over an event neither sets nor resets it on
  // release.
  BOOL Unlock() override { return TRUE; }
};

class CMutex : public CSyncObject {
 public:
  explicit CMutex(BOOL initially_owned = FALSE, LPCWSTR name = nullptr, LPSECURITY_ATTRIBUTES security = nullptr) {
    m_hObject = ::CreateMutexW(security, initially_owned, name);
  }
  BOOL Unlock() override { return ::ReleaseMutex(m_hObject); }
};

class CSemaphore : public CSyncObject {
 public:
  explicit CSemaphore(LONG initial = 1, LONG maximum = 1, LPCWSTR name = nullptr,
                      LPSECURITY_ATTRIBUTES security = nullptr) {
    m_hObject = ::CreateSemaphoreW(security, initial, maximum, name);
  }
  BOOL Unlock() override { return ::ReleaseSemaphore(m_hObject, 1, nullptr); }
  BOOL Unlock(LONG count, LPLONG previous = nullptr) { return ::ReleaseSemaphore(m_hObject, count, previous); }
};

// Re-entrant on the owning thread; a timeout is not supported by the system object.
class CCriticalSection : public CSyncObject {
 public:
  CCriticalSection() { ::InitializeCriticalSection(&m_sect); }
  ~CCriticalSection() override { ::DeleteCriticalSection(&m_sect); }
  BOOL Lock() {
    ::EnterCriticalSection(&m_sect);
    return TRUE;
  }
  BOOL Lock(DWORD) override { return Lock(); }
  BOOL Unlock() override {
    ::LeaveCriticalSection(&m_sect);
    return TRUE;
  }
  operator CRITICAL_SECTION*() { return &m_sect; }

  CRITICAL_SECTION m_sect;
};

class CSingleLock {
 public:
  // The object is borrowed and must outlive this lock, whose destructor may still call it.
  explicit CSingleLock(CSyncObject* object, BOOL initial_lock = FALSE) : object_(object) {
    if (initial_lock) Lock();
  }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  ~CSingleLock() { Unlock(); }

  BOOL Lock(DWORD timeout = INFINITE) {
    // A second Lock while held returns TRUE without waiting again, so a single Unlock balances
    // both.
    if (!locked_) locked_ = object_->Lock(timeout) != FALSE;
    return locked_;
  }
  BOOL Unlock() {
    // A failed release keeps locked_ set and returns FALSE, and the destructor then tries once
    // more.
    if (locked_) locked_ = !object_->Unlock();
    return !locked_;
  }
  BOOL IsLocked() const { return locked_; }

 private:
  CSyncObject* object_;
  bool locked_ = false;
};
