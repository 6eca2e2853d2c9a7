// Three small notices of the main window: similar files found, a newer version, no sound card.
#pragma once

#include <afx.h>

// "예" turns the automatic adding of similar files on, "아니오" (also Escape) off; both store whether the
// notice is shown again and save the settings at once.
class AnalogyFileListDlg : public CDialog {
 public:
  explicit AnalogyFileListDlg(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override { Answer(true); }
  void OnCancel() override { Answer(false); }

 private:
  void Answer(bool yes);
  int always_show_ = 0;
};

// IDYES for "예", IDNO for "아니오", IDCANCEL for Escape and the close box; nothing is stored.
class CAskUpgradeDlg : public CDialog {
 public:
  explicit CAskUpgradeDlg(CWnd* parent);

 protected:
  void OnYes() { EndDialog(IDYES); }
  void OnNo() { EndDialog(IDNO); }
  DECLARE_MESSAGE_MAP()
};

// OK stores whether the notice is shown at the next start; Escape stores nothing.
class CNoSoundCardDlg : public CDialog {
 public:
  explicit CNoSoundCardDlg(CWnd* parent);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  int do_not_show_ = 0;
};
