// The control bar's seek bar, texts, spectrum and level meter: state, painting and the mouse.
#include <skin/player_seek_dlg.h>

#include <app/core/text_helpers.h>
#include <app/settings/player_settings.h>
#include <skin/mem_dc.h>
#include <skin/panel_host.h>

#include "control_bar_layout.h"
#include "control_bar_meters.h"
#include "control_bar_texts.h"
#include "seek_bar_model.h"

namespace {

enum { kMarqueeTimer = 1 };
int g_marqueePause = 0;  // shared by the program, as the swing's hold

// Must keep the order of the SkinPiece in player_seek_dlg.cpp, whose LoadSkin fills the m_bitmaps
// slots that these names read. A piece added to one list alone shifts the pictures after it.
enum SkinPiece {
  kSeekCenter, kSeekLeft, kSeekRight, kSeekDrag, kThumb, kChannelLeft, kChannelRight, kChannelBuildRight,
  kChannelEnable, kChannelDisable, kChannelEmpty, kChannelIndex, kChannelLeftDisable, kButtonStrip, kInfoLeft,
  kInfoRight, kInfoCenter, kControllerInfoLeft, kControllerInfoRight, kSpectrumBack, kMiniBack
};

const COLORREF kSpectrumColours[7] = {RGB(255, 180, 0), RGB(255, 152, 0), RGB(255, 125, 0), RGB(252, 99, 0),
                                      RGB(235, 77, 0),  RGB(231, 70, 0),  RGB(231, 70, 0)};

// Holds the critical section for the enclosing block. The setters close that block before they ask
// for a repaint, so there the lock covers the arrays alone.
struct Lock {
  CRITICAL_SECTION* cs;
  explicit Lock(CRITICAL_SECTION* c) : cs(c) { EnterCriticalSection(cs); }
  ~Lock() { LeaveCriticalSection(cs); }
};

const UINT kTextFlags = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// Draws a text in a font made for the drawing; returns its extent.
SIZE DrawTextIn(CDC& dc, const CString& text, LPCWSTR face, int points, COLORREF colour, RECT box, UINT flags,
                bool measureOnly = false) {
  CFont font;
  CreateStyledFont(font, face, L"", points);
  HGDIOBJ old = dc.SelectObject(&font);
  SIZE size{};
  ::GetTextExtentPoint32W(dc.m_hDC, text, text.GetLength(), &size);
  if (!measureOnly && !text.IsEmpty()) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(colour);
    dc.DrawText(text, text.GetLength(), &box, flags);
  }
  // font must leave the device context before it is destroyed at the end of the function.
  dc.SelectObject(old);
  return size;
}

void Line(CDC& dc, int x0, int y0, int x1, int y1) {
  ::MoveToEx(dc.m_hDC, x0, y0, nullptr);
  ::LineTo(dc.m_hDC, x1, y1);
}

}  // namespace

// Seek bar.

RECT CPlayerSeekDlg::GetChannelRect() const {
  RECT client{};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  return SeekChannelRect(ViewMode(), MiniForm(), client.right);
}
RECT CPlayerSeekDlg::GetThumbRect() const { return m_seek->ThumbRect(GetChannelRect()); }
RECT CPlayerSeekDlg::GetAvailableRect() const { return m_seek->AvailableRect(GetChannelRect()); }

void CPlayerSeekDlg::RepaintSeek(const RECT& before) {
  if (!m_hWnd) return;
  RECT after = GetThumbRect();
  // On a long file many positions share one pixel; then nothing is redrawn. Otherwise both the old
  // and the new place are, which is why callers take the rectangle before they change the model.
  if (EqualRect(&before, &after)) return;
  RECT both;
  UnionRect(&both, &before, &after);
  InvalidateRect(&both, TRUE);
}

void CPlayerSeekDlg::ClampAndSetPos(LONGLONG pos) {
  RECT before = GetThumbRect();
  if (m_seek->ClampAndSetPos(pos)) RepaintSeek(before);
}

void CPlayerSeekDlg::SetRange(LONGLONG start, LONGLONG stop) {
  bool dvd = m_host && m_host->GetPlaybackSource() == 2;
  RECT before = GetThumbRect();
  if (m_seek->SetRange(start, stop, dvd)) {
    RepaintSeek(before);
    if (HWND main = ::GetParent(m_hWnd)) ::PostMessageW(main, UM_STATUS_REFRESH, 0, 0);
  }
  if (dvd && m_hWnd) {
    RECT channel = GetChannelRect();
    InvalidateRect(&channel, TRUE);
  }
}

void CPlayerSeekDlg::GetRange(LONGLONG* start, LONGLONG* stop) const {
  if (start) *start = m_seek->start();
  if (stop) *stop = m_seek->stop();
}

void CPlayerSeekDlg::SetPos(LONGLONG pos) {
  ClampAndSetPos(pos);
  // Posted even when the position stays the same, unlike ClampAndSetPos, which leaves the main
  // window alone.
  if (HWND main = m_hWnd ? ::GetParent(m_hWnd) : nullptr) ::PostMessageW(main, UM_STATUS_REFRESH, 0, 0);
}

LONGLONG CPlayerSeekDlg::GetPos() const { return m_seek->pos(); }
LONGLONG CPlayerSeekDlg::GetRequestedPos() const { return m_seek->requested(); }
LONGLONG CPlayerSeekDlg::GetAvailablePos() const { return m_seek->available(); }

void CPlayerSeekDlg::SetAvailablePos(LONGLONG pos) {
  // -1 is the lowest value the model is given; smaller ones leave the old position.
  if (pos < -1) return;
  m_seek->SetAvailablePos(pos);
  if (!m_hWnd) return;
  RECT channel = GetChannelRect();
  InvalidateRect(&channel, TRUE);
}

void CPlayerSeekDlg::EnableSeek(BOOL enable) {
  m_seek->EnableSeek(enable != FALSE);
  if (!m_hWnd) return;
  // The thumb is drawn only while seeking is on, and its rectangle may reach beyond the channel,
  // so both are redrawn.
  RECT channel = GetChannelRect(), thumb = GetThumbRect(), both;
  UnionRect(&both, &channel, &thumb);
  InvalidateRect(&both, TRUE);
}

void CPlayerSeekDlg::SeekToX(int x) {
  LONGLONG target = 0;
  if (m_seek->TargetForX(x, GetChannelRect(), &target)) SetPos(target);
}

LONGLONG CPlayerSeekDlg::PosFromX(int x) const { return m_seek->PosFromX(x, GetChannelRect()); }

// Texts.

void CPlayerSeekDlg::SetStatusText(const CString& text) {
  CString trimmed = text;
  trimmed.Trim();
  // Compared after trimming, so a repeated message that differs only in its outer spaces causes no
  // repaint.
  if (trimmed == m_status) return;
  m_status = trimmed;
  if (!m_hWnd) return;
  // PaintMini stores no rectangle for its status, so outside the music view the whole bar is
  // redrawn.
  if (ViewMode() == 3)
    InvalidateRect(&m_musicStatusRect, FALSE);
  else
    Invalidate(FALSE);
}

void CPlayerSeekDlg::SetTimeText(const CString& text) {
  // Empty text is ignored; RefreshLayout and ResetDisplay are the ways to clear the time.
  if (text.IsEmpty()) return;
  CString trimmed = text;
  trimmed.Trim();
  RecalcLayout();
  m_time = trimmed;
  if (!m_hWnd) return;
  InvalidateRect(&m_timeRect, FALSE);
  if (ViewMode() != 3) InvalidateRect(&m_titleRect, FALSE);
}

void CPlayerSeekDlg::SetTitleText(const CString& text) {
  // Stopping the timer before the offset returns to 0 makes the new title start unscrolled and
  // with a full interval. No repaint is asked for here; the first tick, 150 ms later, redraws
  // m_titleRect.
  if (m_hWnd) KillTimer(kMarqueeTimer);
  m_marquee->offset = m_marquee->limit = 0;
  m_title = text;
  if (m_hWnd) SetTimer(kMarqueeTimer, 150, nullptr);
}

void CPlayerSeekDlg::SetMediaTypeText(const CString& text) {
  m_mediaType = text.IsEmpty() ? CString(L"----") : text;
  if (m_hWnd) InvalidateRect(&m_mediaTypeRepaint, FALSE);
}

void CPlayerSeekDlg::SetBitrateText(const CString& kbps, const CString& khz) {
  // One known rate is enough to leave the placeholder. Its text is kept after that, because
  // PaintNormal takes the line height from it.
  if (!kbps.IsEmpty() || !khz.IsEmpty()) {
    m_kbps = kbps;
    m_khz = khz;
  } else {
    m_kbps.Empty();
    m_khz.Empty();
    m_bitratePlaceholder = L"----KBPS ----KHZ";
  }
  if (!m_hWnd) return;
  InvalidateRect(&m_mediaTypeRepaint, FALSE);
  InvalidateRect(&m_titleRect, FALSE);
}

void CPlayerSeekDlg::ResetDisplay() {
  m_time.Empty();
  m_status.Empty();
  m_trackTitle.Empty();
  m_trackArtist.Empty();
  m_trackFormat.Empty();
  RecalcLayout();
  ClearLevelBars();
  {
    Lock lock(&m_displayLock);
    for (float& v : m_spectrum) v = 0;
  }
  if (m_hWnd) Invalidate(FALSE);
}

void CPlayerSeekDlg::UpdateTimeText(LONGLONG pos, LONGLONG duration, BOOL milliseconds, const GUID* timeFormat) {
  SetTimeText(BuildTimeText(pos, duration, milliseconds, timeFormat));
}

void CPlayerSeekDlg::UpdateTimeTextSeconds(double duration, double pos) {
  // Kept so that a click on the time can rebuild the text in the other form without waiting for
  // the next update.
  m_musicDuration = duration;
  m_musicPos = pos;
  SetTimeText(BuildMusicTimeText(duration, pos, m_timeMode == 1));
}

CString CPlayerSeekDlg::FormatSeconds(unsigned seconds, BOOL forceHours) {
  // The :: reaches the free function; without it this method would call itself without end.
  return ::FormatSeconds(seconds, forceHours);
}

void CPlayerSeekDlg::SetSpectrum(const float* values) {
  if (!values) return;
  {
    Lock lock(&m_displayLock);
    ComputeSpectrumBars(values, m_spectrum);
  }
  if (m_hWnd) InvalidateRect(&m_meterRect, FALSE);
}

void CPlayerSeekDlg::SetSpectrumOn(bool on) {
  // Leaves early when nothing changes, so the message is not shown again. The flag also governs
  // the level meter in PaintMusic.
  if ((m_spectrumOn != 0) == on) return;
  for (float& v : m_spectrum) v = 0;
  m_spectrumOn = on ? 1 : 0;
  CString text = on ? L"스펙트럼 On" : L"스펙트럼 Off";
  if (m_host) {
    m_host->SetStatusMessage(text);
    m_host->ShowOSDMessage(text);
  }
}

void CPlayerSeekDlg::SetLevelBars(const float values[20]) {
  {
    Lock lock(&m_displayLock);
    // Copied, so the caller's array is free once this returns; -1 marks a column that PaintMusic
    // skips.
    for (int i = 0; i < 20; ++i) m_levels[i] = values[i];
  }
  if (m_hWnd) InvalidateRect(&m_meterRect, FALSE);
}

void CPlayerSeekDlg::ClearLevelBars() {
  Lock lock(&m_displayLock);
  for (float& v : m_levels) v = 0;
}

// Painting.

void CPlayerSeekDlg::Draw(HBITMAP bitmap, const RECT& dst, COLORREF key) {
  if (!bitmap) return;
  m_renderer.SelectBitmap(bitmap);
  m_renderer.DrawBitmap(0, 0, &dst, key);
  m_renderer.RestoreBitmap();
}

void CPlayerSeekDlg::Stretch(HBITMAP bitmap, const RECT& src, const RECT& dst) {
  // PaintSeek can hand over a part without width, as when the available part reaches the channel's
  // end; it is skipped.
  if (!bitmap || dst.right <= dst.left || dst.bottom <= dst.top) return;
  m_renderer.SelectBitmap(bitmap);
  m_renderer.StretchDraw(&src, &dst);
  m_renderer.RestoreBitmap();
}

void CPlayerSeekDlg::OnPaint() {
  CPaintDC paint(this);
  RECT client;
  GetClientRect(&client);
  // Declared after paint, so it is destroyed first, while the paint context it was made from is
  // still open.
  CMemDC dc(&paint, &client);
  int w = client.right, h = client.bottom;
  if (ViewMode() == 3)
    PaintMusic(dc, w, h);
  else if (NormalView())
    PaintNormal(dc, w, h);
  else if (MiniForm())
    PaintMini(dc, w, h);
}

void CPlayerSeekDlg::PaintSeek(CDC&, bool musicView) {
  // The device context is not used: the drawing goes through m_renderer, so the caller must have
  // begun it.
  RECT channel = GetChannelRect();
  if (IsRectEmpty(&channel)) return;
  RECT inner = channel;
  inner.left += 1;
  inner.right -= 1;
  RECT leftEnd{channel.left, channel.top, channel.left + 1, channel.bottom};
  RECT rightEnd{channel.right - 1, channel.top, channel.right, channel.bottom};
  bool on = m_seek->SeekOn();
  RECT src{0, 0, 1, 3};
  RECT thumb = GetThumbRect(), available = GetAvailableRect();
  if (musicView) {
    Draw(m_bitmaps[kChannelLeft], leftEnd);
    Draw(m_bitmaps[kChannelRight], rightEnd);
    if (m_bitmaps[kChannelEnable] && m_bitmaps[kChannelDisable] && m_bitmaps[kChannelEmpty]) {
      if (!on) {
        // Without seeking, the channel is one empty strip, and the thumb is left out below.
        Stretch(m_bitmaps[kChannelEmpty], src, inner);
      } else {
        Stretch(m_bitmaps[kChannelEnable], src, available);
        Stretch(m_bitmaps[kChannelDisable], src, RECT{available.right, inner.top, inner.right, inner.bottom});
      }
    }
  } else {
    Draw(m_bitmaps[on ? kChannelLeft : kChannelLeftDisable], leftEnd);
    Draw(m_bitmaps[m_seek->available() < m_seek->stop() ? kChannelRight : kChannelBuildRight], rightEnd);
    if (m_bitmaps[kChannelEnable] && m_bitmaps[kChannelDisable] && m_bitmaps[kChannelEmpty] &&
        m_bitmaps[kChannelIndex]) {
      if (!on) {
        Stretch(m_bitmaps[kChannelEmpty], src, inner);
      } else {
        // Three parts: played, not yet available, and available ahead of the thumb. With the
        // channel at 10 to 210, the thumb at 80 to 90 and available.right at 150, they cover 11 to
        // 80, 150 to 209 and 90 to 150.
        Stretch(m_bitmaps[kChannelEnable], src, RECT{inner.left, inner.top, thumb.left, inner.bottom});
        Stretch(m_bitmaps[kChannelDisable], src, RECT{available.right, inner.top, inner.right, inner.bottom});
        Stretch(m_bitmaps[kChannelIndex], src, RECT{thumb.right, inner.top, available.right, inner.bottom});
      }
    }
  }
  if (on && m_bitmaps[kThumb]) Draw(m_bitmaps[kThumb], thumb, kSkinColorKey);
}

void CPlayerSeekDlg::PaintSpectrum(CDC& dc, const RECT& area) {
  // Stored even while the meter is off, because a click in this area is what turns it on again.
  m_meterRect = area;
  if (!m_spectrumOn) return;
  for (int d = 0; d < 7; ++d) {
    CPen pen(PS_SOLID, 1, kSpectrumColours[d]);
    HGDIOBJ old = dc.SelectObject(&pen);
    // A bar lights the rows below its value: 2.5 lights rows 0, 1 and 2. Bars stand 4 pixels apart
    // and are 3 wide, as LineTo leaves out its end point.
    for (int i = 0; i < 11; ++i)
      if (m_spectrum[i] > d) Line(dc, area.left + 4 * i, area.bottom - 2 * d - 2, area.left + 4 * i + 3, area.bottom - 2 * d - 2);
    dc.SelectObject(old);
  }
}

void CPlayerSeekDlg::PaintNormal(CDC& dc, int W, int H) {
  RECT all{0, 0, W, H};
  dc.FillSolidRect(&all, RGB(211, 211, 211));
  if (m_renderer.BeginDraw(&dc, W, H)) {
    Draw(m_bitmaps[kSeekLeft], RECT{0, 53, 9, H}, kSkinColorKey);
    Stretch(m_bitmaps[kSeekCenter], RECT{0, 0, 1, 47}, RECT{9, 53, W - 9, H});
    Draw(m_bitmaps[kSeekRight], RECT{W - 9, 53, W, H}, kSkinColorKey);
    Draw(m_bitmaps[kSeekDrag], RECT{W - 12, H - 12, W, H}, kSkinColorKey);
    Draw(m_bitmaps[kInfoLeft], RECT{0, 0, 9, 53});
    Draw(m_bitmaps[kInfoRight], RECT{W - 9, 0, W, 53});
    Draw(m_bitmaps[kControllerInfoLeft], RECT{9, 0, 12, 53});
    Stretch(m_bitmaps[kInfoCenter], RECT{0, 0, 1, 53}, RECT{12, 0, W - 12, 53});
    Draw(m_bitmaps[kControllerInfoRight], RECT{W - 12, 0, W - 9, 53});
    PaintSeek(dc, false);
    Draw(m_bitmaps[kSpectrumBack], RECT{W - 135, 14, W - 82, 27});
    // Text is drawn after the renderer has ended, so it lies on the finished background.
    m_renderer.EndDraw();
  }
  const COLORREF grey = RGB(97, 97, 97), amber = RGB(225, 169, 0);
  if (!m_mediaType.IsEmpty()) {
    SIZE s = DrawTextIn(dc, m_mediaType, L"Small Fonts", 6, grey, RECT{}, 0, true);
    m_mediaTypeRect = RECT{W - 78, 12, W - 78 + s.cx, 12 + s.cy};
    DrawTextIn(dc, m_mediaType, L"Small Fonts", 6, grey, m_mediaTypeRect, kTextFlags);
    // Larger than the text itself: it runs to the right edge and from 12 to 32, so a longer next
    // text and the start of the rates line below are redrawn too.
    m_mediaTypeRepaint = RECT{W - 78, 12, W, m_mediaTypeRect.top + 20};
  }
  SIZE p = DrawTextIn(dc, m_bitratePlaceholder, L"Small Fonts", 6, grey, RECT{}, 0, true);
  if (m_kbps.IsEmpty() && m_khz.IsEmpty()) {
    if (!m_bitratePlaceholder.IsEmpty()) {
      m_bitrateRect = RECT{W - 78, p.cy + 9, W - 78 + p.cx, 2 * p.cy + 9};
      DrawTextIn(dc, m_bitratePlaceholder, L"Small Fonts", 6, grey, m_bitrateRect, kTextFlags);
    }
  } else {
    // Four columns counted from the right edge: at W = 400, m_kbps starts at 322, KBPS at 337,
    // m_khz at 359 and KHZ at 369.
    int top = 19, bottom = p.cy + 19;
    DrawTextIn(dc, L"KBPS", L"Small Fonts", 6, grey, RECT{W - 63, top, W - 41, bottom}, kTextFlags);
    DrawTextIn(dc, L"KHZ", L"Small Fonts", 6, grey, RECT{W - 31, top, W - 15, bottom}, kTextFlags);
    DrawTextIn(dc, m_kbps, L"Small Fonts", 6, amber, RECT{W - 78, top, W - 63, bottom}, kTextFlags);
    DrawTextIn(dc, m_khz, L"Small Fonts", 6, amber, RECT{W - 41, top, W - 30, bottom}, kTextFlags);
    m_bitrateRect = RECT{W - 78, top, W - 15, bottom};
  }
  if (!m_time.IsEmpty()) {
    SIZE s = DrawTextIn(dc, m_time, L"small fonts", 9, amber, RECT{}, 0, true);
    m_timeRect = RECT{15, 15, s.cx + 20, s.cy + 15};
    DrawTextIn(dc, m_time, L"small fonts", 9, amber, m_timeRect, kTextFlags);
  }
  const CString& line = m_status.IsEmpty() ? m_title : m_status;
  // An X lends its height when there is no text, so m_titleRect is still a full line for later
  // repaints.
  SIZE s = DrawTextIn(dc, line.IsEmpty() ? CString(L"X") : line, L"돋움", 9, RGB(179, 179, 179), RECT{}, 0, true);
  m_titleRect = RECT{22, 35, W - 15, s.cy + 35};
  if (!line.IsEmpty()) DrawTextIn(dc, line, L"돋움", 9, RGB(179, 179, 179), m_titleRect, kTextFlags);
  PaintSpectrum(dc, RECT{W - 130, 13, W - 87, 28});
}

void CPlayerSeekDlg::PaintMini(CDC& dc, int W, int H) {
  if (m_renderer.BeginDraw(&dc, W, H)) {
    Draw(m_bitmaps[kMiniBack], RECT{0, 0, W, H});
    m_renderer.EndDraw();
  }
  const COLORREF text = RGB(179, 179, 179);
  if (!m_status.IsEmpty()) {
    SIZE s = DrawTextIn(dc, m_status, L"Small Fonts", 7, text, RECT{}, 0, true);
    DrawTextIn(dc, m_status, L"Small Fonts", 7, text, RECT{67, 9, 155, 9 + s.cy}, kTextFlags);
  } else if (!m_title.IsEmpty()) {
    SIZE s = DrawTextIn(dc, m_title, L"Small Fonts", 7, text, RECT{}, 0, true);
    m_titleRect = RECT{67, 9, 153, 9 + s.cy};
    m_marquee->Measure(s.cx);
    // The clip keeps the scrolled title within its 86 pixels. At an offset of -20 the text starts
    // at 47, and the part left of 67 is cut off. The box is as wide as the whole text and has no
    // ellipsis flag, or the end could not scroll into view.
    HRGN clip = ::CreateRectRgnIndirect(&m_titleRect);
    ::SelectClipRgn(dc.m_hDC, clip);
    DrawTextIn(dc, m_title, L"Small Fonts", 7, text, RECT{67 + m_marquee->offset, 9, 67 + m_marquee->offset + s.cx, 9 + s.cy},
               DT_SINGLELINE | DT_NOPREFIX);
    ::SelectClipRgn(dc.m_hDC, nullptr);
    ::DeleteObject(clip);
  }
  PaintSpectrum(dc, RECT{19, 7, 62, 22});
}

void CPlayerSeekDlg::PaintMusic(CDC& dc, int W, int H) {
  RECT below{0, 60, W, H};
  dc.FillSolidRect(&below, RGB(0, 0, 0));
  if (m_renderer.BeginDraw(&dc, W, H)) {
    Draw(m_bitmaps[kSeekLeft], RECT{0, 59, 4, H});
    Stretch(m_bitmaps[kSeekCenter], RECT{0, 0, 1, 64}, RECT{4, 59, W - 4, H});
    Draw(m_bitmaps[kSeekRight], RECT{W - 4, 59, W, H});
    Draw(m_bitmaps[kSeekDrag], RECT{W - 12, H - 12, W, H});
    PaintSeek(dc, true);
    m_renderer.EndDraw();
  }
  RECT separators[] = {{226, H - 40, 227, H - 15}, {W - 57, 153, W - 56, 166}, {W - 25, 153, W - 24, 166}};
  for (const RECT& r : separators) dc.FillSolidRect(&r, RGB(159, 162, 167));
  RECT edges[] = {{0, 60, 1, H}, {W - 1, 60, W, H}, {0, H - 1, W, H}, {0, 60, W, H - 125}};
  // The last edge has height only in a tall bar: H = 200 gives 60 to 75, while H = 180 gives a
  // bottom of 55 and is skipped.
  for (const RECT& r : edges)
    if (r.bottom > r.top) dc.FillSolidRect(&r, RGB(0, 0, 0));
  m_musicStatusRect = RECT{10, 10, W - 110, 22};
  // Wide enough for "00:00:00 / 00:00:00": the right edge's 15 pixels cut every time text.
  m_timeRect = RECT{W - 125, 15, W, 27};
  if (m_time.IsEmpty()) m_time = L"00:00 / 00:00";
  // Without a track title no text is drawn, a status or the time included.
  if (!m_trackTitle.IsEmpty()) {
    const COLORREF amber = RGB(225, 169, 0);
    DrawTextIn(dc, m_status.IsEmpty() ? m_trackTitle : m_status, L"돋움", 9, amber, m_musicStatusRect, kTextFlags);
    DrawTextIn(dc, m_trackArtist, L"돋움", 9, amber, RECT{10, 24, W - 110, 36}, kTextFlags);
    DrawTextIn(dc, m_trackFormat, L"돋움", 9, amber, RECT{10, 38, W - 110, 50}, kTextFlags);
    DrawTextIn(dc, m_time, L"돋움", 9, amber, m_timeRect, kTextFlags | DT_CENTER);
  }
  m_meterRect = RECT{W - 110, 0, W, 40};
  if (!m_spectrumOn) return;
  // Held for the whole meter, so SetLevelBars cannot change the columns halfway through a drawing.
  Lock lock(&m_displayLock);
  CPen dark(PS_SOLID, 1, RGB(52, 91, 0)), light(PS_SOLID, 1, RGB(188, 209, 122));
  HGDIOBJ old = dc.SelectObject(&dark);
  bool paused = m_host && m_host->GetMusicState() == 2;
  for (int i = 0; i < 20; ++i) {
    if (m_levels[i] == -1) continue;
    int x = W - 110 + 5 * i;
    // Twenty segments rise from the bottom in steps of 2: j = 1 lies at 38 and j = 20 at 0. The
    // unlit ones are drawn dark.
    for (int j = 1; j <= 20; ++j) {
      dc.SelectObject(LevelSegmentLit(m_levels[i], j, paused) ? &light : &dark);
      Line(dc, x, 40 - 2 * j, x + 4, 40 - 2 * j);
    }
  }
  dc.SelectObject(old);
}

// Mouse and timer.

void CPlayerSeekDlg::OnLButtonDown(UINT, CPoint point) {
  // A click on the meter toggles it and ends here, so it cannot also start a seek or reach the
  // frame tests.
  if (PtInRect(&m_meterRect, point)) {
    SetSpectrumOn(!m_spectrumOn);
    InvalidateRect(&m_meterRect, FALSE);
    return;
  }
  // No return follows: a click on the time goes on to the tests below.
  if (ViewMode() == 3 && PtInRect(&m_timeRect, point)) {
    m_timeMode = m_timeMode ? 0 : 1;
    SetTimeText(BuildMusicTimeText(m_musicDuration, m_musicPos, m_timeMode == 1));
    InvalidateRect(&m_timeRect, FALSE);
  }
  RECT hit = m_seek->HitArea(GetChannelRect());
  HWND main = ::GetParent(m_hWnd);
  if (m_seek->enabled() && PtInRect(&hit, point)) {
    ::SetCapture(m_hWnd);
    SeekToX(point.x);
    // The message holds just the low 16 bits of the position: 70000 arrives as 4464. The full
    // value is to be had from GetPos. The high word is 4 for a press and 5 for a drag.
    if (main)
      ::PostMessageW(main, WM_HSCROLL, MAKEWPARAM(LOWORD(m_seek->pos()), 4), reinterpret_cast<LPARAM>(m_hWnd));
    Default();
    return;
  }
  RECT client;
  GetClientRect(&client);
  LPCWSTR cursor = nullptr;
  BarMode mode{ViewMode(), m_settings ? m_settings->iMusicSkin : 0};
  // A nonzero code names a part of a window frame. Forwarding it as WM_NCLBUTTONDOWN makes the
  // main window act as if that part of its own frame had been pressed; the message needs screen
  // coordinates, hence the conversion below.
  int code = ControlBarHitCode(mode, m_settings && m_settings->VisualizationStatus,
                               m_host && m_host->IsFullScreenOrMaximized(), client.right, client.bottom, point.x,
                               point.y, &cursor);
  if (!code || !main) return;
  if (cursor) ::SetCursor(::LoadCursorW(nullptr, cursor));
  POINT screen = point;
  ::ClientToScreen(m_hWnd, &screen);
  ::SendMessageW(main, WM_NCLBUTTONDOWN, code, MAKELPARAM(screen.x, screen.y));
}

void CPlayerSeekDlg::OnMouseMove(UINT flags, CPoint point) {
  HWND main = ::GetParent(m_hWnd);
  // Capture and the held button are both required, so a pointer that enters with the button
  // pressed elsewhere does not seek.
  if (::GetCapture() == m_hWnd && (flags & MK_LBUTTON)) {
    RECT available = GetAvailableRect();
    // A drag stops at the end of the available part; the first click is not held back this way.
    int x = point.x > available.right ? available.right : point.x;
    SeekToX(x);
    if (main)
      ::PostMessageW(main, WM_HSCROLL, MAKEWPARAM(LOWORD(m_seek->pos()), 5), reinterpret_cast<LPARAM>(m_hWnd));
  }
  RECT hit = m_seek->HitArea(GetChannelRect());
  if (m_seek->enabled() && PtInRect(&hit, point) && m_host)
    m_host->SetStatusMessage(SeekHoverText(PosFromX(point.x), m_seek->stop()));
  RECT client;
  GetClientRect(&client);
  BarMode mode{ViewMode(), m_settings ? m_settings->iMusicSkin : 0};
  LPCWSTR cursor = ControlBarHoverCursor(mode, m_settings && m_settings->VisualizationStatus,
                                         m_host && m_host->IsFullScreenOrMaximized(), client.right, client.bottom,
                                         point.x, point.y);
  if (cursor) ::SetCursor(::LoadCursorW(nullptr, cursor));
}

void CPlayerSeekDlg::OnTimer(UINT_PTR id) {
  if (id != kMarqueeTimer) return;
  m_marquee->Tick(g_marqueePause);
  InvalidateRect(&m_titleRect, FALSE);
}
