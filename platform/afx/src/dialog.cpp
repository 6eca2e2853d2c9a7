/*
 * Creates dialogs from templates, runs them modeless or modal, and passes unhandled commands on.
 * Create, CreateIndirect and DoModal all reach CreateFromMemory, and the start-up message arrives
 * at OnInitDialog through AfxDlgProc. DoModal also makes a modeless window, then disables the
 * owner and runs its own message loop. That loop and EndDialog share modal_, continue_modal_ and
 * modal_result_.
 */
#include <afx_app.h>
#include <afx_menu.h>
#include <afx_wnd.h>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

// The dialog procedure only starts the dialog; every other message goes through the message table.
INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  // This lookup works only if the object is already attached to the handle when WM_INITDIALOG
  // arrives.
  CDialog* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd));
  return dialog ? dialog->OnInitDialog() : TRUE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // The dialog stays open when a field fails validation.
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(template_id)), m_nIDHelp(template_id), m_pParentWnd(parent) {}

CDialog::CDialog(LPCWSTR template_name, CWnd* parent) : m_lpszTemplateName(template_name), m_pParentWnd(parent) {}

HWND CDialog::CreateFromMemory(LPCDLGTEMPLATEW dialog_template, HWND parent, HINSTANCE module) {
  // The hook has to be in place before the call, because WM_INITDIALOG is sent while
  // CreateDialogIndirectParamW is still running.
  AfxHookWindowCreate(this);
  HWND hwnd = ::CreateDialogIndirectParamW(module, dialog_template, parent, &AfxDlgProc, 0);
  AfxUnhookWindowCreate();
  // Creation can fail after the object was attached; m_hWnd would then name a window that no
  // longer exists.
  if (!hwnd && m_hWnd) Detach();
  return hwnd;
}

HWND CDialog::CreateFromTemplate(LPCWSTR name, HWND parent) {
  if (!name) return nullptr;
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC found = ::FindResourceW(module, name, MAKEINTRESOURCEW(5));
  HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
  auto* dialog_template = loaded ? static_cast<LPCDLGTEMPLATEW>(::LockResource(loaded)) : nullptr;
  if (!dialog_template) return nullptr;
  return CreateFromMemory(dialog_template, parent, module);
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  return Create(MAKEINTRESOURCEW(template_id), parent);
}

BOOL CDialog::Create(LPCWSTR template_name, CWnd* parent) {
  if (m_hWnd) return FALSE;
  m_lpszTemplateName = template_name;
  if (IS_INTRESOURCE(template_name)) m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(template_name));
  m_pParentWnd = parent;
  // Set before creation, because OnInitDialog may already call EndDialog, which chooses its way of
  // closing by this flag.
  modal_ = false;
  return CreateFromTemplate(template_name, parent ? parent->m_hWnd : nullptr) != nullptr;
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATEW dialog_template, CWnd* parent) {
  if (m_hWnd) return FALSE;
  m_pParentWnd = parent;
  modal_ = false;
  return CreateFromMemory(dialog_template, parent ? parent->m_hWnd : nullptr, AfxGetResourceHandle()) != nullptr;
}

INT_PTR CDialog::DoModal() {
  if (m_hWnd) return -1;
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  if (!parent) {
    CWnd* main = AfxGetMainWnd();
    // A disabled main window is passed over as owner.
    if (main && main->m_hWnd && ::IsWindowEnabled(main->m_hWnd)) parent = main->m_hWnd;
  }
  // Disabling a child window would leave the rest of its frame open to input, so the top-level
  // window is taken.
  if (parent) parent = CWnd::FromHandle(parent)->GetTopLevelParent()->m_hWnd;
  // Only a window that this call disabled is enabled again, so a nested dialog does not wake an
  // owner that an outer one has disabled.
  bool parent_enabled = parent && ::IsWindowEnabled(parent);
  if (parent_enabled) ::EnableWindow(parent, FALSE);

  modal_ = true;
  // These are set before creation so that an EndDialog call from OnInitDialog counts: the loop is
  // then skipped and its result is returned.
  continue_modal_ = true;
  modal_result_ = -1;
  HWND hwnd = CreateFromTemplate(m_lpszTemplateName, parent);
  if (hwnd && continue_modal_) RunModalLoop();

  // The owner is enabled before the dialog goes away; otherwise the system could not activate it
  // and might bring another program's window forward.
  if (parent_enabled) ::EnableWindow(parent, TRUE);
  if (m_hWnd) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (parent && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(parent);
    DestroyWindow();
  }
  modal_ = false;
  return hwnd ? modal_result_ : -1;
}

int CDialog::RunModalLoop() {
  bool shown = (GetStyle() & WS_VISIBLE) != 0;
  MSG msg;
  while (continue_modal_) {
    // PM_NOREMOVE leaves the message in the queue for GetMessageW below.
    if (!shown && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // The dialog appears once its start-up messages are through, as a system modal dialog does.
      ShowWindow(SW_SHOWNORMAL);
      UpdateWindow();
      shown = true;
    }
    if (!::GetMessageW(&msg, nullptr, 0, 0)) {
      // Quitting ends the dialog; the loop outside must see the quit message too.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      modal_result_ = -1;
      break;
    }
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // A handler may have destroyed the window without EndDialog; waiting on would block with no
    // dialog to end.
    if (!m_hWnd) break;
  }
  return modal_result_;
}

void CDialog::EndDialog(int result) {
  if (modal_) {
    modal_result_ = result;
    continue_modal_ = false;
    // GetMessageW may be blocked on an empty queue; the WM_NULL wakes the loop so that it sees the
    // cleared flag.
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
  } else if (m_hWnd) {
    ::EndDialog(m_hWnd, result);
  }
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Only keys meant for the dialog or its children go to IsDialogMessageW, which gives Tab, Enter
  // and Escape their dialog meaning.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd)))
    return ::IsDialogMessageW(m_hWnd, msg);
  return FALSE;
}

// Commands the dialog does not handle go on to its owner and to the application.
BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if ((nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI) || nID >= 0xF000) return FALSE;
  HWND owner = m_hWnd ? ::GetWindow(m_hWnd, GW_OWNER) : nullptr;
  if (CWnd* target = CWnd::FromHandlePermanent(owner))
    if (target->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinThread* thread = AfxGetThread();
  if (thread && thread->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  // When the application object is also the current thread's object it has just been asked, so it
  // is not asked twice.
  return app && app != thread && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
