// The main window's skinned panels: the caption, the control bar and the equaliser panel, laid out for
// the view mode, and what they ask of the main window.
#pragma once

#include <afx.h>

#include <memory>

#include <skin/control_pannel_eq.h>
#include <skin/panel_host.h>
#include <skin/player_seek_dlg.h>
#include <skin/player_title_dlg.h>

class CPlayerMainDlg;

class MainWindowPanels : public IPanelHost {
 public:
  explicit MainWindowPanels(CPlayerMainDlg* main) : main_(main) {}
  // Creates the panels with the installation's skin and gives the window the video view's size.
  void Create();
  void Layout(int width, int height);
  // The part of a client area of this size that the panels leave to the video.
  static RECT VideoArea(int width, int height);
  // The window commands the panels' buttons send that only move the window; TRUE when handled.
  bool OnCommand(UINT id);

  int GetViewMode() override;
  bool IsFullScreenOrMaximized() override;
  int GetPlaybackSource() override { return 0; }
  int GetMusicState() override { return 0; }
  void SetStatusMessage(const CString& text) override;
  void ShowOSDMessage(const CString&) override {}
  void SetMute(bool muted) override;
  void SetViewMode(int, bool) override {}
  void ApplyVolume() override;
  void ApplyEqualizer() override;
  void SetBalance() override;

  CPlayerTitleDlg& Title() { return title_; }
  CPlayerSeekDlg& Bar() { return bar_; }
  CControlPannelEQ& Eq() { return eq_; }

 private:
  CPlayerMainDlg* main_;
  CPlayerTitleDlg title_;
  CPlayerSeekDlg bar_;
  CControlPannelEQ eq_;
};
