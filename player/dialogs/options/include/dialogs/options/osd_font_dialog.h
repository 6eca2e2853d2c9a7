// "OSD 글꼴 편집": the font, character set, colours and opacities and the position of the player's
// on-screen texts, on a copy of the settings' on-screen text style written back on OK.
#pragma once

#include <dialogs/options/style_controls.h>

class COSDFontSettingDlg : public CDialog {
 public:
  explicit COSDFontSettingDlg(CWnd* parent);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFont();
  void OnSwatchClicked(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  STSStyle style_;
  CColorStatic swatches_[3];
};
