// The page "기본": tray icon, full screen at start, on-top modes, multiple instances, recent files, the
// on-screen display, the CD database, how Explorer's files are played, music titles and the priority.
#pragma once

#include <dialogs/options/option_page.h>

class COptionBasicDlg : public COptionPage {
 public:
  COptionBasicDlg();
  void Apply() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOnTopClicked(UINT id);
  void OnOsdFont();
  DECLARE_MESSAGE_MAP()

 private:
  int multi_instance_ = 0;
  int always_on_top_ = 0;
  int on_top_while_playing_ = 0;
  int auto_end_fullscreen_ = 0;
  int tray_icon_ = 0;
  int remember_recent_ = 0;
  int start_fullscreen_ = 0;
  int show_playlist_ = 0;
  int internal_codec_ = 1;
  int use_osd_ = 0;
  int free_cddb_ = 0;
  int tag_version_ = 0;
};

// Rows of the priority list and the classes they store.
int PriorityRowOfClass(int priority_class);
int PriorityClassOfRow(int row);
