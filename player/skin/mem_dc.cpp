#include <skin/mem_dc.h>

CMemDC::CMemDC(CDC* target, const RECT* rect, BOOL copyBackground) : m_pDC(target) {
  // A printer gets the drawing directly: its resolution makes a screen-sized buffer useless.
  m_bMemDC = ::GetDeviceCaps(target->m_hDC, TECHNOLOGY) != DT_RASPRINTER;
  if (rect) {
    m_rect = *rect;
  } else {
    ::GetClipBox(target->m_hDC, &m_rect);
  }

  if (!m_bMemDC) {
    m_hDC = target->m_hDC;
    owned_ = false;
  } else {
    CreateCompatibleDC(target);
    // The bitmap is sized in device pixels; drawing then keeps the target's logical positions.
    ::LPtoDP(target->m_hDC, reinterpret_cast<POINT*>(&m_rect), 2);
    m_bitmap.CreateCompatibleBitmap(target->m_hDC, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    m_oldBitmap = SelectObject(&m_bitmap);
    ::SetMapMode(m_hDC, ::GetMapMode(target->m_hDC));
    SIZE extent;
    ::GetWindowExtEx(target->m_hDC, &extent);
    ::SetWindowExtEx(m_hDC, extent.cx, extent.cy, nullptr);
    ::GetViewportExtEx(target->m_hDC, &extent);
    ::SetViewportExtEx(m_hDC, extent.cx, extent.cy, nullptr);
    ::DPtoLP(target->m_hDC, reinterpret_cast<POINT*>(&m_rect), 2);
    ::SetWindowOrgEx(m_hDC, m_rect.left, m_rect.top, nullptr);
  }

  const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
  if (copyBackground) {
    ::BitBlt(m_hDC, m_rect.left, m_rect.top, width, height, target->m_hDC, m_rect.left, m_rect.top, SRCCOPY);
  } else {
    FillSolidRect(&m_rect, ::GetBkColor(target->m_hDC));
  }
}

CMemDC::~CMemDC() {
  if (m_bMemDC) {
    ::BitBlt(m_pDC->m_hDC, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_hDC,
             m_rect.left, m_rect.top, SRCCOPY);
    if (m_oldBitmap) SelectObject(m_oldBitmap);
    m_bitmap.DeleteObject();
  } else {
    // Borrowed handles: the target owns them.
    m_hDC = nullptr;
  }
}
