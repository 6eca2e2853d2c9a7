// A skinned vertical scrollbar beside a report list: it sends the list the scroll requests a system
// scrollbar would, and draws its thumb from the list's scroll state when the list asks.
#pragma once

#include <afx.h>

#include <skin/orva_renderer.h>

class CSkinVScrollbar : public CStatic {
 public:
  CSkinVScrollbar() = default;
  ~CSkinVScrollbar() override;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id, const CString& skinFolder);
  // The list control (a report-style list view) whose scrolling the bar shows.
  void SetListCtrl(CWnd* list) { m_list = list; }
  void UpdateThumb();
  void LineUp();
  void LineDown();
  void PageUp();
  void PageDown();
  int GetThumbTop() const { return m_thumbTop; }
  int GetThumbHeight() const { return m_thumbHeight; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void Scroll(WORD request);
  void Clamp();
  void Draw();
  int Limit() const;
  int Position() const;

  COrvaRenderer m_renderer;
  CWnd* m_list = nullptr;
  BOOL m_dragging = FALSE, m_upHeld = FALSE, m_downHeld = FALSE;
  int m_thumbTop = 14, m_thumbHeight = 81, m_pending = 0;
  HBITMAP m_bitmaps[9] = {};
};
