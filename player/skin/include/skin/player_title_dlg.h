// The skinned caption of the main window: its strip, logo and title, seven buttons, and dragging and
// sizing of the main window through the caption.
#pragma once

#include <afx.h>

#include <skin/orva_button.h>
#include <skin/orva_renderer.h>

class COrvalonPlayerAppSettings;
class IPanelHost;

class CPlayerTitleDlg : public CDialog {
 public:
  CPlayerTitleDlg() = default;
  ~CPlayerTitleDlg() override;

  BOOL Create(CWnd* parent, IPanelHost* host, COrvalonPlayerAppSettings* settings, const CString& skinFolder);
  BOOL OnInitDialog() override;
  // MFC calls this for messages bound for the dialog and its child buttons before they are
  // dispatched; returning TRUE stops the dispatch.
  BOOL PreTranslateMessage(MSG* msg) override;

  void SetTitle(const CString& text);
  void SetMaximized(BOOL maximized);
  void ApplyViewMode();
  const CString& GetTitle() const { return m_title; }
  COrvaButton* GetButton(int index) const;

 protected:
  void OnPaint();
  // TRUE claims that the background is done, so OnPaint has to cover the whole invalid area.
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnDestroy();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void Layout();
  void EnterMiniMode();

  COrvaImageButton m_logo, m_full;
  // The one button of the seven with two image sets, so a single control can change between two
  // faces through SelectImageSet.
  COrva2ImageButton m_maximize;
  COrvaImageButton m_minimize, m_close, m_visualize, m_mini;
  CString m_title;
  COrvaRenderer m_renderer;
  // Plain handles are not freed by going out of scope, so the dialog has to delete those it owns.
  HBITMAP m_logoImage = nullptr, m_center = nullptr, m_left = nullptr, m_right = nullptr;
  IPanelHost* m_host = nullptr;
  COrvalonPlayerAppSettings* m_settings = nullptr;
  CString m_skinFolder;
};
