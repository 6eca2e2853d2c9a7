// A worker thread with a one-slot command channel: the caller posts a
// request and blocks until the worker replies to it.
#pragma once

#include <atomic>

#include <dshow_base/sync.h>

class CAMThread {
 public:
  explicit CAMThread(HRESULT* phr = nullptr);
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the thread; FALSE when it already runs or cannot be created.
  BOOL Create();
  // Posts a request and waits for the reply. E_FAIL when there is no thread or
  // the thread ended without replying.
  DWORD CallWorker(DWORD param);
  // Waits for the thread to end and closes its handle.
  void Close();
  BOOL ThreadExists() const { return m_hThread != nullptr; }

  // Worker side: wait for a request / test for one without waiting (the
  // request stays pending until Reply).
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* param);
  void Reply(DWORD result);
  DWORD GetRequestParam() const { return m_dwParam; }
  HANDLE GetRequestHandle() const { return m_EventSend; }

  static HRESULT CoInitializeHelper();

 protected:
  virtual DWORD ThreadProc() = 0;

 public:
  CAMEvent m_EventSend;      // manual reset: pending while set, cleared by Reply
  CAMEvent m_EventComplete;  // the reply is there
  DWORD m_dwParam = 0;
  DWORD m_dwReturnVal = 0;
  HANDLE m_hThread = nullptr;
  CCritSec m_AccessLock;  // one caller at a time
  CCritSec m_WorkerLock;  // held by the thread that starts or stops the worker

 private:
  // Set before the request's event and cleared before it is reset: a worker polling between samples
  // learns that nothing is pending without a wait on the event, which under Wine is a server round trip.
  std::atomic<bool> m_posted{false};
  static DWORD WINAPI InitialThreadProc(LPVOID param);
};
