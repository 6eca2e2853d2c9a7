// The windows the main window's commands open, from the player's dialogs and options window, and what the
// options window asks of the running main window.
#pragma once

#include <dialogs/bookmark_dlg.h>
#include <dialogs/contents_dlg.h>
#include <dialogs/options/options_host.h>
#include <mainwnd/command_windows.h>

#include <memory>

class CPlayerMainDlg;

class PlayerCommandWindows : public CommandWindows, private IBookmarkHost {
 public:
  // The bookmark and contents windows it makes are owned by the main window, which destroys them with it.
  explicit PlayerCommandWindows(CPlayerMainDlg* main) : main_(main) {}
  bool OpenAddressDialog(CWnd* parent, CPlaylistItem& item) override;
  void ImageCaptureDialog(CPlayerMainDlg* main) override;
  void BookmarkWindow(CPlayerMainDlg* main, bool show) override;
  void ContentsInfoWindow(CPlayerMainDlg* main, int source, const CString& file, IGraphBuilder* graph) override;
  void FileInfoWindow(CPlayerMainDlg* main) override;
  void AboutBox(CWnd* parent) override;
  void OptionsWindow(CWnd* parent, int page, IGraphBuilder* graph) override;
  void PlaylistWindow(CPlayerMainDlg* main, bool show) override;

 private:
  void OpenFavourite(const CString& entry) override;
  void AddFilesToFavourites() override;
  void AddFolderToFavourites() override;

  CPlayerMainDlg* main_;
  std::unique_ptr<CBookMarkDlg> bookmarks_;
  std::unique_ptr<CContentsDlg> contents_;
};

class PlayerOptionsHost : public IOptionsHost {
 public:
  explicit PlayerOptionsHost(CPlayerMainDlg* main) : main_(main) {}
  void SetAlwaysOnTop(UINT id) override;
  void ShowTrayIcon(bool show) override;
  void SetPictureAdjustment(int kind, int value) override;
  void ApplySubtitleSettings() override;
  void ApplySubtitleRendererOptions() override;
  int GetViewMode() override;
  HWND MainWindow() override;
  void SetStatusMessage(const CString& text) override;

 private:
  CPlayerMainDlg* main_;
};
