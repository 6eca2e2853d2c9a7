/*
 * Edits the video renderer, the full-screen display mode, three skip steps and four picture
 * adjustments. OnInitDialog copies the settings into members and controls, and Apply copies them
 * back. Picture changes go further than that: moving a slider reaches the host at once, and a
 * reset button also writes the settings immediately. An adjustment kind is an index from 0 to 3
 * for brightness, contrast, saturation and hue, and the slider table, the local arrays and the
 * reset button ids all have to keep that order.
 */
#include <dialogs/options/video_page.h>

#include <afx_ddx.h>
#include <app/display_modes.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/page_controls.h>

namespace {
constexpr UINT kTemplate = 10011;
// The reset buttons need consecutive ids from kResetBrightness to kResetHue, since the handler
// computes the kind from the distance to the first.
enum : int {
  kRenderer = 1021, kFullScreenMode = 1022, kSmallStep = 1025, kMediumStep = 1026, kLargeStep = 1027,
  kStepDefaults = 1058, kBrightness = 3001, kContrast = 3002, kSaturation = 3003, kHue = 11023,
  kResetBrightness = 3004, kResetHue = 3007,
};
// The row number is the stored SetDShow value, so inserting or reordering texts would change the
// meaning of saved settings.
const wchar_t* const kRendererTexts[] = {L"시스템 기본값",          L"Overlay Mixer (권장)",
                                         L"VMR7 - Windowed Mode",   L"VMR9 - Windowed Mode",
                                         L"VMR7 - Renderless Mode", L"VMR9 - Renderless Mode"};

// The slider of each adjustment kind, its range and its neutral position; the value is position - offset.
struct PictureSlider {
  int id;
  int max;
  int neutral;
  int offset;
};
// Brightness positions 0 to 512 with offset 256 stand for values -256 to 256, and hue positions 0
// to 360 for -180 to 180. Contrast and saturation are stored as the position itself.
constexpr PictureSlider kSliders[] = {
    {kBrightness, 512, 256, 256}, {kContrast, 256, 128, 0}, {kSaturation, 128, 64, 0}, {kHue, 360, 180, 180}};

// A step whose milliseconds do not fit the stored number keeps the stored step.
int StepMilliseconds(int seconds, int stored) {
  // The limit is 2147483 seconds, or 2147483000 ms; one second more would overflow a 32-bit int.
  constexpr int kLimit = 0x7FFFFFFF / 1000;
  return seconds >= -kLimit && seconds <= kLimit ? seconds * 1000 : stored;
}

// bValid is left out: it tells whether a stored mode is in use, not which mode it is.
bool SameMode(const dispmode& a, const dispmode& b) {
  return a.size_cx == b.size_cx && a.size_cy == b.size_cy && a.bpp == b.bpp && a.freq == b.freq;
}
}  // namespace

BEGIN_MESSAGE_MAP(COptionVideoDlg, COptionPage)
ON_WM_HSCROLL()
ON_BN_CLICKED(kStepDefaults, &COptionVideoDlg::OnStepDefaults)
ON_CONTROL_RANGE(BN_CLICKED, kResetBrightness, kResetHue, &COptionVideoDlg::OnResetPicture)
END_MESSAGE_MAP()

COptionVideoDlg::COptionVideoDlg() : COptionPage(kTemplate) {}

// One UpdateData call moves all seven fields. The two combo boxes are not among them and are read
// directly in Apply.
void COptionVideoDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kSmallStep, small_step_);
  DDX_Text(dx, kMediumStep, medium_step_);
  DDX_Text(dx, kLargeStep, large_step_);
  DDX_Slider(dx, kBrightness, brightness_);
  DDX_Slider(dx, kContrast, contrast_);
  DDX_Slider(dx, kSaturation, saturation_);
  DDX_Slider(dx, kHue, hue_);
}

BOOL COptionVideoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  renderer_ = s.SetDShow;
  small_step_ = s.SkipS / 1000;
  medium_step_ = s.SkipM / 1000;
  large_step_ = s.SkipL / 1000;
  // The ranges come before the positions, because a trackbar limits a position to its current
  // range and would cut 256 down to its default maximum of 100.
  for (const PictureSlider& slider : kSliders) SetSliderRange(this, slider.id, 0, slider.max);
  brightness_ = s.Picbrightness + 256;
  contrast_ = s.Piccontrast;
  saturation_ = s.PicSaturation;
  hue_ = s.PicHue + 180;
  UpdateData(FALSE);

  FillComboTexts(this, kRenderer, kRendererTexts, renderer_);

  SendDlgItemMessage(kFullScreenMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"해상도 변경 안함"));
  dispmode mode{};
  for (int index = 0; GetDisplayModeByIndex(index, mode); ++index) {
    // Modes of 8 bits per pixel or less are not offered. They get no entry in modes_ either, so
    // list row n stays modes_[n - 1], with row 0 meaning no mode change.
    if (mode.bpp <= 8) continue;
    modes_.push_back(mode);
    CString text;
    text.Format(L"%dx%d %dbpp %dHz", mode.size_cx, mode.size_cy, mode.bpp, mode.freq);
    SendDlgItemMessage(kFullScreenMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  int row = 0;
  if (s.SetFS.bValid) {
    // A stored mode that the display no longer lists selects no row, which differs from row 0.
    row = -1;
    for (size_t i = 0; i < modes_.size(); ++i)
      if (SameMode(modes_[i], s.SetFS)) {
        row = static_cast<int>(i) + 1;
        break;
      }
  }
  SendDlgItemMessage(kFullScreenMode, CB_SETCURSEL, static_cast<WPARAM>(row));
  return TRUE;
}

void COptionVideoDlg::OnHScroll(UINT, UINT, CWnd* bar) {
  UpdateData(TRUE);
  const int values[] = {brightness_, contrast_, saturation_, hue_};
  // Without a scroll bar the id is 0, which matches no slider, so the host is not called.
  // Brightness at position 300 is sent as 300 - 256 = 44.
  const int id = bar ? bar->GetDlgCtrlID() : 0;
  for (int kind = 0; kind < 4; ++kind)
    if (kSliders[kind].id == id) OptionsHost()->SetPictureAdjustment(values[kind] - kSliders[kind].offset, kind);
  Default();
}

void COptionVideoDlg::OnStepDefaults() {
  small_step_ = 10;
  medium_step_ = 60;
  large_step_ = 300;
  // This writes the slider positions as well; they stay put because OnHScroll keeps their members
  // current.
  UpdateData(FALSE);
}

void COptionVideoDlg::OnResetPicture(UINT id) {
  // Button 3007 gives kind 3, hue: the slider goes to 180 and the value becomes 180 - 180 = 0. For
  // contrast, position and value are both 128.
  const int kind = static_cast<int>(id) - kResetBrightness;
  int* positions[] = {&brightness_, &contrast_, &saturation_, &hue_};
  const PictureSlider& slider = kSliders[kind];
  *positions[kind] = slider.neutral;
  const int value = slider.neutral - slider.offset;
  OptionsHost()->SetPictureAdjustment(value, kind);
  UpdateData(FALSE);
  // The neutral value is stored at once, also when the window is then cancelled.
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  int* stored[] = {&s.Picbrightness, &s.Piccontrast, &s.PicSaturation, &s.PicHue};
  *stored[kind] = value;
}

void COptionVideoDlg::Apply() {
  UpdateData(TRUE);
  COrvalonPlayerAppSettings& s = *CurrentAppSettings();
  s.SetDShow = ComboSelection(this, kRenderer);
  s.SkipS = StepMilliseconds(small_step_, s.SkipS);
  s.SkipM = StepMilliseconds(medium_step_, s.SkipM);
  s.SkipL = StepMilliseconds(large_step_, s.SkipL);
  const int row = ComboSelection(this, kFullScreenMode);
  if (row >= 1 && row <= static_cast<int>(modes_.size())) {
    s.SetFS = modes_[row - 1];
    // The assignment copies the whole record including its flag, so the flag is set afterwards.
    s.SetFS.bValid = 1;
  } else {
    // Row 0 and an empty selection both end here; the stored size stays but is marked as not in
    // use.
    s.SetFS.bValid = 0;
  }
  s.Picbrightness = brightness_ - 256;
  s.Piccontrast = contrast_;
  s.PicSaturation = saturation_;
  s.PicHue = hue_ - 180;
}
