// The page "재생": the picture size when video starts, the DVD languages, the start action, the
// visualization, the taskbar title, the screen-saver lock and the AutoPlay registration.
#pragma once

#include <dialogs/options/option_page.h>

class COptionPlayDlg : public COptionPage {
 public:
  COptionPlayDlg();
  void Apply() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  DECLARE_MESSAGE_MAP()

 private:
  int visualization_ = 0;
  int taskbar_title_ = 0;
  int screen_saver_lock_ = 0;
  int autoplay_[4] = {};
};
