// The control bar's object, skin, buttons, layout and commands.
#include <skin/player_seek_dlg.h>

#include <app/settings/player_settings.h>
#include <skin/bitmap_slider.h>
#include <skin/memory_dialog.h>
#include <skin/panel_host.h>
#include <skin/skin_files.h>

#include "control_bar_layout.h"
#include "control_bar_meters.h"
#include "seek_bar_model.h"

namespace {

// Numbers the slots of m_bitmaps. The order must match kPieceFiles, which LoadSkin walks with the
// same index, and a new piece belongs before kPieceCount, which ends that loop.
enum SkinPiece {
  kSeekCenter, kSeekLeft, kSeekRight, kSeekDrag, kThumb, kChannelLeft, kChannelRight, kChannelBuildRight,
  kChannelEnable, kChannelDisable, kChannelEmpty, kChannelIndex, kChannelLeftDisable, kButtonStrip, kInfoLeft,
  kInfoRight, kInfoCenter, kControllerInfoLeft, kControllerInfoRight, kSpectrumBack, kMiniBack, kPieceCount
};

// Parallel to SkinPiece: slot 13, kButtonStrip, loads bg_btn.bmp. A name out of place puts the
// wrong picture in a slot without an error.
const wchar_t* const kPieceFiles[kPieceCount] = {
    L"bg_seekbar_center.bmp", L"bg_seekbar_left.bmp", L"bg_seekbar_right.bmp", L"bg_seekbar_drag.bmp",
    L"bg_videoslider_thumb.bmp", L"bg_videoslider_left.bmp", L"bg_videoslider_right.bmp",
    L"bg_videoslider_build_right.bmp", L"bg_videoslider_center_enable.bmp", L"bg_videoslider_center_disable.bmp",
    L"bg_videoslider_center_empty.bmp", L"bg_videoslider_center_Index.bmp", L"bg_videoslider_left_disable.bmp",
    L"bg_btn.bmp", L"bg_seekbar_info_left.bmp", L"bg_seekbar_info_right.bmp", L"bg_seekbar_info_center.bmp",
    L"bg_controller_info_left.bmp", L"bg_controller_info_right.bmp", L"spectrum_bg.bmp", L"mini_skin_BG.bmp"};

// One button as LoadSkin builds it. With twoSets, images 0 to 3 form the first set and 4 to 7 the
// second; otherwise only 0 to 3 count, and a null in slot 3 means three faces. part is the area of
// the strip bitmap that lies behind the button: for play, {0, 60, 1, 95} is a column one pixel
// wide and 35 high, the button's own height.
struct ButtonEntry {
  ControlBarItem item;
  bool twoSets;
  const wchar_t* caption;
  UINT id;
  int w, h;
  const wchar_t* images[8];
  int strip;  // a SkinPiece, or -1
  RECT part;
  const wchar_t* tooltip;
};

// The mini buttons for play, stop, previous and next share ids with the normal ones, so OnCommand
// treats both alike. Normal entries have to come first, since its tooltip search stops at the
// first match for ids other than 889. The repeat entry's faces are a starting point that
// SetRepeatMode replaces.
const ButtonEntry kButtons[] = {
    {kBarPlay, true, L"PLAY", 889, 36, 35,
     {L"btn_play_normal.bmp", L"btn_play_over.bmp", L"btn_play_down.bmp", L"btn_play_disable.bmp",
      L"btn_pause_normal.bmp", L"btn_pause_over.bmp", L"btn_pause_down.bmp", L"btn_pause_disable.bmp"},
     kSeekCenter, {0, 60, 1, 95}, L"재생/일시정지(Space)"},
    {kBarStop, false, L"STOP", 890, 24, 27,
     {L"btn_stop_normal.bmp", L"btn_stop_over.bmp", L"btn_stop_down.bmp", L"btn_stop_disable.bmp"}, kSeekCenter,
     {0, 65, 1, 92}, L"정지(Ctrl + Space)"},
    {kBarPrevious, false, L"RW", 920, 24, 27,
     {L"btn_rw_normal.bmp", L"btn_rw_over.bmp", L"btn_rw_down.bmp", L"btn_rw_disable.bmp"}, kSeekCenter,
     {0, 65, 1, 92}, L"이전(PageUp)"},
    {kBarNext, false, L"FF", 921, 26, 27,
     {L"btn_ff_normal.bmp", L"btn_ff_over.bmp", L"btn_ff_down.bmp", L"btn_ff_disable.bmp"}, kSeekCenter,
     {0, 65, 1, 92}, L"다음(PageDown)"},
    {kBarMute, true, L"MUTE", 36004, 8, 7,
     {L"btn_mute_on_normal.bmp", L"btn_mute_on_over.bmp", L"btn_mute_on_down.bmp", nullptr,
      L"btn_mute_off_normal.bmp", L"btn_mute_off_over.bmp", L"btn_mute_off_down.bmp", nullptr},
     kButtonStrip, {0, 3, 1, 10}, L"음소거/복원(M)"},
    {kBarLyrics, true, L"LYRIC", 36205, 3, 3,
     {L"lyric_on.bmp", L"lyric_on.bmp", L"lyric_on.bmp", nullptr, L"lyric_off.bmp", L"lyric_off.bmp",
      L"lyric_off.bmp", nullptr},
     -1, {}, L"가사보기/복원"},
    {kBarOpen, false, L"OPEN", 968, 27, 27,
     {L"btn_open_normal.bmp", L"btn_open_over.bmp", L"btn_open_down.bmp", nullptr}, kSeekCenter, {0, 65, 1, 92},
     L"열기(F2)"},
    {kBarPlaylist, false, L"PLAYLIST", 824, 27, 27,
     {L"btn_playlist_normal.bmp", L"btn_playlist_over.bmp", L"btn_playlist_down.bmp", nullptr}, kSeekCenter,
     {0, 65, 1, 92}, L"재생목록(F8)"},
    {kBarEqPanel, false, L"EQ보기", 839, 27, 27,
     {L"btn_eq_normal.bmp", L"btn_eq_over.bmp", L"btn_eq_down.bmp", nullptr}, kSeekCenter, {0, 65, 1, 92},
     L"이퀄라이저(F7)"},
    {kBarOptions, false, L"CONTROLS", 819, 27, 27,
     {L"btn_control_normal.bmp", L"btn_control_over.bmp", L"btn_control_down.bmp", nullptr}, kSeekCenter,
     {0, 65, 1, 92}, L"환경설정(F5)"},
    {kBarEqToggle, true, L"EQ", 36211, 11, 10,
     {L"eq_on_down.bmp", L"eq_on_over.bmp", L"eq_on_down.bmp", nullptr, L"eq_on_normal.bmp", L"eq_on_over.bmp",
      L"eq_on_normal.bmp", nullptr},
     kButtonStrip, {0, 17, 1, 27}, L"EQ 설정"},
    {kBarMusicEq, true, L"BGMEQ", 36212, 17, 10,
     {L"btn_eq_off.bmp", L"btn_eq_off.bmp", L"btn_eq_off.bmp", nullptr, L"btn_eq_on.bmp", L"btn_eq_on.bmp",
      L"btn_eq_on.bmp", nullptr},
     kSeekCenter, {0, 17, 1, 27}, L"EQ 설정"},
    {kBarShuffle, true, L"RANDOM", 36206, 11, 10,
     {L"play_random_normal.bmp", L"play_random_over.bmp", L"play_random_down.bmp", nullptr,
      L"play_order_normal.bmp", L"play_order_over.bmp", L"play_order_down.bmp", nullptr},
     kButtonStrip, {0, 17, 1, 27}, L"랜덤재생"},
    {kBarRepeat, false, L"STOP", 36207, 11, 10,
     {L"replay_none_normal.bmp", L"replay_none_over.bmp", L"replay_none_down.bmp", nullptr}, kButtonStrip,
     {0, 17, 1, 27}, L"반복 없음"},
    {kBarMiniMenu, false, L"메뉴", 990, 11, 11,
     {L"mini_BTN_menu_normal.bmp", L"mini_BTN_menu_hover.bmp", L"mini_BTN_menu_pressed.bmp",
      L"mini_BTN_menu_normal.bmp"},
     -1, {}, L"메뉴"},
    {kBarMiniPlay, true, L"PLAY", 889, 22, 22,
     {L"mini_BTN_play_normal.bmp", L"mini_BTN_play_hover.bmp", L"mini_BTN_play_pressed.bmp",
      L"mini_BTN_play_normal.bmp", L"mini_BTN_surcease_normal.bmp", L"mini_BTN_surcease_hover.bmp",
      L"mini_BTN_surcease_pressed.bmp", L"mini_BTN_surcease_normal.bmp"},
     -1, {}, L"재생/일시정지(Space)"},
    {kBarMiniStop, false, L"STOP", 890, 19, 19,
     {L"mini_BTN_stop_normal.bmp", L"mini_BTN_stop_hover.bmp", L"mini_BTN_stop_pressed.bmp",
      L"mini_BTN_stop_normal.bmp"},
     -1, {}, L"정지(Ctrl + Space)"},
    {kBarMiniPrevious, false, L"RW", 920, 19, 19,
     {L"mini_BTN_previous_normal.bmp", L"mini_BTN_previous_hover.bmp", L"mini_BTN_previous_pressed.bmp",
      L"mini_BTN_previous_normal.bmp"},
     -1, {}, L"이전(PageUp)"},
    {kBarMiniNext, false, L"FF", 921, 19, 19,
     {L"mini_BTN_next_normal.bmp", L"mini_BTN_next_hover.bmp", L"mini_BTN_next_pressed.bmp",
      L"mini_BTN_next_normal.bmp"},
     -1, {}, L"다음(PageDown)"},
    {kBarMiniVolume, true, L"볼륨", 994, 16, 15,
     {L"mini_BTN_Vol_normal.bmp", L"mini_BTN_Vol_hover.bmp", L"mini_BTN_Vol_pressed.bmp", nullptr,
      L"mini_BTN_mute_normal.bmp", L"mini_BTN_mute_hover.bmp", L"mini_BTN_mute_pressed.bmp", nullptr},
     kMiniBack, {297, 7, 313, 22}, L"볼륨"},
    {kBarMiniMinimise, false, L"최소화", 991, 11, 11,
     {L"mini_BTN_min_normal.bmp", L"mini_BTN_min_hover.bmp", L"mini_BTN_min_pressed.bmp",
      L"mini_BTN_min_normal.bmp"},
     kMiniBack, {308, 9, 319, 20}, L"최소화"},
    {kBarMiniRestore, false, L"복원", 992, 11, 11,
     {L"mini_BTN_max_normal.bmp", L"mini_BTN_max_hover.bmp", L"mini_BTN_max_pressed.bmp",
      L"mini_BTN_max_normal.bmp"},
     kMiniBack, {320, 9, 331, 20}, L"복원"},
    {kBarMiniClose, false, L"종료", 993, 11, 11,
     {L"mini_BTN_close_normal.bmp", L"mini_BTN_close_hover.bmp", L"mini_BTN_close_pressed.bmp",
      L"mini_BTN_close_normal.bmp"},
     kMiniBack, {332, 9, 343, 20}, L"종료"},
};

}  // namespace

BEGIN_MESSAGE_MAP(CPlayerSeekDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_HSCROLL()
ON_MESSAGE(UM_SLIDER_MOVING, &CPlayerSeekDlg::OnSliderMessage)
ON_MESSAGE(UM_SLIDER_MOVED, &CPlayerSeekDlg::OnSliderMessage)
END_MESSAGE_MAP()

CPlayerSeekDlg::CPlayerSeekDlg()
    : m_volume(TRUE), m_seek(std::make_unique<SeekBarModel>()), m_marquee(std::make_unique<MarqueeState>()) {
  // The spectrum and level setters enter this lock even before a window exists, so it is made with
  // the object.
  InitializeCriticalSection(&m_displayLock);
}

CPlayerSeekDlg::~CPlayerSeekDlg() {
  // The window goes while the members are still alive, because OnDestroy works on m_bitmaps; the
  // buttons, whose windows are its children, are deleted after it.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  for (COrvaButton*& b : m_buttons) {
    delete b;
    b = nullptr;
  }
  for (HBITMAP& b : m_bitmaps) DeleteSkinBitmap(b);
  DeleteCriticalSection(&m_displayLock);
}

BOOL CPlayerSeekDlg::Create(CWnd* parent, IPanelHost* host, COrvalonPlayerAppSettings* settings,
                            const CString& skinFolder) {
  // Stored before the dialog is created, because OnInitDialog runs during creation and loads the
  // skin from them. The destructor deletes neither the host nor the settings, so they must outlive
  // the bar.
  m_host = host;
  m_settings = settings;
  m_skinFolder = skinFolder;
  // 186 x 95 dialog units, a child clipping its siblings and children.
  return CreateDialogFromMemory(this, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 186, 95, parent);
}

int CPlayerSeekDlg::ViewMode() const { return m_host ? m_host->GetViewMode() : 1; }
bool CPlayerSeekDlg::MiniForm() const { return ViewMode() == 2 && m_settings && m_settings->iMusicSkin == 1; }
bool CPlayerSeekDlg::NormalView() const {
  // Missing settings count as iMusicSkin 0. In view 2 a value besides 0 and 1 is neither normal
  // nor mini, and OnPaint then calls no paint routine.
  return ViewMode() == 1 || (ViewMode() == 2 && (!m_settings || m_settings->iMusicSkin == 0));
}

void CPlayerSeekDlg::PostToMain(UINT id) const {
  HWND main = ::GetParent(m_hWnd);
  // Posted, so the button finishes its click before the main window acts on the command.
  if (main) ::PostMessageW(main, WM_COMMAND, id, 0);
}

COrvaButton* CPlayerSeekDlg::GetButton(int item) const {
  // kBarVolume has no entry in kButtons, since m_volume is its control, so callers must expect
  // null inside the range too.
  return item >= 0 && item < kBarItemCount ? m_buttons[item] : nullptr;
}

BOOL CPlayerSeekDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // LoadSkin comes first: the layout moves its buttons, and the calls below set their faces.
  LoadSkin();
  RecalcLayout();
  auto* mute = static_cast<COrva2ImageButton*>(m_buttons[kBarMute]);
  bool muted = m_settings && m_settings->MuteStatus;
  // The first image set stands for sound on. The host is told as well, so that the sound agrees
  // with the stored setting from the start.
  if (mute) mute->SelectImageSet(!muted);
  if (m_host) m_host->SetMute(muted);
  SetShuffleState(m_settings && m_settings->RandomStatus);
  SetRepeatMode(m_settings ? m_settings->RepeatStatus : 0);
  SetMediaTypeText(L"");
  SetBitrateText(L"", L"");
  return TRUE;
}

void CPlayerSeekDlg::LoadSkin() {
  m_volume.CreateVolumeCtrl(this, m_skinFolder, m_settings, m_host);
  // The pieces come before the buttons, which take their backgrounds from them further down.
  for (int i = 0; i < kPieceCount; ++i) m_bitmaps[i] = LoadSkinBitmap(m_skinFolder, kPieceFiles[i]);
  for (const ButtonEntry& entry : kButtons) {
    COrvaButton* button = entry.twoSets ? new COrva2ImageButton : new COrvaImageButton;
    // Stored before Create, so a failed Create leaves an object without a window; that is why
    // other methods test m_hWnd and not just the pointer.
    m_buttons[entry.item] = button;
    RECT rect{0, 0, entry.w, entry.h};
    if (!button->Create(entry.caption, WS_CHILD | WS_VISIBLE, rect, this, entry.id)) continue;
    bool faced = false;
    if (entry.twoSets) {
      // p points into these strings, which therefore have to live until SetImages returns. Names
      // missing from the table stay null in p.
      CString paths[8];
      LPCWSTR p[8] = {};
      for (int i = 0; i < 8; ++i)
        if (entry.images[i]) paths[i] = m_skinFolder + L"\\" + entry.images[i], p[i] = paths[i];
      // The two play buttons are drawn without a colour key; the other two-set buttons treat
      // kSkinColorKey as transparent.
      COLORREF key = entry.item == kBarPlay || entry.item == kBarMiniPlay ? kNoColorKey : kSkinColorKey;
      auto* two = static_cast<COrva2ImageButton*>(button);
      faced = two->SetImages(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], key);
      if (faced) two->SelectImageSet(TRUE);
    } else {
      HBITMAP b[4] = {};
      // The fourth face also decides the key below: four faces are drawn without one, three with
      // kSkinColorKey.
      int listed = entry.images[3] ? 4 : 3;
      bool all = true;
      // The load stands before all in the test, so the remaining faces are still tried after a
      // failure and b holds whatever was loaded.
      for (int i = 0; i < listed; ++i) all = (b[i] = LoadSkinBitmap(m_skinFolder, entry.images[i])) && all;
      if (all) {
        static_cast<COrvaImageButton*>(button)->SetBitmaps(b[0], b[1], b[2], b[3],
                                                          listed == 4 ? kNoColorKey : kSkinColorKey, TRUE);
        faced = true;
      } else {
        // One missing face rejects the set, and the faces that did load are freed here because no
        // button received them.
        for (HBITMAP& x : b) DeleteSkinBitmap(x);
      }
    }
    // A one-set button without its faces keeps no strip and no tooltip either.
    if (!entry.twoSets && !faced) continue;
    if (entry.strip >= 0) button->SetBackgroundFromBitmap(m_bitmaps[entry.strip], entry.part, TRUE);
    button->SetTooltip(TRUE, entry.tooltip);
    if (entry.item != kBarLyrics) {
      button->SetTransparentColor(kSkinColorKey);
      static_cast<COrvaImageButton*>(button)->SetStateOffsets(0, 0, 0, 0);
    }
  }
  if (m_buttons[kBarLyrics] && m_buttons[kBarLyrics]->m_hWnd) m_buttons[kBarLyrics]->EnableWindow(FALSE);
}

void CPlayerSeekDlg::RecalcLayout() {
  if (!m_hWnd) return;
  RECT client;
  GetClientRect(&client);
  BarMode mode{ViewMode(), m_settings ? m_settings->iMusicSkin : 0};
  ControlBarPlacement p = LayoutControlBar(mode, client.right);
  for (int i = 0; i < kBarItemCount; ++i) {
    // A control without a place in this mode keeps its old rectangle; hiding it is left to
    // ApplyViewMode.
    if (!p.placed[i]) continue;
    CWnd* control = i == kBarVolume ? static_cast<CWnd*>(&m_volume) : m_buttons[i];
    if (!control || !control->m_hWnd) continue;
    const RECT& r = p.rect[i];
    control->MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  if (mode.Mini() && m_buttons[kBarMiniVolume]) {
    auto* volume = static_cast<COrva2ImageButton*>(m_buttons[kBarMiniVolume]);
    // The first set means audible: volume 1 without mute shows it, volume 0 or mute shows the
    // second.
    volume->SelectImageSet(m_settings && m_settings->VolumnVal >= 1 && !m_settings->MuteStatus);
  }
}

void CPlayerSeekDlg::RefreshLayout(BOOL keepTime) {
  if (!keepTime) m_time.Empty();
  RecalcLayout();
}

void CPlayerSeekDlg::ApplyViewMode() {
  BarMode mode{ViewMode(), m_settings ? m_settings->iMusicSkin : 0};
  bool shown[kBarItemCount];
  // When the mode yields no visibility table, the controls keep their state and backgrounds, and
  // the layout below still runs.
  if (ControlBarVisibility(mode, shown)) {
    for (int i = 0; i < kBarItemCount; ++i) {
      CWnd* control = i == kBarVolume ? static_cast<CWnd*>(&m_volume) : m_buttons[i];
      if (control && control->m_hWnd) control->ShowWindow(shown[i] ? SW_SHOW : SW_HIDE);
    }
    bool mini = mode.Mini();
    // Shuffle and repeat serve both layouts, so their backgrounds change with the mode. The mini
    // skin supplies an area of the button's full 11 by 10 pixels, {160, 8, 171, 18} for shuffle;
    // the normal strip supplies a column one pixel wide and equally high.
    HBITMAP strip = m_bitmaps[mini ? kMiniBack : kButtonStrip];
    if (m_buttons[kBarShuffle] && m_buttons[kBarShuffle]->m_hWnd)
      m_buttons[kBarShuffle]->SetBackgroundFromBitmap(strip, mini ? RECT{160, 8, 171, 18} : RECT{0, 17, 1, 27}, TRUE);
    if (m_buttons[kBarRepeat] && m_buttons[kBarRepeat]->m_hWnd)
      m_buttons[kBarRepeat]->SetBackgroundFromBitmap(strip, mini ? RECT{177, 8, 188, 18} : RECT{0, 17, 1, 27}, TRUE);
  }
  RecalcLayout();
  Invalidate(FALSE);
}

void CPlayerSeekDlg::SetPlayButtonState(BOOL showPlay) {
  // Both play buttons change together, hidden or not, so a switch of layout shows the right face.
  // The first set holds the play faces, the second the pause faces.
  for (int item : {kBarPlay, kBarMiniPlay})
    if (m_buttons[item]) static_cast<COrva2ImageButton*>(m_buttons[item])->SelectImageSet(showPlay);
}

void CPlayerSeekDlg::SetShuffleState(BOOL on) {
  auto* b = static_cast<COrva2ImageButton*>(m_buttons[kBarShuffle]);
  if (!b) return;
  // The first set is random order, the second sequential, and the tooltip names the current one.
  b->SelectImageSet(on);
  b->SetTooltip(TRUE, on ? L"랜덤재생" : L"순차재생");
}

void CPlayerSeekDlg::SetEqState(BOOL on) {
  auto* b = static_cast<COrva2ImageButton*>(m_buttons[kBarEqToggle]);
  if (!b) return;
  b->SelectImageSet(on);
  b->SetTooltip(TRUE, on ? L"EQ 설정" : L"EQ 끔");
}

void CPlayerSeekDlg::SetBgmEqState(BOOL on) {
  auto* b = static_cast<COrva2ImageButton*>(m_buttons[kBarMusicEq]);
  if (!b) return;
  b->SelectImageSet(on);
  b->SetTooltip(TRUE, on ? L"EQ 설정" : L"EQ 끔");
}

void CPlayerSeekDlg::SetRepeatMode(int) {
  auto* b = static_cast<COrvaImageButton*>(m_buttons[kBarRepeat]);
  if (!b || !b->m_hWnd) return;
  // The argument is ignored: the mode comes from RepeatStatus, so a caller must store the new
  // value there first. 1 repeats the list, 2 one track, and other values mean no repeat.
  int mode = m_settings ? m_settings->RepeatStatus : 0;
  const wchar_t* stem = mode == 1 ? L"replay_all_" : mode == 2 ? L"replay_single_" : L"replay_none_";
  const wchar_t* tip = mode == 1 ? L"전체 반복" : mode == 2 ? L"한곡 반복" : L"반복 없음";
  HBITMAP faces[3] = {};
  // If the faces fail to load, the old ones stay while the tooltip still changes.
  if (LoadThreeFaces(m_skinFolder, stem, faces)) b->SetBitmaps(faces[0], faces[1], faces[2], nullptr, kSkinColorKey, TRUE);
  b->SetTooltip(TRUE, tip);
  if (MiniForm())
    b->SetBackgroundFromBitmap(m_bitmaps[kMiniBack], RECT{177, 8, 188, 18}, TRUE);
  else if (ViewMode() != 3)
    b->SetBackgroundFromBitmap(m_bitmaps[kButtonStrip], RECT{0, 17, 1, 27}, TRUE);
  b->Invalidate(TRUE);
}

BOOL CPlayerSeekDlg::IsMuted() const {
  auto* b = static_cast<COrva2ImageButton*>(m_buttons[kBarMute]);
  // The mute button's image set is the record of muting that GetVolume reads; without the button
  // the answer is not muted.
  return b && !b->IsFirstSet();
}

void CPlayerSeekDlg::ToggleMute() {
  auto* b = static_cast<COrva2ImageButton*>(m_buttons[kBarMute]);
  // The first set means sound is on, so it turns to muted. Without a button there is no state to
  // reverse, and the call mutes each time.
  bool muted = !b || b->IsFirstSet();
  if (m_settings) m_settings->MuteStatus = muted;
  if (b) b->SelectImageSet(!muted);
  if (m_host) m_host->SetMute(muted);
}

void CPlayerSeekDlg::VolumeUp() { m_volume.StepUpOnePage(); }
void CPlayerSeekDlg::VolumeDown() { m_volume.StepDownOnePage(); }
long CPlayerSeekDlg::GetVolume() const {
  return VolumeToHundredthsOfDecibel(m_volume.m_hWnd ? m_volume.GetPos() : 0, IsMuted() != FALSE);
}

BOOL CPlayerSeekDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  // A zero lParam comes from a menu or accelerator, and a nonzero high word is a notification
  // other than BN_CLICKED; what follows is for button clicks.
  if (lParam == 0 || HIWORD(wParam) != 0) return CDialog::OnCommand(wParam, lParam);
  HWND main = ::GetParent(m_hWnd);
  // These buttons take their tooltip again, the first in the table being the normal layout's.
  for (const ButtonEntry& entry : kButtons) {
    bool retips = id == 889 || id == 890 || id == 920 || id == 921 || id == 36004 || id == 36205 || id == 968 ||
                  id == 824 || id == 839 || id == 819;
    if (!retips || entry.id != id) continue;
    if (COrvaButton* b = m_buttons[entry.item]; b && b->m_hWnd) b->SetTooltip(TRUE, entry.tooltip);
    // 889 goes on to reach both play buttons. The rest stop at their first entry: 890 renews
    // kBarStop but not kBarMiniStop.
    if (id != 889) break;
  }
  switch (id) {
    case 889: case 890: case 920: case 921: case 968: case 824: case 839: case 819:
      PostToMain(id);
      return TRUE;
    // Mute is passed on under another id and not carried out here; the setting and the face change
    // in ToggleMute.
    case 36004: PostToMain(32999); return TRUE;
    case 36205: return TRUE;
    case 36206: PostToMain(32834); return TRUE;
    case 36207: PostToMain(36208); return TRUE;
    case 36211: PostToMain(36209); return TRUE;
    case 36212: PostToMain(36210); return TRUE;
    case 990: PostToMain(35320); return TRUE;
    case 991: if (main) ::SendMessageW(main, WM_COMMAND, 36005, 0); return TRUE;
    case 992:
      // Set before the mode change, so that code reading the layout during SetViewMode finds the
      // normal form.
      if (m_settings) m_settings->iMusicSkin = 0;
      if (m_host) m_host->SetViewMode(2, true);
      return TRUE;
    case 993: if (main) ::SendMessageW(main, WM_CLOSE, 0, 0); return TRUE;
    case 994: ShowVolumePopup(); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
  }
}

BOOL CPlayerSeekDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  // A dialog procedure's return value does not reach the sender of a notification, so the drawing
  // reply also goes into DWLP_MSGRESULT.
  if (header && header->hwndFrom == m_volume.m_hWnd && header->code == NM_CUSTOMDRAW) {
    *result = m_volume.OnCustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(lParam));
    ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, *result);
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CPlayerSeekDlg::OnHScroll(UINT, UINT, CWnd* bar) {
  if (bar && bar->m_hWnd == m_volume.m_hWnd) m_volume.OnScroll();
}

LRESULT CPlayerSeekDlg::OnSliderMessage(WPARAM, LPARAM position) {
  int pos = static_cast<int>(position);
  // The popup slider runs the other way round from m_volume: position 30 sets volume 70. At
  // position 100 the volume is 0, and the button turns to its second set.
  m_volume.SetPosAndNotify(100 - pos);
  if (auto* b = static_cast<COrva2ImageButton*>(m_buttons[kBarMiniVolume])) b->SelectImageSet(pos < 100);
  return 0;
}

void CPlayerSeekDlg::ShowVolumePopup() {
  COrvaButton* button = m_buttons[kBarMiniVolume];
  if (!button || !button->m_hWnd) return;
  RECT r;
  ::GetWindowRect(button->m_hWnd, &r);
  RECT popup{r.left, r.top - 37, r.right, r.top};
  CVolumeSlider* slider = CVolumeSlider::ShowPopup(&popup, this);
  if (!slider) return;
  slider->SetVertical(TRUE);
  slider->LoadChannelBitmaps(m_skinFolder + L"\\mini_VolContOn_BG.bmp", m_skinFolder + L"\\mini_VolContOn_BG.bmp",
                             FALSE, kSkinColorKey);
  slider->LoadThumbBitmaps(m_skinFolder + L"\\mini_Handle_Vol_normal.bmp",
                           m_skinFolder + L"\\mini_Handle_Vol_hover.bmp", TRUE, kSkinColorKey);
  slider->SetMargins(2, 2, 2, 2);
  slider->SetFocusRectShown(FALSE);
  slider->SetRange(0, 100);
  slider->SetPageSize(5);
  // The reverse of OnSliderMessage: volume 70 puts the thumb at 30. It follows SetRange, so the
  // range is in force when the position is set.
  slider->SetPos(100 - m_volume.GetPos());
}

void CPlayerSeekDlg::OnSize(UINT, int, int) {
  RecalcLayout();
  Invalidate(FALSE);
}

void CPlayerSeekDlg::OnRButtonDown(UINT, CPoint) {
  PostToMain(35320);
  Default();
}

void CPlayerSeekDlg::OnLButtonDblClk(UINT, CPoint) {
  // In the mini form a double click does what the restore button, id 992, does; elsewhere it has
  // no effect.
  if (!MiniForm()) return;
  if (m_settings) m_settings->iMusicSkin = 0;
  if (m_host) m_host->SetViewMode(2, true);
}

void CPlayerSeekDlg::OnLButtonUp(UINT, CPoint) {
  // Ends the drag that OnLButtonDown began: OnMouseMove seeks only while this window holds the
  // capture.
  if (::GetCapture()) ::ReleaseCapture();
}

void CPlayerSeekDlg::OnDestroy() {
  Default();
  for (HBITMAP& b : m_bitmaps) DeleteSkinBitmap(b);
}
