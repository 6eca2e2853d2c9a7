// The audio/video sync dialog: moves the audio against the video by whole seconds, -10 to +10, at once
// on every move of its slider.
#pragma once

#include <afx.h>

class IAudioSyncOffset {
 public:
  virtual ~IAudioSyncOffset() = default;
  virtual int GetAudioSyncOffset() = 0;                 // milliseconds
  virtual bool SetAudioSyncOffset(int seconds) = 0;     // false when nothing took it
};

class CPlaySyncDlg : public CDialog {
 public:
  explicit CPlaySyncDlg(IAudioSyncOffset& offset);

  CSliderCtrl m_slider;
  int m_position = 0;
  CString m_valueText;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar);
  void OnReset();

  DECLARE_MESSAGE_MAP()

 private:
  void ShowValue(int seconds);
  IAudioSyncOffset& offset_;
};
