/*
 * Runs a worker thread that answers one request at a time. CallWorker posts a number and blocks
 * until the worker, having read it with GetRequest or CheckRequest, calls Reply. m_AccessLock
 * keeps callers in single file, so one parameter and one result field are enough.
 */
#include <dshow_base/am_thread.h>

CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() {
  Close();
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID param) {
  HRESULT hrCo = CoInitializeHelper();
  DWORD result = static_cast<CAMThread*>(param)->ThreadProc();
  if (SUCCEEDED(hrCo)) CoUninitialize();
  return result;
}

HRESULT CAMThread::CoInitializeHelper() {
  return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
  return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD param) {
  CAutoLock lock(&m_AccessLock);
  HANDLE thread = m_hThread;
  if (!thread) return DWORD(E_FAIL);
  m_dwParam = param;
  m_posted = true;
  m_EventSend.Set();
  HANDLE handles[2] = {m_EventComplete, thread};
  DWORD wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  // The reply may have come just as the thread ended, so its event is checked before giving up.
  if (wait == WAIT_OBJECT_0 || m_EventComplete.Check()) return m_dwReturnVal;
  // The worker ended without answering: do not leave the request pending.
  m_posted = false;
  m_EventSend.Reset();
  return DWORD(E_FAIL);
}

void CAMThread::Close() {
  // The swap lets only one caller wait and close the handle. Nothing here tells the worker to
  // stop, so it must have been asked before.
  HANDLE thread = static_cast<HANDLE>(InterlockedExchangePointer(&m_hThread, nullptr));
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait();
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* param) {
  if (!m_posted) return FALSE;
  if (WaitForSingleObject(m_EventSend, 0) != WAIT_OBJECT_0) return FALSE;
  if (param) *param = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD result) {
  m_dwReturnVal = result;
  m_posted = false;
  // Reset before the caller is woken, or it could erase the signal of the next request.
  m_EventSend.Reset();
  m_EventComplete.Set();
}
