/*
 * Draws a skinned vertical scroll bar and drives the list control beside it. The list owns the
 * scroll position: clicks and timers send it WM_VSCROLL, then UpdateThumb reads the position back,
 * places the thumb and redraws. Draw also works out the thumb height from the list's counts, and
 * the placing and hit tests use that stored height. A button press only sets a flag and starts a
 * timer; repeating happens in OnTimer, and the single step or page on release.
 */
#include <skin/skin_vscrollbar.h>

#include <commctrl.h>

#include <skin/mem_dc.h>
#include <skin/skin_files.h>

#include "scrollbar_geometry.h"

namespace {

// These values index both kFiles and m_bitmaps, so the two lists must keep the same order.
enum { kUpOn, kDownOn, kUpOff, kDownOff, kTrack, kThumbTop, kThumbMiddle, kThumbBottom, kGrip };
const wchar_t* const kFiles[9] = {L"bg_scroll_arrtop_on.bmp",   L"bg_scroll_arrbottom_on.bmp",
                                  L"bg_scroll_arrtop_off.bmp",  L"bg_scroll_arrbottom_off.bmp",
                                  L"bg_scroll_center.bmp",      L"bg_scroll_thumb_top.bmp",
                                  L"bg_scroll_thumb_center.bmp", L"bg_scroll_thumb_bottom.bmp",
                                  L"bg_scroll_thumb.bmp"};
// The start timer is the delay before repeating; it fires once and then hands over to the repeat
// timer.
enum { kRepeatTimer = 1, kStartTimer = 2 };

}  // namespace

BEGIN_MESSAGE_MAP(CSkinVScrollbar, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSkinVScrollbar::~CSkinVScrollbar() {
  // DeleteSkinBitmap nulls each handle, so OnDestroy, which may run from the DestroyWindow below,
  // finds nothing left to delete.
  for (HBITMAP& b : m_bitmaps) DeleteSkinBitmap(b);
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CSkinVScrollbar::Create(const RECT& rect, CWnd* parent, UINT id, const CString& folder) {
  // A picture that fails to load stays null, and Draw skips it.
  for (int i = 0; i < 9; ++i) m_bitmaps[i] = LoadSkinBitmap(folder, kFiles[i]);
  return CWnd::Create(L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, rect, parent, id);
}

int CSkinVScrollbar::Limit() const {
  if (!m_list || !m_list->m_hWnd) return 0;
  SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  if (!::GetScrollInfo(m_list->m_hWnd, SB_VERT, &info)) return 0;
  // The highest position leaves the last page in view: with nMax 99 and a page of 10 it is 99 - 9
  // = 90. A list that fits on one page gives 0, which Draw takes as nothing to scroll.
  int limit = info.nMax - static_cast<int>(info.nPage ? info.nPage - 1 : 0);
  return limit > 0 ? limit : 0;
}

int CSkinVScrollbar::Position() const {
  return m_list && m_list->m_hWnd ? ::GetScrollPos(m_list->m_hWnd, SB_VERT) : 0;
}

void CSkinVScrollbar::Clamp() {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  m_thumbTop = ScrollThumb::Clamp(client.bottom, m_thumbHeight, m_thumbTop);
}

void CSkinVScrollbar::UpdateThumb() {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  m_thumbTop = ScrollThumb::TopFromList(client.bottom, m_thumbHeight, Limit(), Position());
  Clamp();
  Draw();
}

void CSkinVScrollbar::Scroll(WORD request) {
  // Sent, not posted, so the list has already moved when UpdateThumb reads its position.
  if (m_list && m_list->m_hWnd) m_list->SendMessage(WM_VSCROLL, MAKEWPARAM(request, 0), 0);
  Clamp();
  UpdateThumb();
}

void CSkinVScrollbar::LineUp() { Scroll(SB_LINEUP); }
void CSkinVScrollbar::LineDown() { Scroll(SB_LINEDOWN); }
void CSkinVScrollbar::PageUp() { Scroll(SB_PAGEUP); }
void CSkinVScrollbar::PageDown() { Scroll(SB_PAGEDOWN); }

void CSkinVScrollbar::OnPaint() {
  // The empty pair only validates the update region, without which WM_PAINT would keep coming.
  // Draw then paints the whole client area through its own device context.
  PAINTSTRUCT ps;
  ::BeginPaint(m_hWnd, &ps);
  ::EndPaint(m_hWnd, &ps);
  Draw();
}

void CSkinVScrollbar::Draw() {
  if (!m_hWnd) return;
  CClientDC client(this);
  RECT r;
  ::GetClientRect(m_hWnd, &r);
  CMemDC dc(&client, &r);
  int W = r.right, H = r.bottom;
  if (!m_renderer.BeginDraw(&dc, W, H)) return;
  auto draw = [&](HBITMAP b, RECT dst) {
    if (!b) return;
    m_renderer.SelectBitmap(b);
    m_renderer.DrawBitmap(0, 0, &dst);
    m_renderer.RestoreBitmap();
  };
  auto stretch = [&](HBITMAP b, RECT src, RECT dst) {
    // In a bar 26 pixels high or less no track is left between the two 13-pixel arrows, so the
    // destination is empty.
    if (!b || dst.bottom <= dst.top) return;
    m_renderer.SelectBitmap(b);
    m_renderer.StretchDraw(&src, &dst);
    m_renderer.RestoreBitmap();
  };
  draw(m_bitmaps[kUpOff], RECT{0, 0, W, 13});
  stretch(m_bitmaps[kTrack], RECT{0, 0, 13, 1}, RECT{0, 13, W, H - 13});
  draw(m_bitmaps[kDownOff], RECT{0, H - 13, W, H});
  // The arrows of the off state are already drawn; those of the on state cover them only when the
  // list can scroll.
  if (Limit() != 0 && m_list) {
    draw(m_bitmaps[kUpOn], RECT{0, 0, W, 13});
    draw(m_bitmaps[kDownOn], RECT{0, H - 13, W, H});
    int perPage = static_cast<int>(m_list->SendMessage(LVM_GETCOUNTPERPAGE));
    int count = static_cast<int>(m_list->SendMessage(LVM_GETITEMCOUNT));
    m_thumbHeight = ScrollThumb::Height(H, perPage, count);
    // The thumb is 9 pixels wide around the middle: a width of 13 gives 2 to 11.
    int T = m_thumbTop, h = m_thumbHeight, left = W / 2 - 4, right = W / 2 + 5;
    draw(m_bitmaps[kThumbTop], RECT{left, T, right, T + 2});
    // The end pieces take 2 pixels each, and one row of the middle piece is stretched over the
    // rest.
    stretch(m_bitmaps[kThumbMiddle], RECT{0, 0, 9, 1}, RECT{left, T + 2, right, T + h - 2});
    draw(m_bitmaps[kThumbBottom], RECT{left, T + h - 2, right, T + h});
    // The 11-pixel grip is centred: a thumb 31 high puts it 10 pixels below the thumb's top.
    draw(m_bitmaps[kGrip], RECT{left, T + (h - 11) / 2, right, T + (h - 11) / 2 + 11});
  }
  m_renderer.EndDraw();
}

// The capture keeps moves and the release coming when the pointer leaves the bar. A press on the
// bare track sets no flag; it is handled on release.
void CSkinVScrollbar::OnLButtonDown(UINT, CPoint point) {
  ::SetCapture(m_hWnd);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  RECT thumb{2, m_thumbTop, client.right - 2, m_thumbTop + m_thumbHeight};
  RECT up{0, 0, 13, 13}, down{0, client.bottom - 13, 13, client.bottom};
  if (PtInRect(&thumb, point)) {
    m_dragging = TRUE;
    SetTimer(kStartTimer, 10, nullptr);
  } else if (PtInRect(&up, point)) {
    m_upHeld = TRUE;
    SetTimer(kStartTimer, 100, nullptr);
  } else if (PtInRect(&down, point)) {
    m_downHeld = TRUE;
    SetTimer(kStartTimer, 100, nullptr);
  }
}

void CSkinVScrollbar::OnMouseMove(UINT, CPoint point) {
  if (!m_dragging || !m_list) return;
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // The thumb's middle follows the pointer. Nothing is drawn or sent here; the repeat timer does
  // both with the distance kept in m_pending.
  m_thumbTop = point.y - m_thumbHeight / 2;
  // LVM_GETITEMRECT reads the wanted part from the left field; the answer gives the height of row
  // 0.
  RECT item{LVIR_BOUNDS, 0, 0, 0};
  m_list->SendMessage(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  m_pending = ScrollThumb::DragDistance(client.bottom, m_thumbHeight, Limit(), Position(), m_thumbTop,
                                        item.bottom - item.top);
}

void CSkinVScrollbar::OnTimer(UINT_PTR id) {
  if (id == kStartTimer) {
    KillTimer(kStartTimer);
    if (m_upHeld || m_downHeld)
      SetTimer(kRepeatTimer, 50, nullptr);
    else if (m_dragging)
      SetTimer(kRepeatTimer, 20, nullptr);
    return;
  }
  if (id != kRepeatTimer) return;
  if (m_downHeld) {
    Scroll(SB_LINEDOWN);
  } else if (m_upHeld) {
    LineUp();
  } else if (m_dragging && m_list) {
    // The distance travels in the high word and may be negative: -3 goes out as 0xFFFD.
    m_list->PostMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(static_cast<short>(m_pending))), 0);
    Clamp();
    UpdateThumb();
  }
}

void CSkinVScrollbar::OnLButtonUp(UINT, CPoint point) {
  // Brings the thumb to the list's real position before the release is tested against it.
  UpdateThumb();
  KillTimer(kRepeatTimer);
  ::ReleaseCapture();
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  RECT thumb{2, m_thumbTop, client.right - 2, m_thumbTop + m_thumbHeight};
  RECT up{0, 0, 13, 13}, down{0, client.bottom - 13, 13, client.bottom};
  // A release on the held arrow adds one line, so a click too short for the timers still scrolls.
  // A release on the bare track pages towards the pointer, unless it ends a drag.
  if (PtInRect(&up, point) && m_upHeld)
    LineUp();
  else if (PtInRect(&down, point) && m_downHeld)
    LineDown();
  else if (!PtInRect(&thumb, point) && !m_dragging && !PtInRect(&up, point) && !PtInRect(&down, point))
    Scroll(point.y > m_thumbTop ? SB_PAGEDOWN : SB_PAGEUP);
  // Cleared last because the branches above read the flags. A start timer still pending then finds
  // none set and starts no repeat.
  m_dragging = m_upHeld = m_downHeld = FALSE;
}

void CSkinVScrollbar::OnDestroy() {
  for (HBITMAP& b : m_bitmaps) DeleteSkinBitmap(b);
  Default();
}
