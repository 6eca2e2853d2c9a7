// The graph thread: a worker with its own message loop on which most opens and their closes run, so that
// the window thread stays free to paint and take commands.
#pragma once

#include <afx.h>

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
  ~CGraphThreadEx() override = default;

  BOOL InitInstance() override;
  int ExitInstance() override;
  void SetMainWindow(CPlayerMainDlg* window) { m_pMainWindow = window; }
  HANDLE ready_ = nullptr;  // signalled once the thread's queue exists

 protected:
  void OnQuit(WPARAM wParam, LPARAM lParam);
  void OnOpen(WPARAM wParam, LPARAM lParam);
  void OnClose(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  CPlayerMainDlg* m_pMainWindow = nullptr;
  bool com_initialised_ = false;
};

// Starts a graph thread at normal priority with its back pointer set; null when it cannot be started.
CGraphThreadEx* StartGraphThread(CPlayerMainDlg* window);
