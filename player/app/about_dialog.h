// The About dialog of the player: the logo of the skin, the version and the home page on a white face
// with a black frame; a click anywhere closes it.
#pragma once

#include <afx.h>

#include <skin/orva_renderer.h>

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();

 protected:
  BOOL OnInitDialog() override;
  void OnPaint();
  void OnDestroy();
  void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  COrvaRenderer renderer_;
  HBITMAP logo_ = nullptr;
  CString version_label_;
  CString version_;
  CString home_page_;
};

// Runs the About dialog modally without a parent window.
void ShowAboutDialog();
