/*
 * Loads bitmaps from resources and ties device contexts to object lifetime, each constructor
 * obtaining a context that its destructor gives back.
 */
#include <afx_app.h>
#include <afx_gdi.h>
#include <afx_wnd.h>

BOOL CBitmap::LoadBitmap(UINT id) {
  return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)));
}

CPaintDC::CPaintDC(CWnd* window) : hwnd_(window->m_hWnd) {
  Attach(::BeginPaint(hwnd_, &m_ps));
}
CPaintDC::~CPaintDC() {
  ::EndPaint(hwnd_, &m_ps);
  // EndPaint has already given the context back, so the object must not keep the handle.
  Detach();
}

CClientDC::CClientDC(CWnd* window) : hwnd_(window ? window->m_hWnd : nullptr) {
  // A null window yields the context of the whole screen.
  Attach(::GetDC(hwnd_));
}
CClientDC::~CClientDC() {
  ::ReleaseDC(hwnd_, Detach());
}

CWindowDC::CWindowDC(CWnd* window) : hwnd_(window ? window->m_hWnd : nullptr) {
  Attach(::GetWindowDC(hwnd_));
}
CWindowDC::~CWindowDC() {
  ::ReleaseDC(hwnd_, Detach());
}
