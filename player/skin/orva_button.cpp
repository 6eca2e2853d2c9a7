/*
 * Runs an owner-drawn button whose look follows m_hover, m_pressed and m_disabled. Mouse handlers
 * update hover and press and invalidate the window; Paint then composes background and face off
 * screen. OnLButtonUp notifies the parent if the press began on the face and the pointer has not
 * left it since. The renderer borrows the face bitmap, while this class tracks whether to delete
 * it.
 */
#include <skin/orva_button.h>

BEGIN_MESSAGE_MAP(COrvaButton, CButton)
ON_MESSAGE(WM_PAINT, &COrvaButton::OnPaintMessage)
ON_MESSAGE(WM_PRINTCLIENT, &COrvaButton::OnPrintClient)
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, &COrvaButton::OnMouseLeave)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_MESSAGE(WM_ENABLE, &COrvaButton::OnEnable)
ON_WM_KILLFOCUS()
ON_WM_SIZE()
ON_WM_WINDOWPOSCHANGING()
ON_WM_WINDOWPOSCHANGED()
END_MESSAGE_MAP()

COrvaButton::~COrvaButton() {
  m_renderer.AttachBitmap(nullptr);
  if (m_faceOwned && m_face) ::DeleteObject(m_face);
  if (m_backgroundOwned && m_background) ::DeleteObject(m_background);
  // The window goes before its object.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL COrvaButton::Create(LPCWSTR text, DWORD, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(L"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rect, parent, id);
}

void COrvaButton::SetTransparentColor(COLORREF key) {
  m_key = key;
  m_keyed = TRUE;
}

BOOL COrvaButton::SetTooltip(BOOL enable, LPCWSTR text) {
  if (!enable) {
    m_tooltip.Activate(false);
    return FALSE;
  }
  // Until the pointer first comes over the button the tool waits for its window (see OnMouseMove).
  if (m_tooltip.Exists()) {
    m_tooltip.SetTool(m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), m_faceRect, text);
  } else {
    m_tooltip.DeferTool(m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), m_faceRect, text);
  }
  m_tooltip.Activate(true);
  return TRUE;
}

// Keeps its own copy of the given part, so the caller still owns source; owned tells whether the
// button deletes that copy. The old background is released only once the copy exists, so a failure
// leaves it in place.
BOOL COrvaButton::SetBackgroundFromBitmap(HBITMAP source, RECT part, BOOL owned) {
  if (!source) return FALSE;
  HDC dc = m_hWnd ? ::GetDC(m_hWnd) : nullptr;
  HBITMAP copy = m_renderer.CopyBitmapRect(dc, source, &part);
  if (dc) ::ReleaseDC(m_hWnd, dc);
  if (!copy) return FALSE;
  if (m_background && m_backgroundOwned) ::DeleteObject(m_background);
  m_background = copy;
  m_backgroundOwned = owned;
  return TRUE;
}

void COrvaButton::SetFaceBitmap(HBITMAP face, BOOL owned) {
  BITMAP info{};
  if (face) ::GetObjectW(face, sizeof(info), &info);
  // A null face leaves info zeroed and gives an empty rectangle.
  m_faceRect = RECT{0, 0, info.bmWidth, info.bmHeight};
  // Passing the current bitmap again must not delete it, since it stays in use.
  if (m_face && m_faceOwned && m_face != face) ::DeleteObject(m_face);
  m_face = face;
  m_faceOwned = owned;
  m_renderer.AttachBitmap(face);
}

void COrvaButton::InvalidateFace() { Invalidate(TRUE); }

void COrvaButton::DrawBackground(CDC* dc) {
  if (!m_background) return;
  BITMAP info{};
  ::GetObjectW(m_background, sizeof(info), &info);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  HDC memory = ::CreateCompatibleDC(dc->m_hDC);
  // The previous bitmap has to go back before the context is deleted, because a bitmap can be
  // selected into only one context at a time.
  HGDIOBJ old = ::SelectObject(memory, m_background);
  ::SetStretchBltMode(dc->m_hDC, COLORONCOLOR);
  ::StretchBlt(dc->m_hDC, 0, 0, client.right, client.bottom, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
}

void COrvaButton::DrawFace(const RECT* client) {
  if (!m_face) return;
  if (m_keyed) {
    // Pressed is tested before hover because a press sets both: a pressed face moves by 1, a
    // hovered one by -1, a disabled one not at all.
    int offset = m_disabled ? 0 : m_pressed ? 1 : m_hover ? -1 : 0;
    m_renderer.DrawKeyed(0, 0, client, m_key, offset);
  } else {
    m_renderer.DrawBitmap(0, 0, client);
  }
}

// Serves both WM_PAINT and WM_PRINTCLIENT. Everything is drawn into a memory bitmap and copied
// over in one blit, which avoids flicker between background and face.
void COrvaButton::Paint(HDC target) {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  CDC paint;
  paint.Attach(target);
  CDC memory;
  memory.CreateCompatibleDC(&paint);
  HBITMAP buffer = ::CreateCompatibleBitmap(target, client.right, client.bottom);
  HGDIOBJ old = ::SelectObject(memory.m_hDC, buffer);
  DrawBackground(&memory);
  // The renderer can draw only between BeginDraw and EndDraw, and the background must already be
  // in the buffer because keyed drawing keeps its pixels.
  if (m_renderer.BeginDraw(&memory, client.right, client.bottom)) {
    DrawFace(&client);
    m_renderer.EndDraw();
  }
  ::BitBlt(target, 0, 0, client.right, client.bottom, memory.m_hDC, 0, 0, SRCCOPY);
  ::SelectObject(memory.m_hDC, old);
  ::DeleteObject(buffer);
  // The context belongs to the caller; without Detach the CDC destructor would delete it.
  paint.Detach();
}

LRESULT COrvaButton::OnPaintMessage(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  Paint(dc);
  ::EndPaint(m_hWnd, &ps);
  return 0;
}

LRESULT COrvaButton::OnPrintClient(WPARAM wParam, LPARAM) {
  Paint(reinterpret_cast<HDC>(wParam));
  return 0;
}

void COrvaButton::OnMouseMove(UINT flags, CPoint point) {
  // The first move over the button creates the waiting tooltip, and that same move is rebuilt as a
  // message and passed on to it.
  if (m_tooltip.Deferred()) {
    const MSG move{m_hWnd, WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y), static_cast<DWORD>(::GetMessageTime()), {}};
    m_tooltip.CreateDeferred(move);
  }
  Default();
  if (m_disabled) return;
  bool over = OverFace(point);
  // A press that left the face does not light it again on the way back.
  if ((flags & MK_LBUTTON) && !m_hover) return;
  if (over == (m_hover != FALSE)) return;
  m_hover = over;
  // Leaving the face cancels the press, so a release outside sends no command.
  if (!over) m_pressed = FALSE;
  if (over) {
    // Leave tracking ends once WM_MOUSELEAVE is delivered, so it is requested again on each entry.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
  }
  InvalidateFace();
}

LRESULT COrvaButton::OnMouseLeave(WPARAM, LPARAM) {
  if (m_hover) {
    m_pressed = m_hover = FALSE;
    InvalidateFace();
  }
  return 0;
}

void COrvaButton::OnLButtonDown(UINT, CPoint point) {
  if (m_disabled) return;
  ::SetCapture(m_hWnd);
  if (OverFace(point)) {
    m_pressed = TRUE;
    // A press also counts as hover; otherwise OnMouseMove would return early while the button is
    // held and miss the pointer leaving the face.
    m_hover = TRUE;
    InvalidateFace();
  }
}

void COrvaButton::OnLButtonUp(UINT, CPoint point) {
  if (m_disabled) return;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  if (OverFace(point) && m_pressed) {
    m_pressed = FALSE;
    InvalidateFace();
    // The command is posted, not sent, so this handler finishes before the parent reacts. The zero
    // notification code is BN_CLICKED.
    HWND parent = ::GetParent(m_hWnd);
    if (parent)
      ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(LOWORD(::GetWindowLongPtrW(m_hWnd, GWLP_ID)), 0),
                     reinterpret_cast<LPARAM>(m_hWnd));
  }
}

LRESULT COrvaButton::OnEnable(WPARAM enabled, LPARAM) {
  m_disabled = !enabled;
  Invalidate(FALSE);
  return 0;
}

void COrvaButton::OnKillFocus(CWnd*) {
  Default();
  m_hover = m_pressed = FALSE;
}

void COrvaButton::OnSize(UINT, int, int) {
  Default();
  m_tooltip.SetRect(m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), m_faceRect);
}

void COrvaButton::OnWindowPosChanging(WINDOWPOS*) {
  Default();
  Invalidate(TRUE);
}

void COrvaButton::OnWindowPosChanged(WINDOWPOS*) {
  Default();
  Invalidate(TRUE);
}
