// What the playlist window asks of the player's main window, which owns it.
#pragma once

#include <afx.h>
#include <strmif.h>

class PlaylistWindowHost {
 public:
  virtual ~PlaylistWindowHost() = default;
  // Opens the playlist's current item from `start`.
  virtual void PlayCurrentPlaylistItem(REFERENCE_TIME start) = 0;
  virtual void StopOrCloseMedia(bool stop) = 0;
  virtual void SetStatusMessage(const CString& text) = 0;
  virtual void ShowOSDMessage(const CString& text) = 0;
  // 0 stopped, 1 paused, 2 running, -1 nothing open.
  virtual int QueryGraphState() = 0;
  // The window's rectangle is remembered only while the main window is neither maximised nor full screen.
  virtual bool IsMaximizedOrFullScreen() = 0;
  // The main window's dialogs that add to the list: files, a folder, an address; and the playlist-file
  // dialog that replaces the list and plays.
  virtual void OpenFiles() = 0;
  virtual void OpenFolder() = 0;
  virtual void OpenUrl() = 0;
  virtual void AddFilesAndPlay() = 0;
  // The main window's shortcuts reach it while the playlist has the focus.
  virtual HACCEL Accelerators() = 0;
  virtual CWnd* MainWindow() = 0;
};
