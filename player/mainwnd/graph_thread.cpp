// Before anything that brings windows.h in.
#include <winsock2.h>

#include <mainwnd/graph_thread.h>

#include <mainwnd/live_requests.h>
#include <mainwnd/player_main_dlg.h>

IMPLEMENT_DYNCREATE(CGraphThreadEx, CWinThread)

BEGIN_MESSAGE_MAP(CGraphThreadEx, CWinThread)
ON_THREAD_MESSAGE(kGraphThreadQuit, &CGraphThreadEx::OnQuit)
ON_THREAD_MESSAGE(kGraphThreadOpen, &CGraphThreadEx::OnOpen)
ON_THREAD_MESSAGE(kGraphThreadClose, &CGraphThreadEx::OnClose)
END_MESSAGE_MAP()

CGraphThreadEx::~CGraphThreadEx() {
  if (ready_) ::CloseHandle(ready_);
}

BOOL CGraphThreadEx::InitInstance() {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  com_initialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // The queue exists from here on, so that no request posted after the start is lost.
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  if (ready_) ::SetEvent(ready_);
  return com_initialised_;
}

int CGraphThreadEx::ExitInstance() {
  if (com_initialised_) ::CoUninitialize();
  ::WSACleanup();
  return static_cast<int>(m_msgCur.wParam);
}

void CGraphThreadEx::OnQuit(WPARAM, LPARAM lParam) {
  ::PostQuitMessage(0);
  auto* event = reinterpret_cast<HANDLE*>(lParam);
  if (event && TakeLiveRequest(event)) ::SetEvent(*event);
}

void CGraphThreadEx::OnOpen(WPARAM, LPARAM lParam) {
  auto* request = reinterpret_cast<OpenMediaData*>(lParam);
  // A pointer that this process did not queue is never touched.
  if (!TakeLiveRequest(request)) return;
  if (CPlayerMainDlg* window = m_pMainWindow) {
    window->ExecuteOpen(request);
  } else {
    delete request;
  }
}

void CGraphThreadEx::OnClose(WPARAM wParam, LPARAM lParam) {
  auto* event = reinterpret_cast<HANDLE*>(lParam);
  if (event && !TakeLiveRequest(event)) return;
  if (CPlayerMainDlg* window = m_pMainWindow) window->ExecuteClose(wParam != 0);
  if (event) ::SetEvent(*event);
}

CGraphThreadEx* StartGraphThread(CPlayerMainDlg* window) {
  auto* thread = static_cast<CGraphThreadEx*>(
      AfxBeginThread(RUNTIME_CLASS(CGraphThreadEx), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
  if (!thread) return nullptr;
  // The window owns the object and deletes it once the thread has ended; a thread given up on is left
  // running and its object kept meanwhile.
  thread->m_bAutoDelete = FALSE;
  thread->SetMainWindow(window);
  thread->ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread->ResumeThread();
  if (thread->ready_) ::WaitForSingleObject(thread->ready_, 5000);
  return thread;
}
