// What the options window and its pages need of the running player: the main window's direct calls and
// the settings store. The main window registers itself; without it every call does nothing but save.
#pragma once

#include <afx.h>

class IOptionsHost {
 public:
  virtual ~IOptionsHost() = default;
  // Commands 883 (off), 884 (always) and 885 (while playing).
  virtual void SetAlwaysOnTop(UINT) {}
  virtual void RefreshNowPlayingTitle() {}
  virtual void ShowTrayIcon(bool) {}
  // Kinds 0 brightness, 1 contrast, 2 saturation, 3 hue.
  virtual void SetPictureAdjustment(int, int) {}
  virtual void ApplySubtitleSettings() {}
  virtual void ApplySubtitleRendererOptions() {}
  // 1 video, 2 compact audio view, 3 background music.
  virtual int GetViewMode() { return 1; }
  // The window that takes command 985 (visualization switch); none without a main window.
  virtual HWND MainWindow() { return nullptr; }
  virtual void SetStatusMessage(const CString&) {}
  // The page the next options window starts on.
  virtual void RememberOptionsPage(int) {}
  // Stores the settings record; the default writes the record of the running program.
  virtual void SaveSettings();
  // A failure the user must learn of (the default shows a message box owned by `owner`).
  virtual void ShowNotice(HWND owner, const CString& text);
};

// The host of the running player; never null (a default host that stands for no main window).
IOptionsHost* OptionsHost();
// Null restores the default host.
void SetOptionsHost(IOptionsHost* host);
