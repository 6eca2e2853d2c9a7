/*
 * Draws the skinned volume slider over a standard trackbar and keeps the stored volume in step
 * with it. A click or page step sets the trackbar's position and posts WM_HSCROLL to the main
 * window, two levels up. OnScroll then stores the position and has the host apply it. Painting
 * goes through custom draw, in one pass for the channel and another for the thumb.
 */
#include <skin/volume_ctrl.h>

#include <app/settings/player_settings.h>
#include <skin/panel_host.h>
#include <skin/skin_files.h>

#include "slider_geometry.h"

BEGIN_MESSAGE_MAP(CVolumeCtrl, CSliderCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CVolumeCtrl::~CVolumeCtrl() {
  for (HBITMAP* b : {&m_background, &m_thumb, &m_left, &m_right, &m_filled, &m_empty}) DeleteSkinBitmap(*b);
}

BOOL CVolumeCtrl::CreateVolumeCtrl(CWnd* parent, const CString& folder, COrvalonPlayerAppSettings* settings,
                                   IPanelHost* host) {
  m_settings = settings;
  m_host = host;
  if (!CWnd::Create(TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE | TBS_NOTICKS, RECT{}, parent, kId)) return FALSE;
  m_background = LoadSkinBitmap(folder, L"bg_volumeslider.bmp");
  m_thumb = LoadSkinBitmap(folder, L"bg_volumeslider_thumb.bmp");
  m_left = LoadSkinBitmap(folder, L"bg_volumeslider_left.bmp");
  m_right = LoadSkinBitmap(folder, L"bg_volumeslider_right.bmp");
  m_filled = LoadSkinBitmap(folder, L"bg_volumeslider_center_left.bmp");
  m_empty = LoadSkinBitmap(folder, L"bg_volumeslider_center_right.bmp");
  SetRange(0, 100);
  // Without settings the slider starts at 0. Setting the position by message makes the trackbar
  // send no scroll of its own, hence the Notify that follows.
  SendMessage(TBM_SETPOS, TRUE, settings ? settings->VolumnVal : 0);
  Notify();
  SetPageSize(5);
  // A line size of 0 keeps the arrow keys from moving the thumb.
  SendMessage(TBM_SETLINESIZE, 0, 0);
  return TRUE;
}

// Posts what the trackbar would send for a moved thumb, with the position in the high word: at
// volume 50, MAKEWPARAM(SB_THUMBPOSITION, 50). Being posted, it is handled after the caller has
// returned.
void CVolumeCtrl::Notify() {
  HWND parent = ::GetParent(m_hWnd);
  HWND main = parent ? ::GetParent(parent) : nullptr;
  if (main) ::PostMessageW(main, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, GetPos()), reinterpret_cast<LPARAM>(m_hWnd));
}

void CVolumeCtrl::SetPosAndNotify(int pos) {
  SendMessage(TBM_SETPOS, TRUE, pos);
  Notify();
}

// No clamping is needed here, as the trackbar holds positions to its range: a step down of 5 from
// 3 ends at 0.
void CVolumeCtrl::StepDownOnePage() { SetPosAndNotify(GetPos() - static_cast<int>(SendMessage(TBM_GETPAGESIZE))); }
void CVolumeCtrl::StepUpOnePage() { SetPosAndNotify(GetPos() + static_cast<int>(SendMessage(TBM_GETPAGESIZE))); }

RECT CVolumeCtrl::ChannelRect() const {
  RECT r{};
  SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

void CVolumeCtrl::OnLButtonDown(UINT, CPoint point) {
  RECT channel = ChannelRect();
  // An empty channel gives no width to turn the click's x into a position.
  if (channel.right <= channel.left) return;
  int pos = 0;
  bool notify = false;
  if (VolumeClickPosition(channel, GetRangeMin(), GetRangeMax(), point.x, &pos, &notify)) {
    if (notify)
      SetPosAndNotify(pos);
    else
      SendMessage(TBM_SETPOS, TRUE, pos);
  }
  // The trackbar still gets the press, after the thumb has been moved, so its own mouse handling
  // starts from the new position.
  Default();
}

// Hands the focus straight on to the main window, so keys keep going there after a click on the
// slider.
void CVolumeCtrl::OnSetFocus(CWnd*) {
  HWND parent = ::GetParent(m_hWnd);
  HWND main = parent ? ::GetParent(parent) : nullptr;
  if (main) ::SetFocus(main);
}

void CVolumeCtrl::OnScroll() {
  if (m_settings) m_settings->VolumnVal = GetPos();
  // The first scroll is the one posted at start-up; the main window applies the volume itself then.
  if (++m_scrolls >= 2 && m_host) m_host->ApplyVolume();
  Invalidate(FALSE);
}

LRESULT CVolumeCtrl::OnCustomDraw(NMCUSTOMDRAW* draw) {
  if (!m_customDraw) return 0;
  // Cleared before the control draws, so no focus rectangle appears.
  draw->uItemState &= ~CDIS_FOCUS;
  // Without this answer the control would not ask about its single parts, and the branches below
  // would not run.
  if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->dwDrawStage != CDDS_ITEMPREPAINT) return 0;
  CDC dc;
  dc.Attach(draw->hdc);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // Stays 0 if BeginDraw fails, which leaves the drawing to the control itself.
  LRESULT result = 0;
  if (m_renderer.BeginDraw(&dc, client.right, client.bottom)) {
    auto stretch = [&](HBITMAP b, const RECT& dst) {
      if (!b || dst.right <= dst.left) return;
      BITMAP info{};
      ::GetObjectW(b, sizeof(info), &info);
      // One column of the bitmap is stretched over the whole width of the target.
      RECT src{0, 0, 1, info.bmHeight};
      m_renderer.SelectBitmap(b);
      m_renderer.StretchDraw(&src, &dst);
      m_renderer.RestoreBitmap();
    };
    if (draw->dwItemSpec == TBCD_CHANNEL) {
      stretch(m_background, client);
      RECT channel{client.left + 1, client.top + 2, client.right - 1, client.bottom + 2};
      RECT thumb{};
      SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
      // The thumb's rectangle splits the channel: the filled part ends at its left side and the
      // empty part starts at its right.
      RECT filled{channel.left, channel.top, thumb.left, channel.bottom};
      RECT empty{thumb.right, channel.top, channel.right, channel.bottom};
      stretch(m_left, RECT{filled.left - 1, channel.top, filled.left, channel.bottom});
      stretch(m_right, RECT{empty.right, channel.top, empty.right + 1, channel.bottom});
      stretch(m_filled, filled);
      stretch(m_empty, empty);
      result = CDRF_SKIPDEFAULT;
    } else if (draw->dwItemSpec == TBCD_THUMB) {
      RECT thumb = VolumeThumbRect(client, GetRangeMin(), GetRangeMax(), GetPos());
      if (m_thumb) {
        m_renderer.SelectBitmap(m_thumb);
        m_renderer.DrawBitmap(0, 0, &thumb, kSkinColorKey);
        m_renderer.RestoreBitmap();
      }
      result = CDRF_SKIPDEFAULT;
    }
    m_renderer.EndDraw();
  }
  // The device context belongs to the control; without the detach, the CDC destructor would delete
  // it.
  dc.Detach();
  return result;
}
