// The owner-drawn list of the playlist window: one 21-pixel row per item, drawn from the item itself
// (type icon, label, duration, stripes, the current and invalid items in their colours), scrolled by a
// skin scrollbar beside it. Each row's item data is the list position of its item.
#pragma once

#include <afx.h>
#include <commctrl.h>
#include <skin/orva_renderer.h>
#include <skin/skin_vscrollbar.h>

class COrvalonPlaylistDlg;

constexpr UINT kPlaylistListId = 35318;
constexpr int kPlaylistRowHeight = 21;

class CPlayListEx : public CWnd {
 public:
  CPlayListEx() = default;
  ~CPlayListEx() override;

  BOOL Create(COrvalonPlaylistDlg* owner, DWORD style, const RECT& rect, UINT id);
  void PlaceScrollbar();
  CSkinVScrollbar& Scrollbar() { return m_scrollbar; }

  int GetItemCount() const;
  LPARAM GetItemData(int row) const;
  int FindRow(LPARAM data) const;
  int GetTopIndex() const;
  int GetCountPerPage() const;
  bool IsSelected(int row) const;
  void SetSelected(int row, bool selected);
  // The last row at least partly visible, never more than count - 1.
  int GetLastVisibleIndex() const;
  // Row and column of a report list under a client point; -1 when the point is on no cell.
  int HitTestEx(POINT point, int* column) const;
  void DrawItem(const DRAWITEMSTRUCT* draw);
  // The cell under the point as a tool whose text the playlist window gives: its id is
  // ((row << 10) | column) + 1; -1 off the cells and over a row's last 17 pixels (duration and icon).
  INT_PTR OnToolHitTest(POINT point, TOOLINFOW* tool) const;
  // A tooltip's text request: the list's handle goes into lParam and the request to the parent.
  LRESULT ForwardToolTipText(NMHDR* request);
  void SetRedraw(BOOL redraw) {
    m_redrawOff = !redraw;
    if (m_hWnd) SendMessage(WM_SETREDRAW, redraw);
  }
  // While drawing is off the rows change in bulk; the thumb is placed once drawing is back.
  bool IsRedrawOff() const { return m_redrawOff; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void SetUp();
  void FreeImages();
  void Paint();
  void OnVScroll(UINT code, int position);
  // True when the key is handled here.
  bool OnKeyDown(UINT key);
  void TrackTooltip(POINT point);

  COrvalonPlaylistDlg* m_owner = nullptr;
  CSkinVScrollbar m_scrollbar;
  COrvaRenderer m_renderer;
  // Normal and selected icon for types 0-6 (every other type takes 0's).
  HBITMAP m_icons[14] = {};
  HBITMAP m_selection = nullptr;
  CFont m_font;
  bool m_redrawOff = false;
  HWND m_tooltip = nullptr;
  UINT_PTR m_toolId = 0;
};
