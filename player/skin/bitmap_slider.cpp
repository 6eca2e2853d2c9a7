/*
 * Draws a slider from a channel bitmap and a thumb bitmap, turns mouse, wheel and key input into a
 * position, and offers the same control as a volume pop-up that deletes itself. Input handlers
 * change the position through SetPos, which clamps and repaints, then report it with Post:
 * UM_SLIDER_MOVING during a drag or wheel turn, UM_SLIDER_MOVED when a key or a button release
 * settles it. Painting and dragging both place the thumb with PixelFromPos, so the spot drawn and
 * the spot grabbed agree. The pop-up adds mouse capture and closes by posting WM_CLOSE to itself,
 * which ends in PostNcDestroy.
 */
#include <skin/bitmap_slider.h>

#include <skin/mem_dc.h>
#include <skin/player_seek_dlg.h>
#include <skin/skin_files.h>

#include "slider_geometry.h"

namespace {

// Key pixels of the mask are 1; the bitmap's key pixels become black so that SRCPAINT lets the
// background through.
HBITMAP BuildMask(HBITMAP bitmap, COLORREF key) {
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof(info), &info);
  // Copying a colour bitmap into a one-bit bitmap gives 1 for pixels that equal the source DC's
  // background colour and 0 for the others, which is why the key is set as background colour
  // before the first copy.
  HBITMAP mask = ::CreateBitmap(info.bmWidth, info.bmHeight, 1, 1, nullptr);
  HDC source = ::CreateCompatibleDC(nullptr), target = ::CreateCompatibleDC(nullptr);
  // The old objects go back before the DCs are deleted, because a bitmap can be selected into only
  // one DC at a time and DrawPiece selects both of these again. The caller owns the returned mask.
  HGDIOBJ oldSource = ::SelectObject(source, bitmap), oldTarget = ::SelectObject(target, mask);
  ::SetBkColor(source, key);
  ::BitBlt(target, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
  ::SetTextColor(source, RGB(255, 255, 255));
  ::SetBkColor(source, RGB(0, 0, 0));
  ::BitBlt(source, 0, 0, info.bmWidth, info.bmHeight, target, 0, 0, 0x00220326);  // source AND NOT mask
  ::SelectObject(source, oldSource);
  ::SelectObject(target, oldTarget);
  ::DeleteDC(source);
  ::DeleteDC(target);
  return mask;
}

// Copies the w by h piece at (sx, sy) to (x, y). With a mask it takes two steps: black text and
// white background turn mask 0 into black and mask 1 into white, so SRCAND keeps the background
// under the 1 pixels and clears the rest, and SRCPAINT then ORs the bitmap into the cleared area.
// A null bitmap or an empty piece draws nothing, which lets OnPaint pass a split of zero width
// unchecked.
void DrawPiece(HDC dc, HBITMAP bitmap, HBITMAP mask, int x, int y, int sx, int sy, int w, int h) {
  if (!bitmap || w <= 0 || h <= 0) return;
  HDC memory = ::CreateCompatibleDC(dc);
  if (mask) {
    HGDIOBJ old = ::SelectObject(memory, mask);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkColor(dc, RGB(255, 255, 255));
    ::BitBlt(dc, x, y, w, h, memory, sx, sy, SRCAND);
    ::SelectObject(memory, bitmap);
    ::BitBlt(dc, x, y, w, h, memory, sx, sy, SRCPAINT);
    ::SelectObject(memory, old);
  } else {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(dc, x, y, w, h, memory, sx, sy, SRCCOPY);
    ::SelectObject(memory, old);
  }
  ::DeleteDC(memory);
}

SIZE SizeOf(HBITMAP bitmap) {
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof(info), &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

void Free(HBITMAP& b) { DeleteSkinBitmap(b); }

}  // namespace

BEGIN_MESSAGE_MAP(CBitmapSlider, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_GETDLGCODE, &CBitmapSlider::OnGetDlgCode)
ON_MESSAGE(WM_ENABLE, &CBitmapSlider::OnEnable)
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBitmapSlider::~CBitmapSlider() {
  // A slider may be destroyed while its window still exists, so the destructor also takes the
  // window down.
  DeleteBitmaps();
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// SS_NOTIFY is needed because a static control without it answers hit tests as transparent, and
// the mouse messages would go to the parent instead. The client size stands in as slider size
// until a channel bitmap sets its own.
BOOL CBitmapSlider::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(L"STATIC", L"", style | SS_NOTIFY, rect, parent, id)) return FALSE;
  ::GetClientRect(m_hWnd, &m_client);
  m_width = m_client.right;
  m_height = m_client.bottom;
  return TRUE;
}

void CBitmapSlider::DeleteBitmaps() {
  for (HBITMAP* b : {&m_channel, &m_channelMask, &m_channelActive, &m_channelActiveMask, &m_thumb, &m_thumbMask,
                     &m_thumbActive, &m_thumbActiveMask, &m_thumbBackground})
    Free(*b);
}

namespace {

// A bitmap and its active variant, each masked when transparent. FALSE, with nothing kept, when a
// given file does not load.
BOOL LoadPair(LPCWSTR file, LPCWSTR activeFile, BOOL transparent, COLORREF key, HBITMAP& bitmap, HBITMAP& mask,
              HBITMAP& active, HBITMAP& activeMask, BOOL& hasActive) {
  bitmap = LoadBitmapFile(file);
  if (!bitmap) return FALSE;
  if (transparent) mask = BuildMask(bitmap, key);
  hasActive = FALSE;
  if (!activeFile) return TRUE;
  active = LoadBitmapFile(activeFile);
  if (!active) {
    // The first bitmap did load, so it is released here; otherwise the caller would hold half a
    // pair after a FALSE result.
    Free(bitmap);
    Free(mask);
    return FALSE;
  }
  if (transparent) activeMask = BuildMask(active, key);
  hasActive = TRUE;
  return TRUE;
}

}  // namespace

// Replaces the channel and fits the window to the new bitmap. A null channel just removes the old
// one and counts as success; after a failed load the slider is also left without a channel, since
// the old bitmaps are already gone.
BOOL CBitmapSlider::LoadChannelBitmaps(LPCWSTR channel, LPCWSTR active, BOOL transparent, COLORREF key) {
  for (HBITMAP* b : {&m_channel, &m_channelMask, &m_channelActive, &m_channelActiveMask}) Free(*b);
  // Cleared before loading and set again only at the end, so that OnPaint skips the channel after
  // an early return.
  m_channelLoaded = FALSE;
  if (!channel) return TRUE;
  if (!LoadPair(channel, active, transparent, key, m_channel, m_channelMask, m_channelActive, m_channelActiveMask,
                m_activeChannel))
    return FALSE;
  SIZE size = SizeOf(m_channel);
  m_width = size.cx;
  m_height = size.cy;
  if (m_hWnd) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_width, m_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::GetClientRect(m_hWnd, &m_client);
  }
  m_transparentChannel = transparent;
  m_channelLoaded = TRUE;
  return TRUE;
}

BOOL CBitmapSlider::LoadThumbBitmaps(LPCWSTR thumb, LPCWSTR active, BOOL transparent, COLORREF key) {
  for (HBITMAP* b : {&m_thumb, &m_thumbMask, &m_thumbActive, &m_thumbActiveMask, &m_thumbBackground}) Free(*b);
  m_thumbLoaded = FALSE;
  if (!thumb) return TRUE;
  if (!LoadPair(thumb, active, transparent, key, m_thumb, m_thumbMask, m_thumbActive, m_thumbActiveMask,
                m_activeThumb))
    return FALSE;
  SIZE size = SizeOf(m_thumb);
  m_thumbWidth = size.cx;
  m_thumbHeight = size.cy;
  // With a channel loaded its bitmap sets the slider size; without one the thumb travels over the
  // whole client area, so the size is read again here.
  if (!m_channelLoaded && m_hWnd) {
    ::GetClientRect(m_hWnd, &m_client);
    m_width = m_client.right;
    m_height = m_client.bottom;
  }
  m_transparentThumb = transparent;
  m_thumbLoaded = TRUE;
  return TRUE;
}

// Set the range before the position: SetPos clamps against the limits in force when it is called,
// and this method leaves m_pos as it is.
void CBitmapSlider::SetRange(int min, int max, BOOL redraw) {
  m_min = min;
  m_max = max;
  if (redraw && m_hWnd) Invalidate(TRUE);
}

void CBitmapSlider::SetPos(int pos) {
  // The lower limit is applied last, so m_min wins if the range is reversed. With a range of 0 to
  // 100, 130 becomes 100 and -5 becomes 0; the wheel and key handlers rely on this and pass sums
  // that may lie outside.
  m_pos = pos > m_max ? m_max : pos;
  if (m_pos < m_min) m_pos = m_min;
  if (m_hWnd) {
    Invalidate(FALSE);
    // Paints at once instead of waiting for the queue to empty, so the thumb keeps up with the
    // mouse.
    UpdateWindow();
  }
}

int CBitmapSlider::SetPageSize(int page) {
  int old = m_page;
  m_page = page;
  return old;
}

void CBitmapSlider::SetMargins(int left, int top, int right, int bottom) {
  m_marginLeft = left;
  m_marginTop = top;
  m_marginRight = right;
  m_marginBottom = bottom;
}

void CBitmapSlider::SetFocusRectShown(BOOL show, BOOL redraw) {
  m_drawFocus = show;
  if (redraw && m_hWnd) Invalidate(TRUE);
}

void CBitmapSlider::SetTooltipText(const CString& text) {
  // The tooltip window is created on first use and needs m_hWnd. The tool covers m_client as it is
  // now, so call this again after a channel load has changed the size.
  if (!m_tooltip.Exists()) {
    if (!m_tooltip.Create(m_hWnd)) return;
    m_tooltip.Activate(true);
  }
  m_tooltip.SetTool(m_hWnd, 1, m_client, text);
}

// Gives the pixel of the thumb's centre along the direction of travel. The axis is built afresh on
// each call, so changes to range, margins or bitmaps take effect without any cached value to
// refresh.
int CBitmapSlider::PixelFromPos(int pos) const {
  SliderAxis axis = m_vertical ? SliderAxis{m_height, m_thumbHeight, m_marginTop, m_marginBottom, m_min, m_max}
                               : SliderAxis{m_width, m_thumbWidth, m_marginLeft, m_marginRight, m_min, m_max};
  return axis.PixelFromPos(pos);
}

int CBitmapSlider::PosFromPixel(int pixel) const {
  SliderAxis axis = m_vertical ? SliderAxis{m_height, m_thumbHeight, m_marginTop, m_marginBottom, m_min, m_max}
                               : SliderAxis{m_width, m_thumbWidth, m_marginLeft, m_marginRight, m_min, m_max};
  return axis.PosFromPixel(pixel);
}

HWND CBitmapSlider::NotifyWindow() const { return ::GetParent(m_hWnd); }

// Sends the control id in wParam and the position in lParam. The message is posted, so the
// position is the one at this moment, even if the slider has moved on by the time the target reads
// it.
void CBitmapSlider::Post(UINT message) const {
  if (HWND target = NotifyWindow())
    ::PostMessageW(target, message, static_cast<WPARAM>(::GetWindowLongPtrW(m_hWnd, GWLP_ID)), m_pos);
}

void CBitmapSlider::OnPaint() {
  CPaintDC paint(this);
  CMemDC dc(&paint, &m_client, m_transparentChannel);
  HDC h = dc.m_hDC;
  // p is both the thumb's centre and the place where the channel is split: the active bitmap
  // covers the part before p and the plain one the rest. On a horizontal channel 100 wide with p
  // at 30, active pixels fill 0 to 29 and plain ones 30 to 99. A disabled slider shows the whole
  // plain channel with no thumb and no focus rectangle.
  int p = PixelFromPos(m_pos);
  if (m_channelLoaded) {
    HBITMAP mask = m_transparentChannel ? m_channelMask : nullptr;
    if (m_activeChannel && m_enabled) {
      HBITMAP activeMask = m_transparentChannel ? m_channelActiveMask : nullptr;
      if (m_vertical) {
        DrawPiece(h, m_channel, mask, 0, p, 0, p, m_width, m_height - p);
        DrawPiece(h, m_channelActive, activeMask, 0, 0, 0, 0, m_width, p);
      } else {
        DrawPiece(h, m_channel, mask, p, 0, p, 0, m_width - p, m_height);
        DrawPiece(h, m_channelActive, activeMask, 0, 0, 0, 0, p, m_height);
      }
    } else {
      DrawPiece(h, m_channel, mask, 0, 0, 0, 0, m_width, m_height);
    }
  }
  if (m_thumbLoaded && m_enabled) {
    bool active = m_activeThumb && m_dragging;
    HBITMAP thumb = active ? m_thumbActive : m_thumb;
    HBITMAP mask = m_transparentThumb ? (active ? m_thumbActiveMask : m_thumbMask) : nullptr;
    // p is a centre, so half the thumb is taken off along the travel; across it the margin gives
    // the place.
    int x = m_vertical ? m_marginLeft : p - m_thumbWidth / 2;
    int y = m_vertical ? p - m_thumbHeight / 2 : m_marginTop;
    DrawPiece(h, thumb, mask, x, y, 0, 0, m_thumbWidth, m_thumbHeight);
  }
  if (m_drawFocus && m_hasFocus && m_enabled) ::DrawFocusRect(h, &m_client);
}

void CBitmapSlider::OnLButtonDown(UINT flags, CPoint point) {
  if (!m_enabled) return;
  ::SetCapture(m_hWnd);
  ::SetFocus(m_hWnd);
  m_dragging = TRUE;
  int c = Along(point), centre = PixelFromPos(m_pos), half = (m_vertical ? m_thumbHeight : m_thumbWidth) / 2;
  // Pressing on the thumb keeps the distance from its centre, so it does not jump. With the centre
  // at 50 and half at 8, a press at 55 stores 5 and the target stays 50; a press at 80 stores 0
  // and the thumb centres on 80.
  m_dragOffset = (c - centre > half || centre - c > half) ? 0 : c - centre;
  OnMouseMove(flags, point);
  // OnMouseMove returns early when the target pixel is unchanged, so this repaint is what brings
  // up the active thumb in that case.
  Invalidate(FALSE);
}

void CBitmapSlider::OnMouseMove(UINT, CPoint point) {
  if (!m_enabled || !m_dragging) return;
  SliderAxis axis = m_vertical ? SliderAxis{m_height, m_thumbHeight, m_marginTop, m_marginBottom, m_min, m_max}
                               : SliderAxis{m_width, m_thumbWidth, m_marginLeft, m_marginRight, m_min, m_max};
  int target = axis.ClampTarget(Along(point) - m_dragOffset);
  // Compares pixels, not positions: several positions can share one pixel, and converting back
  // from an unmoved thumb could otherwise change the value.
  if (target == PixelFromPos(m_pos)) return;
  int next = PosFromPixel(target);
  // The member decides whether this slider snaps at all, the global function whether this step
  // does. A snap ends the drag and releases the capture, so further mouse moves do not pull the
  // thumb off 0 until the next press.
  if (SnapsToZero() && ::SnapsToZero(m_min, m_max, m_page, m_pos, next)) {
    m_dragging = FALSE;
    ::ReleaseCapture();
    next = 0;
  }
  SetPos(next);
  Post(UM_SLIDER_MOVING);
}

void CBitmapSlider::OnLButtonUp(UINT, CPoint) {
  if (!m_enabled) return;
  ::ReleaseCapture();
  m_dragging = FALSE;
  Invalidate(FALSE);
  Post(UM_SLIDER_MOVED);
}

BOOL CBitmapSlider::OnMouseWheel(UINT, short delta, CPoint) {
  // Vertical sliders grow downwards, so rolling down adds a page; on horizontal ones rolling up
  // does. With page 5 and position 20, a horizontal slider goes to 25 for delta 120 and to 15 for
  // delta -120.
  int step = (delta < 0) == (m_vertical != FALSE) ? m_page : -m_page;
  SetPos(m_pos + step);
  Post(UM_SLIDER_MOVING);
  return TRUE;
}

void CBitmapSlider::OnKeyDown(UINT key, UINT, UINT) {
  if (!m_enabled) return;
  int pos = m_pos;
  switch (key) {
    case VK_PRIOR: pos -= m_page; break;
    case VK_NEXT: pos += m_page; break;
    case VK_END: pos = m_max; break;
    case VK_HOME: pos = m_min; break;
    case VK_RIGHT: case VK_DOWN: pos += 1; break;
    case VK_LEFT: case VK_UP: pos -= 1; break;
    // Keys without a meaning here keep their default handling and post no message.
    default: Default(); return;
  }
  SetPos(pos);
  Post(UM_SLIDER_MOVED);
}

LRESULT CBitmapSlider::OnGetDlgCode(WPARAM, LPARAM) {
  // Claims the keys, arrows included, that a dialog would otherwise use for navigation, but not
  // while Tab is down, so Tab still moves the focus on.
  return (::GetKeyState(VK_TAB) & 0x8000) ? 0 : DLGC_WANTALLKEYS;
}

LRESULT CBitmapSlider::OnEnable(WPARAM enabled, LPARAM) {
  m_enabled = enabled != 0;
  Invalidate(TRUE);
  return 0;
}

void CBitmapSlider::OnSetFocus(CWnd*) {
  m_hasFocus = TRUE;
  Invalidate(FALSE);
}

void CBitmapSlider::OnKillFocus(CWnd*) {
  m_hasFocus = FALSE;
  Invalidate(FALSE);
}

void CBitmapSlider::OnDestroy() {
  DeleteBitmaps();
  Default();
}

// The pop-up.

namespace {
// The one open pop-up, or null. ShowPopup sets it after the window exists and PostNcDestroy clears
// it.
CVolumeSlider* g_popup = nullptr;
}

BEGIN_MESSAGE_MAP(CVolumeSlider, CBitmapSlider)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_KILLFOCUS()
ON_WM_SIZE()
ON_WM_CLOSE()
END_MESSAGE_MAP()

CVolumeSlider* CVolumeSlider::Current() { return g_popup; }

// Works as a toggle: a call while a pop-up is open asks that one to close and returns null.
// screenRect is in screen coordinates and must not be null; notify may be. The returned object
// belongs to its window, so callers must not delete it.
CVolumeSlider* CVolumeSlider::ShowPopup(const RECT* screenRect, CWnd* notify) {
  if (g_popup) {
    g_popup->PostMessage(WM_CLOSE);
    return nullptr;
  }
  static const wchar_t* kClass = L"OrvalonVolumePopup";
  // Registered on every call; once the class exists the repeat simply fails, which is why the
  // result is ignored.
  WNDCLASSW wc{};
  wc.style = CS_PARENTDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kClass;
  ::RegisterClassW(&wc);
  auto* slider = new CVolumeSlider;
  slider->m_notify = notify ? notify->m_hWnd : nullptr;
  const RECT& r = *screenRect;
  if (!slider->CreateEx(0, kClass, L"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        slider->m_notify, nullptr)) {
    delete slider;
    return nullptr;
  }
  ::GetClientRect(slider->m_hWnd, &slider->m_client);
  slider->m_width = slider->m_client.right;
  slider->m_height = slider->m_client.bottom;
  // From here the capture brings in clicks outside the pop-up too, which is how OnLButtonUp learns
  // that it should close.
  g_popup = slider;
  ::SetCapture(slider->m_hWnd);
  return slider;
}

void CVolumeSlider::OnLButtonDown(UINT flags, CPoint point) {
  if (!PtInRect(&m_client, point)) return;
  CBitmapSlider::OnLButtonDown(flags, point);
}

void CVolumeSlider::OnLButtonUp(UINT, CPoint point) {
  // A release outside dismisses the pop-up without posting UM_SLIDER_MOVED.
  if (!PtInRect(&m_client, point)) {
    ::ReleaseCapture();
    PostMessage(WM_CLOSE);
    return;
  }
  if (m_enabled) Post(UM_SLIDER_MOVED);
  m_dragging = FALSE;
  ::ReleaseCapture();
  Invalidate(FALSE);
  // Closing is posted, not done directly, because destroying the window deletes this object and
  // the handler still has to return through it.
  PostMessage(WM_CLOSE);
}

BOOL CVolumeSlider::OnMouseWheel(UINT, short delta, CPoint) {
  SetPos(m_pos + (delta < 0 ? m_page : -m_page));
  Post(UM_SLIDER_MOVING);
  return TRUE;
}

void CVolumeSlider::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_ESCAPE) {
    ::ReleaseCapture();
    PostMessage(WM_CLOSE);
    return;
  }
  CBitmapSlider::OnKeyDown(key, repeat, flags);
}

// Losing the focus also dismisses the pop-up, for example when another window is activated.
void CVolumeSlider::OnKillFocus(CWnd*) {
  Invalidate(FALSE);
  ::ReleaseCapture();
  PostMessage(WM_CLOSE);
}

void CVolumeSlider::OnSize(UINT, int cx, int cy) {
  HRGN region = ::CreateRectRgn(0, 0, cx, cy);
  // Cuts one pixel from each corner for a rounded look. At 20 by 100 these are (0,0), (19,0),
  // (0,99) and (19,99). Each small region is deleted here, but the combined one belongs to the
  // system after SetWindowRgn and must not be.
  for (POINT corner : {POINT{0, 0}, POINT{cx - 1, 0}, POINT{0, cy - 1}, POINT{cx - 1, cy - 1}}) {
    HRGN pixel = ::CreateRectRgn(corner.x, corner.y, corner.x + 1, corner.y + 1);
    ::CombineRgn(region, region, pixel, RGN_DIFF);
    ::DeleteObject(pixel);
  }
  ::SetWindowRgn(m_hWnd, region, TRUE);
}

void CVolumeSlider::OnClose() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

void CVolumeSlider::PostNcDestroy() {
  ::ReleaseCapture();
  // Cleared before the delete, so Current never hands out a dead object. Nothing may use a member
  // after the delete, and the object must have come from new.
  if (g_popup == this) g_popup = nullptr;
  delete this;
}
