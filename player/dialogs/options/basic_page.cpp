/*
 * Shows and stores the general player options. OnInitDialog copies the settings into members and
 * pushes them to the controls; Apply pulls them back, stores them and has the host carry out what
 * must change at once. The combo boxes stay outside the data exchange and are filled and read by
 * row. The always-on-top setting is one number shown as two check boxes, and Apply changes it
 * through the host instead of storing it here.
 */
#include <dialogs/options/basic_page.h>

#include <afx_ddx.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/page_controls.h>
#include <dialogs/options/osd_font_dialog.h>

namespace {
constexpr UINT kTemplate = 141;
enum : int {
  kTray = 1004, kStartFullScreen = 1005, kAlwaysOnTop = 1006, kMultiInstance = 1007, kRememberRecent = 1008,
  kPriority = 1009, kOnTopWhilePlaying = 1010, kShowPlaylist = 1060, kInternalCodec = 1112, kUseOsd = 3013,
  kAutoEndFullScreen = 11085, kPlayMode = 3103, kTagStyle = 3104, kFreeCddb = 3105, kOsdFont = 3106,
  kTagVersion = 3131,
};
constexpr UINT kCmdOnTopOff = 883, kCmdOnTopAlways = 884, kCmdOnTopWhilePlaying = 885;

const wchar_t* const kPriorityTexts[] = {L"작업 우선순위 낮음", L"작업 우선순위 보통", L"작업 우선순위 높음",
                                         L"작업 우선순위 실시간"};
// Runs parallel to kPriorityTexts: a combo row is an index into both, so they must be reordered
// together.
constexpr int kPriorityClasses[] = {BELOW_NORMAL_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS, ABOVE_NORMAL_PRIORITY_CLASS,
                                    REALTIME_PRIORITY_CLASS};
const wchar_t* const kPlayModeTexts[] = {L"재생목록을 모두 삭제한후 새로 추가한 컨텐츠 바로 재생",
                                         L"재생목록 및 재생중인 컨텐츠는 유지, 목록에만 추가",
                                         L"재생목록 그대로 유지, 새로 추가한 컨텐츠를 바로 재생"};
const wchar_t* const kTagStyleTexts[] = {L"가수-제목", L"앨범-제목", L"제목-가수", L"제목-앨범", L"제목", L"파일명"};

}  // namespace

// A class that is not in the table, such as HIGH_PRIORITY_CLASS, shows as row 1, normal. Applying
// the page then stores normal in its place.
int PriorityRowOfClass(int priority_class) {
  for (int row = 0; row < 4; ++row)
    if (kPriorityClasses[row] == priority_class) return row;
  return 1;
}

// The reverse of PriorityRowOfClass. A row outside 0 to 3, such as -1 for no selection, gives
// normal.
int PriorityClassOfRow(int row) { return row >= 0 && row < 4 ? kPriorityClasses[row] : NORMAL_PRIORITY_CLASS; }

BEGIN_MESSAGE_MAP(COptionBasicDlg, COptionPage)
ON_CONTROL_RANGE(BN_CLICKED, kAlwaysOnTop, kAlwaysOnTop, &COptionBasicDlg::OnOnTopClicked)
ON_CONTROL_RANGE(BN_CLICKED, kOnTopWhilePlaying, kOnTopWhilePlaying, &COptionBasicDlg::OnOnTopClicked)
ON_BN_CLICKED(kOsdFont, &COptionBasicDlg::OnOsdFont)
END_MESSAGE_MAP()

COptionBasicDlg::COptionBasicDlg() : COptionPage(kTemplate) {}

void COptionBasicDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kMultiInstance, multi_instance_);
  DDX_Check(dx, kAlwaysOnTop, always_on_top_);
  DDX_Check(dx, kOnTopWhilePlaying, on_top_while_playing_);
  DDX_Check(dx, kAutoEndFullScreen, auto_end_fullscreen_);
  DDX_Check(dx, kTray, tray_icon_);
  DDX_Check(dx, kRememberRecent, remember_recent_);
  DDX_Check(dx, kStartFullScreen, start_fullscreen_);
  DDX_Check(dx, kShowPlaylist, show_playlist_);
  DDX_Check(dx, kInternalCodec, internal_codec_);
  DDX_Check(dx, kUseOsd, use_osd_);
  DDX_Check(dx, kFreeCddb, free_cddb_);
  // The radio group is exchanged as a zero-based index counted from kTagVersion, which therefore
  // has to be the first button of its group.
  DDX_Radio(dx, kTagVersion, tag_version_);
}

BOOL COptionBasicDlg::OnInitDialog() {
  // This call already runs a data exchange with members that are not loaded yet, so
  // UpdateData(FALSE) is needed again at the end.
  CDialog::OnInitDialog();
  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  multi_instance_ = s.UseMutiInstance;
  // Usetoponly is 0 for off, 1 for always and 2 for only while playing. At most one of the two
  // boxes starts ticked.
  always_on_top_ = s.Usetoponly == 1;
  on_top_while_playing_ = s.Usetoponly == 2;
  auto_end_fullscreen_ = s.AutoEndFullscreen;
  tray_icon_ = s.SetTrayIcon;
  remember_recent_ = s.SavePlaylist;
  start_fullscreen_ = s.StartFS;
  show_playlist_ = s.ShowPlayList;
  internal_codec_ = s.UseInternalCodec;
  use_osd_ = s.UseOSD;
  free_cddb_ = s.fUseFreeCDDB;
  tag_version_ = s.iTagVer;
  const int priority_row = PriorityRowOfClass(s.SetPriority);
  // For the combos the stored number is the row itself, except for the priority, which is
  // translated first.
  FillComboTexts(this, kPriority, kPriorityTexts, priority_row);
  FillComboTexts(this, kPlayMode, kPlayModeTexts, s.iExpDblClickAction);
  FillComboTexts(this, kTagStyle, kTagStyleTexts, s.iTagViewStyle);
  UpdateData(FALSE);
  return TRUE;
}

// Keeps the two on-top boxes from being ticked together: the one just clicked wins and the other
// is cleared. Both may be clear, which means off.
void COptionBasicDlg::OnOnTopClicked(UINT id) {
  UpdateData(TRUE);
  if (always_on_top_ && on_top_while_playing_) {
    if (id == kAlwaysOnTop)
      on_top_while_playing_ = 0;
    else
      always_on_top_ = 0;
  }
  UpdateData(FALSE);
}

void COptionBasicDlg::OnOsdFont() {
  COSDFontSettingDlg dialog(nullptr);
  dialog.DoModal();
}

void COptionBasicDlg::Apply() {
  UpdateData(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  IOptionsHost* host = OptionsHost();
  s.UseMutiInstance = multi_instance_ != 0;
  // The host is called only if the choice differs from the current setting. With Usetoponly at 1
  // and just the while-playing box ticked, the second branch sends 885; with the always box still
  // ticked, no branch applies.
  if (always_on_top_ && s.Usetoponly != 1)
    host->SetAlwaysOnTop(kCmdOnTopAlways);
  else if (!always_on_top_ && on_top_while_playing_ && s.Usetoponly != 2)
    host->SetAlwaysOnTop(kCmdOnTopWhilePlaying);
  else if (!always_on_top_ && !on_top_while_playing_ && s.Usetoponly != 0)
    host->SetAlwaysOnTop(kCmdOnTopOff);
  s.SetTrayIcon = tray_icon_ != 0;
  s.AutoEndFullscreen = auto_end_fullscreen_ != 0;
  s.SavePlaylist = remember_recent_ != 0;
  s.ShowPlayList = show_playlist_ != 0;
  s.UseInternalCodec = internal_codec_ != 0;
  s.UseOSD = use_osd_ != 0;
  s.fUseFreeCDDB = free_cddb_ != 0;
  // Windows lowers a real-time request to high if the process lacks the privilege for it; the
  // setting still keeps real-time.
  s.SetPriority = PriorityClassOfRow(ComboSelection(this, kPriority));
  s.iExpDblClickAction = ComboSelection(this, kPlayMode);
  s.iTagViewStyle = ComboSelection(this, kTagStyle);
  s.iTagVer = tag_version_;
  // Comes after the tag style and tag version are stored, so that the host can build the title
  // from the new values.
  host->RefreshNowPlayingTitle();
  s.StartFS = start_fullscreen_ != 0;
  host->ShowTrayIcon(s.SetTrayIcon);
  ::SetPriorityClass(::GetCurrentProcess(), static_cast<DWORD>(s.SetPriority));
}
