/*
 * Registers a window class on first use and returns its name; when the name already exists, the
 * style and cursor passed in are ignored.
 */
#include "window_class.h"

#include <afx.h>

LPCWSTR RegisterWindowClassOnce(LPCWSTR name, UINT style, LPCWSTR cursor) {
  WNDCLASSW existing{};
  if (::GetClassInfoW(AfxGetInstanceHandle(), name, &existing)) return name;
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = ::LoadCursorW(nullptr, cursor);
  wc.lpszClassName = name;
  return ::RegisterClassW(&wc) ? name : nullptr;
}
