// The page "영상": the video renderer, the full-screen display mode, the three seek steps and the four
// picture adjustments, which act on the playing video while their sliders move.
#pragma once

#include <app/settings/display_mode.h>
#include <dialogs/options/option_page.h>

#include <vector>

class COptionVideoDlg : public COptionPage {
 public:
  COptionVideoDlg();
  void Apply() override;
  // The modes offered after the first row ("해상도 변경 안함").
  const std::vector<dispmode>& DisplayModes() const { return modes_; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar);
  void OnStepDefaults();
  void OnResetPicture(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  std::vector<dispmode> modes_;
  int renderer_ = 0;
  int small_step_ = 0;
  int medium_step_ = 0;
  int large_step_ = 0;
  int brightness_ = 256;
  int contrast_ = 128;
  int saturation_ = 64;
  int hue_ = 180;
};
