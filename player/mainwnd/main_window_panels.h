// The main window's skinned panels: the caption, the control bar and the equaliser panel, laid out for
// the view mode, and what they ask of the main window.
#pragma once

#include <afx.h>
#include <mainwnd/view_geometry.h>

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
  // Places the caption and the control bar; an empty rectangle hides the panel.
  void Layout(const ViewLayout& layout);
  // The caption's and the control bar's layout for the current view mode.
  void ApplyViewMode();
  void ShowEqualizer(bool show);
  // The window commands the panels' buttons send that only move the window; TRUE when handled.
  bool OnCommand(UINT id);

  int GetViewMode() override;
  bool IsFullScreenOrMaximized() override;
  int GetPlaybackSource() override;
  int GetMusicState() override { return 0; }
  void SetStatusMessage(const CString& text) override;
  void ShowOSDMessage(const CString&) override {}
  void SetMute(bool muted) override;
  void SetViewMode(int mode, bool) override;
  void ApplyVolume() override;
  void ApplyEqualizer() override;
  void SetBalance() override;

  CPlayerTitleDlg& Title() { return title_; }
  CPlayerTitleDlg& FullScreenTitle() { return full_screen_title_; }
  CPlayerSeekDlg& Bar() { return bar_; }
  CControlPannelEQ& Eq() { return eq_; }

 private:
  CPlayerMainDlg* main_;
  CPlayerTitleDlg title_;
  CPlayerTitleDlg full_screen_title_;
  CPlayerSeekDlg bar_;
  CControlPannelEQ eq_;
};
