/*
 * Loads the playback page from the settings and writes the choices back in Apply. Check boxes pass
 * through member variables and UpdateData, while combo boxes are filled and read directly. A DVD
 * language row carries its language id as item data, but for picture size and start action the row
 * number itself is the setting. AutoPlay choices go through registration helpers instead of the
 * settings object.
 */
#include <dialogs/options/play_page.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/autoplay_registration.h>
#include <dialogs/options/dvd_languages.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/page_controls.h>

namespace {
constexpr UINT kTemplate = 147;
enum : int {
  kPictureSize = 1010, kDvdMenu = 1012, kDvdAudio = 1013, kDvdSubtitle = 1014, kStartAction = 3039,
  kVisualization = 1024, kTaskbarTitle = 1082, kScreenSaverLock = 1113,
};
// The AutoPlay check box of each kind.
constexpr int kAutoPlayChecks[kAutoPlayKindCount] = {1017, 1018, 1016, 1015};
constexpr UINT kVisualizationSwitch = 985;
constexpr int kCompactAudioView = 2;

// Settings store the row number, so a change of order here would change the meaning of saved
// values.
const wchar_t* const kPictureSizes[] = {L"50%", L"100%", L"200%"};
const wchar_t* const kStartActions[] = {L"동작없음(기본)", L"최근 폴더 열기", L"이어서 재생"};

void FillLanguages(CWnd* page, int id, LCID stored) {
  // Row 0 is selected when the stored language is not in the table.
  int selection = 0;
  for (int i = 0; i < kDvdLanguageCount; ++i) {
    const int row = static_cast<int>(
        page->SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDvdLanguages[i].name)));
    // The id goes on the row the control reported, which lets SelectedLanguage read it back
    // without the table.
    page->SendDlgItemMessage(id, CB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(kDvdLanguages[i].lcid));
    if (selection == 0 && kDvdLanguages[i].lcid == stored) selection = row;
  }
  page->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(selection));
}

LCID SelectedLanguage(CWnd* page, int id) {
  return static_cast<LCID>(page->SendDlgItemMessage(id, CB_GETITEMDATA, static_cast<WPARAM>(ComboSelection(page, id))));
}
}  // namespace

BEGIN_MESSAGE_MAP(COptionPlayDlg, COptionPage)
END_MESSAGE_MAP()

COptionPlayDlg::COptionPlayDlg() : COptionPage(kTemplate) {}

void COptionPlayDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kVisualization, visualization_);
  DDX_Check(dx, kTaskbarTitle, taskbar_title_);
  DDX_Check(dx, kScreenSaverLock, screen_saver_lock_);
  for (int kind = 0; kind < kAutoPlayKindCount; ++kind) DDX_Check(dx, kAutoPlayChecks[kind], autoplay_[kind]);
}

BOOL COptionPlayDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  FillLanguages(this, kDvdSubtitle, s.DVDSubtitle);
  FillLanguages(this, kDvdAudio, s.DVDAudio);
  FillLanguages(this, kDvdMenu, s.DVDMenu);
  visualization_ = s.VisualizationStatus;
  taskbar_title_ = s.ShowTitlebar;
  screen_saver_lock_ = s.ScreenSaveLock;
  FillComboTexts(this, kPictureSize, kPictureSizes, s.Focus);
  for (int kind = 0; kind < kAutoPlayKindCount; ++kind) {
    // Without fXPOrLater the boxes are greyed out and the registration is not queried.
    if (s.fXPOrLater)
      autoplay_[kind] = IsAutoPlayHandlerSet(kind);
    else
      GetDlgItem(kAutoPlayChecks[kind])->EnableWindow(FALSE);
  }
  FillComboTexts(this, kStartAction, kStartActions, s.StartPlayMode);
  // Copies the members into the check boxes, so it has to come after they are loaded.
  UpdateData(FALSE);
  return TRUE;
}

void COptionPlayDlg::Apply() {
  // Refreshes the members first; the check box values used below would otherwise be the ones from
  // opening the page.
  UpdateData(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  s.DVDSubtitle = SelectedLanguage(this, kDvdSubtitle);
  s.DVDAudio = SelectedLanguage(this, kDvdAudio);
  s.DVDMenu = SelectedLanguage(this, kDvdMenu);
  s.Focus = ComboSelection(this, kPictureSize);
  s.AFocus = true;
  s.ShowTitlebar = taskbar_title_ != 0;
  s.ScreenSaveLock = screen_saver_lock_ != 0;
  s.StartPlayMode = ComboSelection(this, kStartAction);
  // Runs for each kind whether ticked or not, so a cleared box reaches the helper too.
  for (int kind = 0; kind < kAutoPlayKindCount; ++kind) SetAutoPlayHandler(kind, autoplay_[kind] != 0, s.fXPOrLater);
  IOptionsHost* host = OptionsHost();
  // In this view the command is a toggle, so it is sent only when the box and the setting differ;
  // sending it for equal values would reverse the user's choice. Without a main window the setting
  // stays as it was. In other views the box is stored directly.
  if (host->GetViewMode() == kCompactAudioView) {
    // The main window flips the setting and its view itself.
    if (s.VisualizationStatus != (visualization_ != 0) && host->MainWindow())
      ::SendMessageW(host->MainWindow(), WM_COMMAND, kVisualizationSwitch, 0);
  } else {
    s.VisualizationStatus = visualization_ != 0;
  }
}
