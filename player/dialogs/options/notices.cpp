/*
 * Runs three small modal notices whose answers go to the settings record or back to the caller as
 * the dialog result. Only the similar-files notice also saves the record through the options host.
 */
#include <dialogs/options/notices.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/options_host.h>

namespace {
constexpr UINT kAnalogyTemplate = 182, kUpgradeTemplate = 150, kNoSoundCardTemplate = 179;
enum : int { kAlwaysShow = 1119, kUpgradeYes = 3018, kUpgradeNo = 3019, kDoNotShow = 1106 };
}  // namespace

AnalogyFileListDlg::AnalogyFileListDlg(CWnd* parent) : CDialog(kAnalogyTemplate, parent) {}

void AnalogyFileListDlg::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, kAlwaysShow, always_show_); }

BOOL AnalogyFileListDlg::OnInitDialog() {
  // Set before the base call, whose data exchange then shows it in the check box.
  always_show_ = CurrentAppSettings()->DoNotShowAnalogyFiles;
  return CDialog::OnInitDialog();
}

void AnalogyFileListDlg::Answer(bool yes) {
  // Read the box before EndDialog; both answers, and so Escape too, pass through here.
  UpdateData(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  s.AutoLoadAnalogyFiles = yes;
  s.DoNotShowAnalogyFiles = always_show_ != 0;
  OptionsHost()->SaveSettings();
  EndDialog(yes ? IDOK : IDCANCEL);
}

BEGIN_MESSAGE_MAP(CAskUpgradeDlg, CDialog)
ON_BN_CLICKED(kUpgradeYes, &CAskUpgradeDlg::OnYes)
ON_BN_CLICKED(kUpgradeNo, &CAskUpgradeDlg::OnNo)
END_MESSAGE_MAP()

CAskUpgradeDlg::CAskUpgradeDlg(CWnd* parent) : CDialog(kUpgradeTemplate, parent) {}

CNoSoundCardDlg::CNoSoundCardDlg(CWnd* parent) : CDialog(kNoSoundCardTemplate, parent) {}

void CNoSoundCardDlg::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, kDoNotShow, do_not_show_); }

BOOL CNoSoundCardDlg::OnInitDialog() { return CDialog::OnInitDialog(); }

void CNoSoundCardDlg::OnOK() {
  UpdateData(TRUE);
  // The sense is inverted: a ticked box stores false. The record is changed in memory only.
  CurrentAppSettings()->NoSndCardMsg = do_not_show_ == 0;
  EndDialog(IDOK);
}
