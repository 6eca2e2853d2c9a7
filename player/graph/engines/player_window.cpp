/*
 * Gives an engine's video windows a black parent and hands selected mouse messages to the
 * application's main window. Creation supplies a default window class, and erasing paints black
 * around the visible children. Message pretranslation runs before dispatch, so double clicks and
 * right-button messages can be taken before a child window handles them.
 */
#include <graph/engines/player_window.h>

#include "window_class.h"


BEGIN_MESSAGE_MAP(CPlayerWindow, CWnd)
  ON_WM_ERASEBKGND()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CPlayerWindow::~CPlayerWindow() {
  if (m_hWnd) DestroyWindow();
}

BOOL CPlayerWindow::CreateEx(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                             int width, int height, HWND parent, HMENU menu_or_id, LPVOID param) {
  // CS_DBLCLKS is needed for Windows to send the double clicks that PreTranslateMessage forwards.
  if (!class_name)
    class_name = RegisterWindowClassOnce(L"OrvalonPlayerWindow", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_HAND);
  if (!class_name) return FALSE;
  return CWnd::CreateEx(ex_style, class_name, window_name, style & ~WS_BORDER, x, y, width, height, parent,
                        menu_or_id, param);
}

BOOL CPlayerWindow::OnEraseBkgnd(CDC* dc) {
  // The engine's own windows paint themselves; black only shows around them.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    RECT r;
    ::GetClientRect(child, &r);
    ::MapWindowPoints(child, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ::ExcludeClipRect(dc->m_hDC, r.left, r.top, r.right, r.bottom);
  }
  RECT client;
  GetClientRect(&client);
  ::FillRect(dc->m_hDC, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  return TRUE;
}

void CPlayerWindow::OnClose() { DestroyWindow(); }

BOOL CPlayerWindow::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_LBUTTONDBLCLK && msg->message != WM_RBUTTONDOWN && msg->message != WM_RBUTTONUP)
    return CWnd::PreTranslateMessage(msg);
  CWnd* main = AfxGetMainWnd();
  HWND target = main ? main->m_hWnd : nullptr;
  if (!target) return CWnd::PreTranslateMessage(msg);
  // The cast restores the sign lost by LOWORD: 0xFFFB becomes -5, not 65531.
  POINT point{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
  ::MapWindowPoints(msg->hwnd, target, &point, 1);
  if (msg->message == WM_RBUTTONUP)
    ::SendMessageW(target, WM_COMMAND, kPlayerMenuCommand, 0);
  else
    ::SendMessageW(target, msg->message, msg->wParam, MAKELPARAM(point.x, point.y));
  // TRUE ends the message here, so the child window it was meant for does not receive it too.
  return TRUE;
}
