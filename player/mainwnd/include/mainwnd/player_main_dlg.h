// The player's main window: one object for the life of the program, created from dialog template 3014.
#pragma once

#include <afx.h>
#include <app/crash/exception_handler.h>

#include <mainwnd/received_files_action.h>

#include <memory>

class MainWindowPanels;

// How the main window shows the player.
enum PlayerViewMode {
  kPlayerViewVideo = 1,
  kPlayerViewCompactAudio = 2,
  kPlayerViewBackgroundMusic = 3,
};

class CPlayerMainDlg : public CDialog, public IExceptionHandler {
 public:
  // The one main-window object, built on the first call.
  static CPlayerMainDlg* GetInstance();
  ~CPlayerMainDlg() override;

  // Creates the window (not shown yet) and records its handle for other instances; null on failure.
  CPlayerMainDlg* CreatePlayerMainWindow(PlayerViewMode mode);
  PlayerViewMode GetViewMode() const { return view_mode_; }

  // The crash handler: writes the crash reports, then shows the alert until the user closes it.
  void HandleException(CString text, EXCEPTION_POINTERS* pointers) override;

 protected:
  CPlayerMainDlg();
  BOOL OnInitDialog() override;
  // Enter and Esc do not close the player.
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose();
  void OnSize(UINT type, int cx, int cy);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // A file list from another start of the player, or from this one's own command line.
  BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* copy);

  DECLARE_MESSAGE_MAP()

 private:
  void RecordWindowHandle();
  void ActOnReceivedFiles(ReceivedFilesAction action);

  // Installs the process's exception filter as soon as the main-window object exists.
  CExceptionHandler exception_handler_;
  PlayerViewMode view_mode_ = kPlayerViewVideo;
  std::unique_ptr<MainWindowPanels> panels_;
};
