// Sliders drawn from a channel bitmap and a thumb bitmap, each with an optional active variant.
// Moves are posted as UM_SLIDER_MOVING (drag, wheel) and UM_SLIDER_MOVED (end of drag, keyboard)
// with the control id and the new position.
#pragma once

#include <afx.h>

#include <skin/skin_tooltip.h>

class CBitmapSlider : public CStatic {
 public:
  CBitmapSlider() = default;
  ~CBitmapSlider() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL LoadChannelBitmaps(LPCWSTR channel, LPCWSTR active, BOOL transparent, COLORREF key);
  BOOL LoadThumbBitmaps(LPCWSTR thumb, LPCWSTR active, BOOL transparent, COLORREF key);
  void SetRange(int min, int max, BOOL redraw = FALSE);
  void SetPos(int pos);
  int GetPos() const { return m_pos; }
  int GetRangeMin() const { return m_min; }
  int GetRangeMax() const { return m_max; }
  int SetPageSize(int page);
  void SetMargins(int left, int top, int right, int bottom);
  void SetFocusRectShown(BOOL show, BOOL redraw = FALSE);
  void SetTooltipText(const CString& text);
  const CString& GetTooltipText() const { return m_tooltip.Text(); }
  void SetVertical(BOOL vertical) { m_vertical = vertical; }
  BOOL IsEnabledSlider() const { return m_enabled; }
  int PixelFromPos(int pos) const;
  int PosFromPixel(int pixel) const;

 protected:
  virtual HWND NotifyWindow() const;
  virtual bool SnapsToZero() const { return true; }
  void Post(UINT message) const;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  LRESULT OnGetDlgCode(WPARAM, LPARAM);
  LRESULT OnEnable(WPARAM, LPARAM);
  void OnSetFocus(CWnd*);
  void OnKillFocus(CWnd*);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

  void DeleteBitmaps();
  int Along(CPoint point) const { return m_vertical ? point.y : point.x; }

  int m_max = 100, m_min = 0, m_pos = 0, m_page = 20;
  RECT m_client{};
  int m_width = 0, m_height = 0;
  int m_thumbWidth = 0, m_thumbHeight = 0;
  int m_marginLeft = 0, m_marginRight = 0, m_marginTop = 0, m_marginBottom = 0;
  int m_savedX = -1, m_savedY = -1;
  int m_dragOffset = 0;
  BOOL m_vertical = FALSE;
  BOOL m_activeChannel = FALSE, m_activeThumb = FALSE;
  BOOL m_transparentChannel = FALSE, m_transparentThumb = FALSE;
  BOOL m_thumbLoaded = FALSE, m_channelLoaded = FALSE;
  BOOL m_dragging = FALSE;
  BOOL m_hasFocus = FALSE;
  BOOL m_drawFocus = TRUE, m_enabled = TRUE;
  HBITMAP m_channel = nullptr, m_channelMask = nullptr, m_channelActive = nullptr, m_channelActiveMask = nullptr,
          m_thumb = nullptr, m_thumbMask = nullptr, m_thumbActive = nullptr, m_thumbActiveMask = nullptr,
          m_thumbBackground = nullptr;
  CSkinToolTip m_tooltip;
};

// The same slider as a pop-up of its own that closes after one adjustment. One exists at most.
class CVolumeSlider : public CBitmapSlider {
 public:
  // Opens the pop-up, or closes the open one and returns null.
  static CVolumeSlider* ShowPopup(const RECT* screenRect, CWnd* notify);
  static CVolumeSlider* Current();

 protected:
  HWND NotifyWindow() const override { return m_notify; }
  bool SnapsToZero() const override { return false; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKillFocus(CWnd*);
  void OnSize(UINT, int, int);
  void OnClose();
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  HWND m_notify = nullptr;
};
