// The player's main window: one object for the life of the program, created from dialog template 3014.
#pragma once

#include <afx.h>

// How the main window shows the player.
enum PlayerViewMode {
  kPlayerViewVideo = 1,
  kPlayerViewCompactAudio = 2,
  kPlayerViewBackgroundMusic = 3,
};

class CPlayerMainDlg : public CDialog {
 public:
  // The one main-window object, built on the first call.
  static CPlayerMainDlg* GetInstance();
  ~CPlayerMainDlg() override;

  // Creates the window (not shown yet) and records its handle for other instances; null on failure.
  CPlayerMainDlg* CreatePlayerMainWindow(PlayerViewMode mode);
  PlayerViewMode GetViewMode() const { return view_mode_; }

 protected:
  CPlayerMainDlg();
  BOOL OnInitDialog() override;
  // Enter and Esc do not close the player.
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose();

  DECLARE_MESSAGE_MAP()

 private:
  void RecordWindowHandle();

  PlayerViewMode view_mode_ = kPlayerViewVideo;
};
