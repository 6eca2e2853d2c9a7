// What the panels ask of the main window besides the commands they post to it. The main window
// implements it; tests give a recording one.
#pragma once

#include <afx.h>

class IPanelHost {
 public:
  virtual ~IPanelHost() = default;
  virtual int GetViewMode() = 0;
  virtual bool IsFullScreenOrMaximized() = 0;
  virtual int GetPlaybackSource() = 0;  // 2 is the DVD source
  virtual int GetMusicState() = 0;      // 2 is paused
  virtual void SetStatusMessage(const CString& text) = 0;
  virtual void ShowOSDMessage(const CString& text) = 0;
  virtual void SetMute(bool muted) = 0;
  virtual void SetViewMode(int mode, bool mini) = 0;
  virtual void ApplyVolume() = 0;
  virtual void ApplyEqualizer() = 0;
  virtual void SetBalance() = 0;
  // The main window's accelerators for keys pressed in a panel; FALSE when none took the key.
  virtual BOOL TranslateAccelerator(MSG*) { return FALSE; }
};
