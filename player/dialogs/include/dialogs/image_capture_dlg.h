// Where captured frames go and in which format; the capture itself is the main window's.
#pragma once

#include <afx.h>

#include <functional>

class CImageCaptureDlg : public CDialog {
 public:
  // `captureFrame` saves the current frame into the capture folder (the main window's frame capture).
  CImageCaptureDlg(CWnd* mainWindow, std::function<void()> captureFrame);

  BOOL OnInitDialog() override;
  static const UINT kOpenCaptureFolderCommand = 36111;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  // The folder browser; empty when cancelled.
  virtual CString ChooseFolder();
  void OnChooseFolder();
  void OnOpenFolder();
  void OnCapture();
  DECLARE_MESSAGE_MAP()

 private:
  CWnd* m_mainWindow;
  std::function<void()> m_captureFrame;
  CComboBox m_format;
  CString m_folder;
};
