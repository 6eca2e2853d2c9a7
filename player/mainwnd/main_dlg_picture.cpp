// Picture controls: brightness, saturation, contrast and hue through an outside decoder's numbered
// parameters, rotation through the presenter and the upside-down picture through the overlay filter.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>
#include <subtitles/overlay/direct_orva_sub.h>

#include "decoder_parameters.h"

#include <algorithm>

namespace {

// low and high are inclusive bounds in the decoder's own units, and parameter is the decoder's
// number for this control.
struct PictureAdjustRange {
  int low, high, defaultValue, parameter;
};

// Indexed by PictureAdjustKind, so the rows must stay in the order of that enum. A swapped row
// would send one control's value to another control's parameter.
constexpr PictureAdjustRange kPictureRanges[] = {
    {-256, 256, 0, 202},  // brightness
    {0, 256, 128, 201},   // saturation
    {0, 128, 64, 204},    // contrast
    {-128, 128, 0, 203},  // hue
};

// The setting that keeps each kind: saturation lives in "Piccontrast" and contrast in "PicSaturation".
int& PictureSetting(COrvalonPlayerAppSettings& s, PictureAdjustKind kind) {
  switch (kind) {
    case kPictureBrightness: return s.Picbrightness;
    case kPictureSaturation: return s.Piccontrast;
    case kPictureContrast: return s.PicSaturation;
    default: return s.PicHue;
  }
}

struct PictureCommand {
  UINT id;
  PictureAdjustKind kind;
  int step;
  const wchar_t* text;
};

// The step is in decoder units, not percent. The texts go through CString::Format, hence the
// doubled percent sign.
constexpr PictureCommand kPictureCommands[] = {
    {32781, kPictureBrightness, 5, L"[밝기 증가 %d%%]"}, {32782, kPictureBrightness, -5, L"[밝기 감소 %d%%]"},
    {32785, kPictureSaturation, 5, L"[채도 증가 %d%%]"}, {32786, kPictureSaturation, -5, L"[채도 감소 %d%%]"},
    {32783, kPictureContrast, 5, L"[대비 증가 %d%%]"},   {32784, kPictureContrast, -5, L"[대비 감소 %d%%]"},
    {32787, kPictureHue, 5, L"[색상 증가 %d%%]"},        {32788, kPictureHue, -5, L"[색상 감소 %d%%]"},
};

// Maps a range onto 0 to 100 for display, with integer division that truncates toward zero.
// Brightness 5 gives 500 / 512 = 0, plus 50, so one step from the default still reads 50, while
// contrast 69 gives 6900 / 128 = 53.
int PicturePercent(PictureAdjustKind kind, int value) {
  switch (kind) {
    case kPictureBrightness: return value * 100 / 512 + 50;
    case kPictureSaturation: return value * 100 / 256;
    case kPictureContrast: return value * 100 / 128;
    default: return value * 100 / 256 + 50;
  }
}

}  // namespace

// Returns 0 on every path, so a caller cannot learn from the result whether a decoder took the
// value.
int CPlayerMainDlg::SetPictureAdjustment(int value, PictureAdjustKind kind) {
  if (GetLoadState() != kMediaLoaded || m_fAudioOnly || QueryGraphState() != State_Running) return 0;
  const PictureAdjustRange& range = kPictureRanges[kind];
  ForEachFilterWith<IDecoderParameters>(m_graph->pGB, [&](IDecoderParameters* decoder) {
    decoder->SetParameter(205, 1);
    // A value outside the range is dropped here, not clamped; OnPictureCommand clamps before it
    // calls.
    if (value >= range.low && value <= range.high) decoder->SetParameter(range.parameter, value);
    return true;
  });
  return 0;
}

// True means the command was consumed, even when no medium is loaded and nothing changes. False
// leaves the id to the caller.
bool CPlayerMainDlg::OnPictureCommand(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // 32899 lies inside this range but has no case in RotateVideo, so it is consumed without effect.
  if (id >= 32897 && id <= 32903) {
    RotateVideo(id);
    return true;
  }
  if (id == 36114) {
    FlipPicture();
    return true;
  }
  const bool reset = id == 32789;
  const PictureCommand* command = nullptr;
  for (const PictureCommand& c : kPictureCommands)
    if (c.id == id) command = &c;
  if (!reset && !command) return false;
  if (GetLoadState() != kMediaLoaded || m_fAudioOnly || !settings) return true;
  if (reset) {
    for (int kind = kPictureBrightness; kind <= kPictureHue; ++kind) {
      const auto k = static_cast<PictureAdjustKind>(kind);
      PictureSetting(*settings, k) = kPictureRanges[kind].defaultValue;
      SetPictureAdjustment(kPictureRanges[kind].defaultValue, k);
    }
    ShowControlFeedback(L"[영상 조절 기본값]");
    return true;
  }
  const PictureAdjustRange& range = kPictureRanges[command->kind];
  int& stored = PictureSetting(*settings, command->kind);
  // Stops at the ends of the range: brightness 255 plus 5 becomes 256, not 260.
  const int value = std::clamp(stored + command->step, range.low, range.high);
  SetPictureAdjustment(value, command->kind);
  // stored is a reference into the settings, so this assignment is what makes the next step start
  // from the new value.
  stored = value;
  CString text;
  text.Format(command->text, PicturePercent(command->kind, value));
  ShowControlFeedback(text);
  return true;
}

// The angles add up in whole degrees and are converted afresh on each call, so no rounding error
// builds up. Two degrees become about 0.035 radians.
void CPlayerMainDlg::RotateVideo(UINT id) {
  if (GetLoadState() != kMediaLoaded || !m_graph->pCAP) return;
  switch (id) {
    case 32897: m_rotationX += 2; break;
    case 32898: m_rotationX -= 2; break;
    case 32900: m_rotationY += 2; break;
    case 32901: m_rotationY -= 2; break;
    case 32902: m_rotationZ += 2; break;
    case 32903: m_rotationZ -= 2; break;
    default: return;
  }
  auto radians = [](int degrees) { return static_cast<float>(degrees * 3.1415927 / 180); };
  m_graph->pCAP->SetRotation(Vector3(radians(m_rotationX), radians(m_rotationY), radians(m_rotationZ)), true);
}

void CPlayerMainDlg::FlipPicture() {
  if (GetLoadState() != kMediaLoaded) return;
  ForEachFilterWith<IDirectOrvaSub>(m_graph->pGB, [this](IDirectOrvaSub* overlay) {
    // The flag changes inside the callback, so it keeps its value when the callback is not run.
    m_fPictureFlipped = !m_fPictureFlipped;
    overlay->PutFlipFlags(m_fPictureFlipped, false);
    return true;
  });
}
