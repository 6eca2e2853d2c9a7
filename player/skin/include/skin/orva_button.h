// Owner-drawn skin buttons: a background strip and a face, hover and press tracked by the button,
// a click posted to the parent as WM_COMMAND with the low 16 bits of the control id.
#pragma once

#include <afx.h>

#include <skin/orva_renderer.h>
#include <skin/skin_tooltip.h>

class CxImage;

class COrvaButton : public CButton {
 public:
  COrvaButton() = default;
  ~COrvaButton() override;

  // Always WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, whatever style is passed.
  virtual BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetTransparentColor(COLORREF key);
  BOOL SetTooltip(BOOL enable, LPCWSTR text);
  BOOL SetBackgroundFromBitmap(HBITMAP source, RECT part, BOOL owned);
  void SetFaceBitmap(HBITMAP face, BOOL owned);

  virtual void InvalidateFace();
  virtual void DrawBackground(CDC* dc);
  virtual void DrawFace(const RECT* client);

  BOOL IsHovered() const { return m_hover; }
  BOOL IsPressed() const { return m_pressed; }
  const CString& TooltipText() const { return m_tooltip.Text(); }

 protected:
  void Paint(HDC target);
  LRESULT OnPaintMessage(WPARAM, LPARAM);
  LRESULT OnPrintClient(WPARAM, LPARAM);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }
  LRESULT OnEnable(WPARAM, LPARAM);
  void OnKillFocus(CWnd*);
  void OnSize(UINT, int, int);
  void OnWindowPosChanging(WINDOWPOS*);
  void OnWindowPosChanged(WINDOWPOS*);
  bool OverFace(CPoint point) const { return PtInRect(&m_faceRect, point) != FALSE; }

  HBITMAP m_face = nullptr;
  BOOL m_faceOwned = FALSE;
  HBITMAP m_background = nullptr;
  BOOL m_backgroundOwned = TRUE;
  COLORREF m_key = kNoColorKey;
  BOOL m_keyed = FALSE;
  BOOL m_hover = FALSE, m_pressed = FALSE, m_disabled = FALSE;
  RECT m_faceRect{};
  COrvaRenderer m_renderer;
  CSkinToolTip m_tooltip;

  DECLARE_MESSAGE_MAP()
};

// One bitmap per state and a per-state face offset.
class COrvaImageButton : public COrvaButton {
 public:
  ~COrvaImageButton() override;
  void SetBitmaps(HBITMAP normal, HBITMAP over, HBITMAP down, HBITMAP disabled, COLORREF key, BOOL owned);
  void SetStateOffsets(short normal, short over, short down, short disabled);
  void DrawFace(const RECT* client) override;

 protected:
  void DeleteStateBitmaps();

  HBITMAP m_normal = nullptr, m_over = nullptr, m_down = nullptr, m_disabledBitmap = nullptr;
  BOOL m_bitmapsOwned = FALSE;
  short m_offsets[4] = {0, 0, 1, 0};
};

// Two sets of four state images loaded from files; one set is shown at a time.
class COrva2ImageButton : public COrvaImageButton {
 public:
  ~COrva2ImageButton() override;
  // Paths 2-4 and 6-8 may be null. Shows the second set.
  BOOL SetImages(LPCWSTR n1, LPCWSTR o1, LPCWSTR d1, LPCWSTR x1, LPCWSTR n2, LPCWSTR o2, LPCWSTR d2, LPCWSTR x2,
                 COLORREF key);
  BOOL SelectImageSet(BOOL first);
  BOOL IsFirstSet() const { return m_firstSet; }

 private:
  void DeleteImages();

  BOOL m_firstSet = TRUE;
  BOOL m_imagesOwned = FALSE;
  CxImage* m_images[8] = {};
};
