// Threads with their own message loop and thread-message table, and plain worker threads.
#pragma once

#include <windows.h>

#include <afx_cmdtarget.h>

class CWnd;
typedef UINT(__cdecl* AFX_THREADPROC)(LPVOID);

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)

 public:
  CWinThread();
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  ~CWinThread() override;

  BOOL CreateThread(DWORD create_flags = 0, UINT stack_size = 0, LPSECURITY_ATTRIBUTES security = nullptr);
  virtual BOOL InitInstance() { return FALSE; }
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnIdle(LONG count);
  virtual int ExitInstance();
  virtual BOOL PumpMessage();
  virtual BOOL IsIdleMessage(MSG* msg);
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

  // Runs the handler of a message posted to the thread itself; TRUE when one ran.
  BOOL DispatchThreadMessageEx(MSG* msg);

  DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
  DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
  BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
  int GetThreadPriority() const { return ::GetThreadPriority(m_hThread); }
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
  }
  operator HANDLE() const { return m_hThread; }

  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  CWnd* m_pMainWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  MSG m_msgCur{};
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;

 protected:
  // The calling thread's object becomes this one (the application object uses it for the main thread).
  void BindToCurrentThread();

 private:
  static unsigned __stdcall Entry(void* self);
  static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);
  friend BOOL AfxPreTranslateMessage(MSG* msg);
};

CWinThread* AfxGetThread();
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stack_size = 0, DWORD create_flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
CWinThread* AfxBeginThread(CRuntimeClass* thread_class, int priority = THREAD_PRIORITY_NORMAL, UINT stack_size = 0,
                           DWORD create_flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
void AfxEndThread(UINT exit_code, BOOL delete_object = TRUE);
// The framework's pre-translation of a message by the current thread (windows, then the thread).
BOOL AfxPreTranslateMessage(MSG* msg);
