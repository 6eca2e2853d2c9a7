// The graph thread: a worker with its own message loop on which most opens and their closes run, so that
// the window thread stays free to paint and take commands.
#pragma once

#include <afx.h>

#include <atomic>

class CPlayerMainDlg;

// Thread messages of the graph thread, posted, never sent.
enum GraphThreadMessage : UINT {
  kGraphThreadQuit = WM_APP,       // lParam: address of an event handle to signal, or null
  kGraphThreadOpen = WM_APP + 1,   // lParam: an OpenMediaData* that this process queued; ownership passes
  kGraphThreadClose = WM_APP + 2,  // wParam: 1 stop, 0 close; lParam: address of an event handle, or null
};

class CGraphThreadEx : public CWinThread {
  DECLARE_DYNCREATE(CGraphThreadEx)

 public:
  CGraphThreadEx() = default;
  // Only once the thread has ended: the object is not deleted automatically.
  ~CGraphThreadEx() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  void SetMainWindow(CPlayerMainDlg* window) { m_pMainWindow = window; }
  // Signalled once the thread's queue exists. The object owns the event: the thread may set it after its
  // starter stopped waiting.
  HANDLE ready_ = nullptr;
  bool HasEnded() const { return m_hThread && ::WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0; }

 protected:
  void OnQuit(WPARAM wParam, LPARAM lParam);
  void OnOpen(WPARAM wParam, LPARAM lParam);
  void OnClose(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  std::atomic<CPlayerMainDlg*> m_pMainWindow{nullptr};
  bool com_initialised_ = false;
};

// Starts a graph thread at normal priority with its back pointer set; null when it cannot be started.
CGraphThreadEx* StartGraphThread(CPlayerMainDlg* window);
