/*
 * Runs framework threads from creation through the message loop to the deletion of their objects.
 * The begin functions create the system thread suspended, set its priority and then let it go,
 * unless the caller wants it held. The entry routine binds the object to the thread through a
 * thread-local pointer and runs either a worker procedure or the virtual start, loop and exit
 * methods. The loop does idle work while the queue is empty and offers each message for
 * translation before dispatch. Code that asks for the current thread on an unbound thread gets the
 * application object.
 */
#include <afx_app.h>
#include <afx_thread.h>
#include <process.h>

namespace {
thread_local CWinThread* t_thread = nullptr;
}

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}

CWinThread::~CWinThread() {
  if (m_hThread) ::CloseHandle(m_hThread);
  // The object may be deleted by its creator on another thread, whose own t_thread must stay as it
  // is.
  if (t_thread == this) t_thread = nullptr;
}

void CWinThread::BindToCurrentThread() {
  t_thread = this;
  m_nThreadID = ::GetCurrentThreadId();
}

CWinThread* AfxGetThread() {
  return t_thread ? t_thread : AfxGetApp();
}

BOOL CWinThread::CreateThread(DWORD create_flags, UINT stack_size, LPSECURITY_ATTRIBUTES security) {
  unsigned id = 0;
  // Started suspended so that the handle and id are stored before the thread can end and delete us.
  uintptr_t h = _beginthreadex(security, stack_size, &CWinThread::Entry, this, CREATE_SUSPENDED, &id);
  if (!h) return FALSE;
  m_hThread = reinterpret_cast<HANDLE>(h);
  m_nThreadID = id;
  // Once resumed, the thread may finish and delete this object, so nothing after this line may
  // read a member.
  if (!(create_flags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
  return TRUE;
}

unsigned __stdcall CWinThread::Entry(void* self) {
  auto* thread = static_cast<CWinThread*>(self);
  thread->BindToCurrentThread();
  UINT code;
  if (thread->m_pfnThreadProc) {
    code = thread->m_pfnThreadProc(thread->m_pThreadParams);
  } else if (thread->InitInstance()) {
    code = static_cast<UINT>(thread->Run());
  } else {
    code = static_cast<UINT>(thread->ExitInstance());
  }
  // The temporary window objects belong to this thread and must go before it ends. The exit code
  // is already in a local, since the delete below may destroy the object.
  AfxDeleteTempWindowMap();
  t_thread = nullptr;
  if (thread->m_bAutoDelete) delete thread;
  return code;
}

int CWinThread::ExitInstance() {
  int code = static_cast<int>(m_msgCur.wParam);
  return code;
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) AfxDeleteTempWindowMap();
  return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // Mouse moves with no change and the caret's blink do not start new idle passes.
  static thread_local POINT last{-1, -1};
  if (msg->message == WM_MOUSEMOVE || msg->message == WM_NCMOUSEMOVE) {
    // Moves at (10,10), (10,10) and (11,10) give TRUE, FALSE and TRUE, so a resting mouse cannot
    // keep the idle passes going.
    bool same = msg->pt.x == last.x && msg->pt.y == last.y;
    last = msg->pt;
    return !same;
  }
  return msg->message != WM_PAINT && msg->message != 0x0118;
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

int CWinThread::Run() {
  bool idle = true;
  LONG idle_count = 0;
  MSG peek;
  for (;;) {
    // OnIdle receives 0, 1, 2 and so on until it returns FALSE or a message arrives. The base
    // version returns FALSE at once, and the loop then blocks in PumpMessage instead of spinning.
    while (idle && !::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idle_count++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idle_count = 0;
      }
    } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* msg) {
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), msg->message, 0, 0);
  if (!e) return FALSE;
  e->pfn(this, msg->message, msg->wParam, msg->lParam);
  return TRUE;
}

// From the target window up through its parents and owners to `stop`, each object may take the message.
BOOL CWinThread::WalkPreTranslateTree(HWND stop, MSG* msg) {
  for (HWND hwnd = msg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
    // Looking only for permanent objects avoids making a temporary one for each unattached window
    // on the way up.
    CWnd* window = CWnd::FromHandlePermanent(hwnd);
    if (window && window->PreTranslateMessage(msg)) return TRUE;
    if (hwnd == stop) break;
  }
  return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  if (!msg->hwnd) return DispatchThreadMessageEx(msg);
  CWnd* main = AfxGetMainWnd();
  if (WalkPreTranslateTree(main ? main->m_hWnd : nullptr, msg)) return TRUE;
  // A message of a window outside the main window's tree still gets the main window's translation.
  if (main && main->m_hWnd && msg->hwnd != main->m_hWnd && !::IsChild(main->m_hWnd, msg->hwnd))
    return main->PreTranslateMessage(msg);
  return FALSE;
}

BOOL AfxPreTranslateMessage(MSG* msg) {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->PreTranslateMessage(msg) : CWinThread::WalkPreTranslateTree(nullptr, msg);
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stack_size, DWORD create_flags,
                           LPSECURITY_ATTRIBUTES security) {
  auto* thread = new CWinThread(proc, param);
  if (!thread->CreateThread(create_flags | CREATE_SUSPENDED, stack_size, security)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(priority);
  if (!(create_flags & CREATE_SUSPENDED)) thread->ResumeThread();
  // With m_bAutoDelete set, a running thread may already have deleted the object. A caller that
  // needs the pointer must pass CREATE_SUSPENDED, clear m_bAutoDelete and then resume.
  return thread;
}

CWinThread* AfxBeginThread(CRuntimeClass* thread_class, int priority, UINT stack_size, DWORD create_flags,
                           LPSECURITY_ATTRIBUTES security) {
  if (!thread_class || !thread_class->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  auto* thread = static_cast<CWinThread*>(thread_class->CreateObject());
  if (!thread) return nullptr;
  if (!thread->CreateThread(create_flags | CREATE_SUSPENDED, stack_size, security)) {
    delete thread;
    return nullptr;
  }
  thread->SetThreadPriority(priority);
  if (!(create_flags & CREATE_SUSPENDED)) thread->ResumeThread();
  return thread;
}

void AfxEndThread(UINT exit_code, BOOL delete_object) {
  // Reads t_thread directly, because the fallback of AfxGetThread could hand the application
  // object to the delete below. _endthreadex does not return to Entry, so the cleanup done there
  // is repeated here.
  CWinThread* thread = t_thread;
  AfxDeleteTempWindowMap();
  t_thread = nullptr;
  if (thread && delete_object && thread->m_bAutoDelete) delete thread;
  _endthreadex(exit_code);
}
