// The mouse over the main window: the user's mouse commands, dragging and resizing the window by its
// client area, the DVD menu, the full-screen bars and the hidden cursor.
#include <app/settings/player_settings.h>
#include <mainwnd/player_main_dlg.h>

#include "main_window_panels.h"

namespace {
// Set again under the same id at each real move in full screen, which restarts the two seconds.
constexpr UINT_PTR kCursorHideTimer = 4;
constexpr UINT kCursorHideMs = 2000;
// In client pixels: in a window 640 wide, x from 0 to 4 grips the left edge and from 635 to 639
// the right one.
constexpr int kEdgeGrip = 5;
// With a client height of 1080, y below 30 lies in the top strip and y from 980 on in the bottom
// one.
constexpr int kTopStrip = 30;
constexpr int kBottomStrip = 100;
// Taken off y after the picture's top in both DVD calls, so that hovering and clicking hit the
// same button: a top of 50 and y of 100 give 30.
constexpr int kDvdMenuTopOffset = 20;
}  // namespace

// Set by a left press in full screen outside a DVD menu and used up by the next double click.
bool CPlayerMainDlg::s_leftPressInFullScreen = false;

// The point is in the main window's client coordinates, so the view's rectangle is mapped there
// first. Its right and bottom edges lie outside. A hidden view still counts, as some renderers
// draw into the main window at its place.
bool CPlayerMainDlg::PointOnVideo(CPoint point) const {
  if (!video_view_.m_hWnd) return false;
  RECT view;
  ::GetClientRect(video_view_.m_hWnd, &view);
  ::MapWindowPoints(video_view_.m_hWnd, m_hWnd, reinterpret_cast<POINT*>(&view), 2);
  return ::PtInRect(&view, point) != FALSE;
}

// Every entry with this mouse code runs, in list order.
bool CPlayerMainDlg::DispatchMouseCode(UINT code, CPoint point, bool anywhere) {
  // False means no command ran, and most callers then pass the message on to Default.
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings || (!anywhere && !PointOnVideo(point))) return false;
  bool sent = false;
  for (POSITION pos = settings->wmcmds.GetHeadPosition(); pos;) {
    const wmcmd& entry = settings->wmcmds.GetNext(pos);
    if (entry.mouse != code) continue;
    // Sent rather than posted, so one command is finished before the next entry is looked at.
    SendMessage(WM_COMMAND, entry.GetCommand(), 0);
    sent = true;
  }
  return sent;
}

void CPlayerMainDlg::OnLButtonDown(UINT flags, CPoint point) {
  SetFocus();
  bool dvdMenu = false;
  // A press counts as the menu's when a button was activated or when the disc is in one of its
  // menu domains, even if it hit no button.
  if (GetPlaybackSource() == kSourceDvd && m_graph->pDVDC) {
    const POINT at = {point.x - m_rcPicture.left, point.y - m_rcPicture.top - kDvdMenuTopOffset};
    dvdMenu = SUCCEEDED(m_graph->pDVDC->ActivateAtPosition(at));
    DVD_DOMAIN domain{};
    if (m_graph->pDVDI && SUCCEEDED(m_graph->pDVDI->GetCurrentDomain(&domain)) &&
        (domain == DVD_DOMAIN_VideoManagerMenu || domain == DVD_DOMAIN_VideoTitleSetMenu))
      dvdMenu = true;
  }
  // The user's left-down commands run in full screen alone; in a normal window the same press
  // starts a drag.
  if (!dvdMenu && m_fFullScreen) {
    s_leftPressInFullScreen = true;
    SetFocus();
    if (DispatchMouseCode(kMouseLeftDown, point, false)) return;
  }
  // A full-screen or maximised window must not be moved or sized by its client area.
  if (m_fFullScreen || m_fMaximized) {
    Default();
    return;
  }
  RECT client;
  GetClientRect(&client);
  POINT screen = point;
  ClientToScreen(&screen);
  // The press is passed on as one on the title bar or a side edge, so Windows does the moving or
  // sizing itself. Only the width can be changed this way.
  WPARAM hit = HTCAPTION;
  if (point.x < kEdgeGrip) {
    hit = HTLEFT;
  } else if (point.x >= client.right - kEdgeGrip) {
    hit = HTRIGHT;
  }
  if (hit != HTCAPTION) ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
  // Non-client messages take screen coordinates. The system's move or size loop holds this call
  // until the drag ends.
  SendMessage(WM_NCLBUTTONDOWN, hit, MAKELPARAM(screen.x, screen.y));
  Default();
}

void CPlayerMainDlg::OnLButtonUp(UINT, CPoint point) {
  SetFocus();
  if (!DispatchMouseCode(kMouseLeftUp, point, false)) Default();
}

void CPlayerMainDlg::OnLButtonDblClk(UINT flags, CPoint point) {
  // Windows sends the double click in place of the second press, so the press is replayed to run
  // its commands too. The flag is cleared afterwards because the replayed press can set it again.
  if (s_leftPressInFullScreen) {
    SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
    s_leftPressInFullScreen = false;
  }
  SetFocus();
  if (!DispatchMouseCode(kMouseLeftDoubleClick, point, false)) Default();
}

void CPlayerMainDlg::OnMButtonDown(UINT, CPoint point) {
  // Ends a mouse capture or menu mode still active before the commands run.
  SendMessage(WM_CANCELMODE);
  SetFocus();
  if (!DispatchMouseCode(kMouseMiddleDown, point, false)) Default();
}

void CPlayerMainDlg::OnMButtonUp(UINT, CPoint point) {
  SetFocus();
  if (!DispatchMouseCode(kMouseMiddleUp, point, false)) Default();
}

void CPlayerMainDlg::OnMButtonDblClk(UINT flags, CPoint point) {
  // The second press arrives as this message, so its down commands are run first, then those of
  // the double click.
  SendMessage(WM_MBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
  SetFocus();
  if (!DispatchMouseCode(kMouseMiddleDoubleClick, point, false)) Default();
}

void CPlayerMainDlg::OnRButtonDown(UINT, CPoint point) {
  SetFocus();
  if (!DispatchMouseCode(kMouseRightDown, point, false)) Default();
}

void CPlayerMainDlg::OnRButtonUp(UINT, CPoint point) {
  SetFocus();
  if (!DispatchMouseCode(kMouseRightUp, point, false)) Default();
}

void CPlayerMainDlg::OnRButtonDblClk(UINT flags, CPoint point) {
  SendMessage(WM_RBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
  SetFocus();
  if (!DispatchMouseCode(kMouseRightDoubleClick, point, false)) Default();
}

// The wheel's commands run wherever the pointer is over the window.
BOOL CPlayerMainDlg::OnMouseWheel(UINT, short delta, CPoint point) {
  // Wheel messages carry screen coordinates, unlike the button messages. The size of delta is not
  // used: 240 runs the commands once, just as 120 does.
  ScreenToClient(&point);
  if (delta > 0) {
    SetFocus();
    return DispatchMouseCode(kMouseWheelUp, point, true);
  }
  if (delta < 0) return DispatchMouseCode(kMouseWheelDown, point, true);
  return FALSE;
}

void CPlayerMainDlg::OnMouseMove(UINT, CPoint point) {
  // The highlighted DVD button follows the pointer in a normal window as well as in full screen.
  if (GetPlaybackSource() == kSourceDvd && m_graph->pDVDC)
    m_graph->pDVDC->SelectAtPosition({point.x - m_rcPicture.left, point.y - m_rcPicture.top - kDvdMenuTopOffset});
  RECT client;
  GetClientRect(&client);
  // A move message without a move (the cursor shown again, a window above closing) keeps the bars.
  const bool moved = point.x != m_lastMouse.x || point.y != m_lastMouse.y;
  if (m_fFullScreen && moved) {
    m_fHideCursor = false;
    if (point.y < kTopStrip) {
      SetFullScreenBars(0, false, 0);
      SetFullScreenBars(1, true, 0);
    } else if (point.y >= client.bottom - kBottomStrip) {
      // A bottom bar already shown in this form is left alone, so that moving inside the strip
      // does not take it down and put it up again at each message.
      if (!(m_fsBarKind == 2 && m_fsBarShown && m_fsBarThird == 0)) {
        SetFullScreenBars(0, false, 0);
        SetFullScreenBars(2, true, 0);
      }
    } else {
      SetFullScreenBars(0, false, 0);
    }
    SetTimer(kCursorHideTimer, kCursorHideMs, nullptr);
  }
  m_lastMouse = point;
  if (!m_fFullScreen && !m_fMaximized && (point.x < kEdgeGrip || point.x >= client.right - kEdgeGrip))
    ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
  Default();
}

// Timer 4: the cursor goes when it rests over the picture or has left the window.
void CPlayerMainDlg::OnCursorHideTimer() {
  // The timer is not ended here, so it keeps checking every two seconds while the pointer rests.
  POINT cursor;
  RECT window;
  if (!::GetCursorPos(&cursor)) return;
  GetWindowRect(&window);
  HWND under = ::WindowFromPoint(cursor);
  // The first test covers renderers with a window in the video view, the second those that draw
  // into the main window itself. Another window lying over the picture matches neither, so the
  // cursor stays visible on it.
  const bool overVideo = under && video_view_.m_hWnd && (under == video_view_.m_hWnd || ::IsChild(video_view_.m_hWnd, under));
  const bool overPicture = under == m_hWnd && PointOnVideo([&] {
                             POINT p = cursor;
                             ::ScreenToClient(m_hWnd, &p);
                             return CPoint(p);
                           }());
  if (overVideo || overPicture || !::PtInRect(&window, cursor)) {
    m_fHideCursor = true;
    ::SetCursor(nullptr);
  }
}

BOOL CPlayerMainDlg::OnSetCursor(CWnd* wnd, UINT hit, UINT message) {
  // Without this, the next cursor message would bring the arrow back. TRUE stops further handling;
  // a real move in full screen clears the flag.
  if (m_fFullScreen && m_fHideCursor && hit == HTCLIENT) {
    ::SetCursor(nullptr);
    return TRUE;
  }
  return CMagDialog::OnSetCursor(wnd, hit, message);
}
