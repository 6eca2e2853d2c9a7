// The alert that tells the user the player has crashed and will end.
#pragma once

#include <afx.h>

class CExceptionAlertDlg : public CDialog {
 public:
  explicit CExceptionAlertDlg(CWnd* parent = nullptr);
  ~CExceptionAlertDlg() override;

  // Without a parent, and when the thread's main window belongs to another thread (a stack overflow
  // hands the alert to a helper thread while the faulting thread waits), the alert runs without an
  // owner: disabling a window of a waiting thread would never return.
  INT_PTR DoModal() override;

  // The three fixed lines, in drawing order.
  static const wchar_t* const kLines[3];
  static const wchar_t kCaption[];

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnPaint();
  void OnDestroy();

  DECLARE_MESSAGE_MAP()

 private:
  INT_PTR RunWithoutOwner();
  void EndAlert(int result);
  void DrawAlert(HDC dc, int width, int height);

  HBITMAP logo_ = nullptr;
  bool without_owner_ = false;
  bool ended_ = false;
  int result_ = -1;
};
