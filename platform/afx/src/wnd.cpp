#include <afx_app.h>
#include <afx_ddx.h>
#include <afx_except.h>
#include <afx_menu.h>
#include <afx_wnd.h>
#include <shellapi.h>

#include <mutex>
#include <unordered_map>

namespace {

// Permanent objects are shared by all threads; temporary ones belong to the thread that made them.
std::mutex g_map_lock;
// Callers hold g_map_lock for as long as they use the map or an iterator into it. The map is never
// deleted, so it outlives objects that are destroyed during program exit.
std::unordered_map<HWND, CWnd*>& PermanentMap() {
  static auto* map = new std::unordered_map<HWND, CWnd*>();
  return *map;
}
thread_local std::unordered_map<HWND, CWnd*>* t_temporary = nullptr;

// The object waiting for the next window this thread creates; it is null outside the short span
// between AfxHookWindowCreate and the hook's first creation call.
thread_local CWnd* t_creating = nullptr;
thread_local HHOOK t_cbt_hook = nullptr;
thread_local MSG t_current{};

}  // namespace

LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam);

HWND AfxSafeHwnd(const CWnd* window) {
  return window ? window->m_hWnd : nullptr;
}
CWnd* AfxWndFromHandle(HWND hwnd) {
  return CWnd::FromHandle(hwnd);
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
  // A temporary object only borrows its handle, so its end must neither destroy the window nor
  // touch the permanent map.
  if (!m_hWnd || temporary_) return;
  // A window whose messages this object handles dies with it; a window only attached is let go.
  bool routed = m_pfnSuper || reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == &AfxWndProc;
  if (routed && ::IsWindow(m_hWnd)) {
    ::DestroyWindow(m_hWnd);
  }
  // Destroying a routed window normally ends in EndOfLife, which has cleared m_hWnd by now. A
  // handle still held here must leave the map, or the map would keep a pointer to a dead object.
  if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard<std::mutex> lock(g_map_lock);
  auto it = PermanentMap().find(hwnd);
  return it == PermanentMap().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  if (!t_temporary) t_temporary = new std::unordered_map<HWND, CWnd*>();
  // The reference is to the map's own slot, which is null when just inserted, so filling w also
  // stores the object. The pointer returned lasts only until AfxDeleteTempWindowMap runs, which
  // the base OnIdle does on its first pass; do not keep it.
  CWnd*& w = (*t_temporary)[hwnd];
  if (!w) {
    w = new CWnd();
    w->m_hWnd = hwnd;
    w->temporary_ = true;
  }
  return w;
}

void AfxDeleteTempWindowMap() {
  if (!t_temporary) return;
  for (auto& entry : *t_temporary) {
    entry.second->m_hWnd = nullptr;
    delete entry.second;
  }
  t_temporary->clear();
}

BOOL CWnd::Attach(HWND hwnd) {
  // One object holds at most one window, and the count check below lets a window have at most one
  // permanent object.
  if (!hwnd || m_hWnd) return FALSE;
  std::lock_guard<std::mutex> lock(g_map_lock);
  auto& map = PermanentMap();
  if (map.count(hwnd)) return FALSE;
  map[hwnd] = this;
  m_hWnd = hwnd;
  if (t_temporary) {
    auto it = t_temporary->find(hwnd);
    if (it != t_temporary->end()) {
      it->second->m_hWnd = nullptr;
      delete it->second;
      t_temporary->erase(it);
    }
  }
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) {
    std::lock_guard<std::mutex> lock(g_map_lock);
    auto it = PermanentMap().find(hwnd);
    if (it != PermanentMap().end() && it->second == this) PermanentMap().erase(it);
  }
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!Attach(hwnd)) return FALSE;
  // Runs after the object is attached but before the procedure is replaced, so an override can use
  // m_hWnd while messages still go to the old procedure.
  PreSubclassWindow();
  WNDPROC old =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A window class may already use AfxWndProc. Storing it as the replaced procedure would make
  // DefWindowProc call back into AfxWndProc without end.
  if (old != &AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

void AfxHookWindowCreate(CWnd* window) {
  if (!t_cbt_hook) t_cbt_hook = ::SetWindowsHookExW(WH_CBT, &AfxCbtFilterHook, nullptr, ::GetCurrentThreadId());
  t_creating = window;
}

BOOL AfxUnhookWindowCreate() {
  if (t_cbt_hook) {
    ::UnhookWindowsHookEx(t_cbt_hook);
    t_cbt_hook = nullptr;
  }
  // An object still waiting means that no window creation reached the hook, which is reported as
  // FALSE. A nested creation may have removed the hook already, hence the null test above.
  if (t_creating) {
    t_creating = nullptr;
    return FALSE;
  }
  return TRUE;
}

// Attaches the object waiting for its window before the window's first message.
LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && t_creating) {
    CWnd* window = t_creating;
    // Cleared before subclassing, so that further windows created while this one is being set up
    // are not given the same object.
    t_creating = nullptr;
    window->SubclassWindow(reinterpret_cast<HWND>(wParam));
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu_or_id, LPVOID param) {
  if (m_hWnd) return FALSE;
  AfxHookWindowCreate(this);
  HWND hwnd = ::CreateWindowExW(ex_style, class_name, window_name, style, x, y, width, height, parent, menu_or_id,
                                AfxGetInstanceHandle(), param);
  AfxUnhookWindowCreate();
  if (!hwnd) {
    // Creation can fail after the hook has attached the object; without this the object would keep
    // the handle of a window that never came to be.
    if (m_hWnd) Detach();
    return FALSE;
  }
  return m_hWnd == hwnd;
}

BOOL CWnd::Create(LPCWSTR class_name, LPCWSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  LPVOID param) {
  return CreateEx(0, class_name, window_name, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  // Replays the message recorded by AfxWndProc with its original parameters, so it has meaning
  // only while a handler is running.
  return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    LRESULT r = 0;
    if (!OnNotify(wParam, lParam, &r)) return FALSE;
    *result = r;
    return TRUE;
  }
  // A pop-up menu about to open takes its items' states from the command-update handlers.
  if (message == WM_INITMENUPOPUP && !HIWORD(lParam))
    AfxUpdateMenuCommands(this, reinterpret_cast<HMENU>(wParam), FALSE);
  // WM_INITMENUPOPUP also comes through here after its items are updated, so a class can still
  // handle it in its own table.
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), message, 0, 0);
  if (!e) return FALSE;
  *result = e->pfn(this, message, wParam, lParam);
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  // Menus send code 0 and accelerators code 1; both are plain commands.
  if (lParam == 0) code = CN_COMMAND;
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
  if (!header) return FALSE;
  AFX_NOTIFY notify = {result, header};
  // Puts WM_NOTIFY in the high word to keep these codes apart from the 16-bit codes of WM_COMMAND.
  // NM_CLICK is -2, its low word is 0xFFFE, and the result is 0x004EFFFE.
  int code = static_cast<int>(MAKELONG(static_cast<WORD>(header->code), WM_NOTIFY));
  return OnCmdMsg(static_cast<UINT>(header->idFrom), code, &notify, nullptr);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
  return FALSE;
}

void CWnd::EndOfLife() {
  CWinThread* thread = AfxGetThread();
  // Losing its main window ends the thread: the quit message makes GetMessageW return 0, and Run
  // then leaves through ExitInstance.
  if (thread && thread->m_pMainWnd == this) {
    thread->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  CWinApp* app = AfxGetApp();
  if (app && app != thread && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
  if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Detach();
  // Comes last because an override may delete the object; AfxWndProc likewise leaves the object
  // alone once EndOfLife returns.
  PostNcDestroy();
}

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* window = CWnd::FromHandlePermanent(hwnd);
  if (!window) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  // A handler can send further messages that re-enter this procedure, so the outer message is put
  // back afterwards for a later call of Default.
  MSG saved = t_current;
  t_current = MSG{hwnd, message, wParam, lParam, 0, {0, 0}};
  LRESULT result = 0;
  try {
    result = window->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    // A framework exception must not unwind through the system's frames.
    e->Delete();
    // Returning -1 from WM_CREATE makes the system give up the window, so CreateEx reports the
    // failure.
    result = message == WM_CREATE ? -1 : 0;
  }
  t_current = saved;
  if (message == WM_NCDESTROY) window->EndOfLife();
  return result;
}

CWnd* CWnd::GetDlgItem(int id) const {
  return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND control = ::GetDlgItem(m_hWnd, id);
  // Emptied before the control is checked, so a missing control yields an empty text and 0, just
  // as an empty control does.
  text.Empty();
  if (!control) return 0;
  CWnd::FromHandle(control)->GetWindowText(text);
  return text.GetLength();
}

void CWnd::GetWindowText(CString& text) const {
  int length = ::GetWindowTextLengthW(m_hWnd);
  ::GetWindowTextW(m_hWnd, text.GetBuffer(length + 1), length + 1);
  text.ReleaseBuffer();
}

void CWnd::ClientToScreen(LPRECT rect) const {
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect));
  ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

void CWnd::ScreenToClient(LPRECT rect) const {
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect));
  ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(rect) + 1);
}

void CWnd::CenterWindow(CWnd* alternate_owner) {
  CRect area;
  HWND owner = alternate_owner ? alternate_owner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &area);
  } else {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  CRect mine;
  ::GetWindowRect(m_hWnd, &mine);
  // With an area that starts at 100 and is 800 wide, a window 300 wide goes to 100 + 250 = 350.
  // One 900 wide goes to 50 and overhangs both sides equally.
  int x = area.left + (area.Width() - mine.Width()) / 2;
  int y = area.top + (area.Height() - mine.Height()) / 2;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd* CWnd::GetTopLevelParent() const {
  // Climbs only while the window has WS_CHILD, so an owned pop-up counts as top-level and its
  // owner is not reached.
  HWND hwnd = m_hWnd;
  while (hwnd && (::GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = ::GetParent(hwnd);
  return FromHandle(hwnd);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  DWORD style = GetStyle();
  // Bits in both masks end up set, because the add comes last: style 2 with remove 3 and add 1
  // gives 1.
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
  if (flags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  DWORD style = GetExStyle();
  DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
  if (flags)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

void CWnd::DragAcceptFiles(BOOL accept) {
  ::DragAcceptFiles(m_hWnd, accept);
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
  return AfxGetMessageBoxFunction()(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

BOOL CWnd::UpdateData(BOOL save) {
  // TRUE moves the controls' contents into the members and FALSE the members into the controls.
  // DoDataExchange reports trouble only through dx.failed.
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return !dx.failed;
}
